// The rows of a sheet as texts, held compactly: every text in one buffer, one packed
// reference per cell and one offset per row. A cell whose text comes from the shared
// string table refers to the table's own text instead of holding a copy, so a text
// that thousands of cells refer to is held once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xlsx {

// A growable array of plain values that grows by realloc: a large block is moved by
// remapping its pages rather than by copying them, so growing never holds the old and
// the new block at once.
template <class T>
class GrowArray {
  public:
    GrowArray() = default;
    GrowArray(GrowArray&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_), ready_(o.ready_) {
        o.p_ = nullptr, o.n_ = o.cap_ = o.ready_ = 0;
    }
    GrowArray& operator=(GrowArray&& o) noexcept {
        std::swap(p_, o.p_), std::swap(n_, o.n_), std::swap(cap_, o.cap_);
        std::swap(ready_, o.ready_);
        return *this;
    }
    ~GrowArray();

    size_t size() const { return n_; }
    const T* data() const { return p_; }
    T* data() { return p_; }
    const T& operator[](size_t i) const { return p_[i]; }
    T& operator[](size_t i) { return p_[i]; }
    void push_back(T v) {
        if (n_ == ready_) makeRoom(n_ + 1);
        p_[n_++] = v;
    }
    void append(const T* v, size_t n);
    // Room for `n` more values, left unset; shrink() gives back what is not used.
    T* extend(size_t n) {
        if (n_ + n > ready_) makeRoom(n_ + n);
        n_ += n;
        return p_ + n_ - n;
    }
    void shrink(size_t n) { n_ = n; }

  private:
    // Room for `need` values: the block grows when it must, and a large one has its
    // pages made present a step ahead of what is written (see prefault).
    void makeRoom(size_t need);
    T* p_ = nullptr;
    size_t n_ = 0, cap_ = 0;
    size_t ready_ = 0;  // values that fit without a call to makeRoom
};

class RowTable {
  public:
    // A cell: where its text starts (the shared strings first, then the table's own
    // texts, as one range) and its length, packed into one value.
    using Cell = uint64_t;
    static constexpr int kLenBits = 28;  // texts up to 256 MiB, starts up to 64 GiB

    // One row: a view into the table, valid while the table lives unchanged.
    class Row {
      public:
        // Walks the cells themselves, so it stays valid when the Row it came from goes.
        class iterator {
          public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = std::string_view;
            using difference_type = std::ptrdiff_t;
            using pointer = void;
            using reference = std::string_view;
            iterator() = default;
            iterator(const RowTable* t, const Cell* c) : t_(t), c_(c) {}
            std::string_view operator*() const { return t_->text(*c_); }
            std::string_view operator[](difference_type d) const { return t_->text(c_[d]); }
            iterator& operator++() { return ++c_, *this; }
            iterator operator++(int) { return {t_, c_++}; }
            iterator& operator--() { return --c_, *this; }
            iterator operator--(int) { return {t_, c_--}; }
            iterator& operator+=(difference_type d) { return c_ += d, *this; }
            iterator& operator-=(difference_type d) { return c_ -= d, *this; }
            iterator operator+(difference_type d) const { return {t_, c_ + d}; }
            friend iterator operator+(difference_type d, iterator i) { return i + d; }
            iterator operator-(difference_type d) const { return {t_, c_ - d}; }
            difference_type operator-(iterator o) const { return c_ - o.c_; }
            bool operator==(const iterator& o) const { return c_ == o.c_; }
            auto operator<=>(const iterator& o) const { return c_ <=> o.c_; }

          private:
            const RowTable* t_ = nullptr;
            const Cell* c_ = nullptr;
        };

        Row(const RowTable& t, const Cell* cells, size_t n, bool cut = false)
            : t_(&t), cells_(cells), n_(n), cut_(cut) {}
        size_t size() const { return n_; }
        bool empty() const { return n_ == 0; }
        // The sheet's row has cells past the last column a sheet has (XFD, the 16,384th),
        // which the reader does not keep: it holds only those up to there.
        bool cut() const { return cut_; }
        std::string_view operator[](size_t k) const { return t_->text(cells_[k]); }
        iterator begin() const { return {t_, cells_}; }
        iterator end() const { return {t_, cells_ + n_}; }
        // The row's texts, owned.
        std::vector<std::string> copy() const { return {begin(), end()}; }

