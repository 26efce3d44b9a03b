/*
 * Builds the table row by row: texts become packed cells, cells join one flat array, and each row
 * keeps only the offset where it ends. Writes to rows already added are set aside and merged by
 * finish(), which must run after the last row because lookups of unsaved cells also rely on its
 * sorting.
 */
#include "xlsx/rowtable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "xlsx/fs.h"

namespace xlsx {

template <class T>
GrowArray<T>::~GrowArray() {
    std::free(p_);
}

template <class T>
void GrowArray<T>::makeRoom(size_t need) {
    if (need > cap_) {
        size_t cap = std::max<size_t>({need, cap_ + cap_ / 2, 64});
        void* p = std::realloc(p_, cap * sizeof(T));
        // On failure realloc leaves the old block alone and p_ still owns it, so the destructor
        // frees it.
        if (p == nullptr) throw std::bad_alloc();
        p_ = static_cast<T*>(p);
        cap_ = cap;
    }
    constexpr size_t kStep = (size_t{1} << 20) / sizeof(T);
    if (cap_ < 4 * kStep) {
        ready_ = cap_;
        return;
    }
    // ready_ may stop short of cap_, so push_back() and extend() come back here about every 1 MiB
    // even when the block need not grow.
    ready_ = std::min(cap_, std::max(need, n_ + kStep));
    prefault(p_ + n_, (ready_ - n_) * sizeof(T));
}

template <class T>
void GrowArray<T>::append(const T* v, size_t n) {
    // An empty span may carry a null pointer, which memcpy must not get even for zero bytes.
    if (n == 0) return;
    std::memcpy(extend(n), v, n * sizeof(T));
}

template class GrowArray<char>;
template class GrowArray<uint64_t>;  // cells and row ends

RowTable RowTable::of(const std::vector<std::vector<std::string>>& rows) {
    RowTable t;
    std::vector<Cell> cells;
    for (const auto& r : rows) {
        cells.clear();
        for (const auto& s : r) cells.push_back(t.own(s));
        t.addRow(cells);
    }
    return t;
}

std::vector<std::vector<std::string>> RowTable::copy() const {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(size());
    for (Row r : *this) rows.push_back(r.copy());
    return rows;
}

RowTable::Cell RowTable::own(std::string_view text) {
    // Own texts are numbered after the shared ones: with 100 shared bytes and 20 own, the next
    // starts at 120, and text() takes the 100 off again.
    size_t at = shared_.size() + text_.size();
    text_.append(text.data(), text.size());
    return pack(at, text.size());
}

void RowTable::addRow(std::span<const Cell> cells) {
    cells_.append(cells.data(), cells.size());
    rowEnds_.push_back(cells_.size());
}

void RowTable::overlay(size_t i, std::span<const Cell> cells, std::span<const uint8_t> present) {
    for (size_t k = 0; k < cells.size(); ++k) {
        if (present[k]) over_.push_back({i, k, cells[k]});
    }
}

void RowTable::markCut(size_t i) {
    // Kept sorted and without duplicates, as operator[] searches it by halves.
    auto at = std::lower_bound(cut_.begin(), cut_.end(), i);
    if (at == cut_.end() || *at != i) cut_.insert(at, i);
}

void RowTable::truncate(size_t n) {
    if (n >= size()) return;
    cells_.shrink(n == 0 ? 0 : rowEnds_[n - 1]);
    rowEnds_.shrink(n);
    std::erase_if(over_, [n](const Over& o) { return o.row >= n; });
    std::erase_if(unsaved_, [n](const auto& c) { return c.first >= n; });
    std::erase_if(cut_, [n](size_t row) { return row >= n; });
}

void RowTable::finish() {
    if (!over_.empty()) {
        // Rows that the file listed more than once, or out of order: laid out anew, the
        // later cells over the earlier ones.
        std::stable_sort(over_.begin(), over_.end(),
                         [](const Over& a, const Over& b) { return a.row < b.row; });
        GrowArray<Cell> cells;
        GrowArray<uint64_t> ends;
        size_t o = 0;
        for (size_t i = 0; i < size(); ++i) {
            Row r = (*this)[i];
            size_t from = cells.size();
            size_t b = i == 0 ? 0 : rowEnds_[i - 1];
            cells.append(cells_.data() + b, r.size());
            for (; o < over_.size() && over_[o].row == i; ++o) {
                size_t k = over_[o].col;
                if (cells.size() - from <= k) {
                    // A row of 2 cells overlaid at k = 4 gains 3; zeroed cells have length 0 and
                    // read as empty texts.
                    size_t add = k + 1 - (cells.size() - from);
                    std::memset(static_cast<void*>(cells.extend(add)), 0, add * sizeof(Cell));
                }
                cells[from + k] = over_[o].cell;
            }
            ends.push_back(cells.size());
        }
        cells_ = std::move(cells);
        rowEnds_ = std::move(ends);
        over_.clear();
    }
    std::sort(unsaved_.begin(), unsaved_.end());
    unsaved_.erase(std::unique(unsaved_.begin(), unsaved_.end()), unsaved_.end());
    // Emptiness is a count of cells, so a last row holding only empty texts stays.
    size_t n = size();
    while (n > 0 && (*this)[n - 1].empty() && !(*this)[n - 1].cut()) --n;
    truncate(n);
}

}  // namespace xlsx