      private:
        const RowTable* t_;
        const Cell* cells_;
        size_t n_;
        bool cut_;
    };

    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Row;
        iterator(const RowTable* t, size_t i) : t_(t), i_(i) {}
        Row operator*() const { return (*t_)[i_]; }
        iterator& operator++() { return ++i_, *this; }
        iterator operator++(int) { return {t_, i_++}; }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

      private:
        const RowTable* t_;
        size_t i_;
    };

    RowTable() = default;
    RowTable(RowTable&&) = default;
    RowTable& operator=(RowTable&&) = default;

    // A table holding these rows: for callers that have rows as owned texts.
    static RowTable of(const std::vector<std::vector<std::string>>& rows);

    // Row i is the sheet's row i + 1.
    size_t size() const { return rowEnds_.size(); }
    bool empty() const { return rowEnds_.size() == 0; }
    Row operator[](size_t i) const {
        size_t b = i == 0 ? 0 : rowEnds_[i - 1];
        const bool cut = !cut_.empty() && std::binary_search(cut_.begin(), cut_.end(), i);
        return Row(*this, cells_.data() + b, rowEnds_[i] - b, cut);
    }
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }
    // Every row's texts, owned.
    std::vector<std::vector<std::string>> copy() const;
    // Whether the cell of row `i`, column k + 1 holds a formula without a saved result
    // (markUnsaved); its text is empty.
    bool unsaved(size_t i, size_t k) const {
        return std::binary_search(unsaved_.begin(), unsaved_.end(), std::pair{i, k});
    }

    // ---- building, row after row ----

    // The texts that shared() refers into: the shared string table's, taken whole.
    // Set before any cell is added.
    void setShared(std::string texts) { shared_ = std::move(texts); }
    const std::string& sharedText() const { return shared_; }
    // A cell of `len` bytes of the shared texts from `at`; nothing is copied.
    Cell shared(size_t at, size_t len) const { return pack(at, len); }
    // A cell holding a copy of `text`.
    Cell own(std::string_view text);
    // Appends the next row.
    void addRow(std::span<const Cell> cells);
    // Goes over cells of row `i`, one of those already added: `cells[k]` into column
    // k + 1 where `present[k]`. The rows are laid out anew once, in finish().
    void overlay(size_t i, std::span<const Cell> cells, std::span<const uint8_t> present);
    // Marks row `i`, one of those already added, as cut (Row::cut).
    void markCut(size_t i);
    // Keeps the first `n` rows.
    void truncate(size_t n);
    // The cell of row `i`, column k + 1 holds a formula without a saved result: the
    // program that wrote the workbook did not compute it, so its text is empty though
    // the cell is not.
    void markUnsaved(size_t i, size_t k) { unsaved_.push_back({i, k}); }
    // Applies the overlays and drops the empty rows at the end; a cut row is not empty.
    void finish();

  private:
    static Cell pack(size_t at, size_t len) { return (Cell{at} << kLenBits) | len; }
    std::string_view text(Cell c) const {
        size_t at = static_cast<size_t>(c >> kLenBits);
        size_t len = static_cast<size_t>(c & ((Cell{1} << kLenBits) - 1));
        if (at < shared_.size()) return std::string_view(shared_).substr(at, len);
        return std::string_view(text_.data() + (at - shared_.size()), len);
    }

    std::string shared_;
    GrowArray<char> text_;
    GrowArray<Cell> cells_;
    GrowArray<uint64_t> rowEnds_;  // where each row's cells end in cells_
    struct Over {
        size_t row, col;
        Cell cell;
    };
    std::vector<Over> over_;
    std::vector<std::pair<size_t, size_t>> unsaved_;  // row, column; sorted by finish()
    std::vector<size_t> cut_;                         // the rows marked cut, ascending
};

}  // namespace xlsx
