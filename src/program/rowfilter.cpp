

#include "program/rowfilter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/format.h"
#include "program/celltext.h"
#include "program/numbers.h"
#include "program/program.h"
#include "program/texts.h"

namespace progs {

namespace {

// What in a cell the store request cannot carry: a comma would end the field early
// and shift every later one; a carriage return or a line feed would end the line.
const char* unsendable(std::string_view cell) {
    // memchr goes through a long cell many times faster than a loop over its bytes.
    const char* first = nullptr;
    const char* what = nullptr;
    for (auto [c, name] : {std::pair{',', text::kComma}, std::pair{'\n', text::kLineBreak},
                           std::pair{'\r', text::kCarriageReturn}}) {
        auto at = static_cast<const char*>(std::memchr(cell.data(), c, cell.size()));
        if (at != nullptr && (first == nullptr || at < first)) first = at, what = name;
    }
    return what;
}

// A cell of a row that names a program which the store request cannot carry.
struct Unsendable {
    size_t column;     // from 0
    const char* what;  // what in it (unsendable)
};

// The first such cell of the row's first nine. `sendable`, while one table is filtered:
// the last long text found sendable there, so that a text that many cells refer to
// (one shared string) is looked at once; the filter then takes as long as the rows are
// many, not as their cells are long.
std::optional<Unsendable> firstUnsendable(const Cells& cells, std::string_view* sendable) {
    constexpr size_t kLong = 256;
    for (size_t i = 0; i < ProgRow::kFields; ++i) {
        std::string_view cell = cells[i];
        const bool isLong = sendable != nullptr && cell.size() >= kLong;
        if (isLong && cell.data() == sendable->data() && cell.size() == sendable->size()) continue;
        if (const char* what = unsendable(cell)) return Unsendable{i, what};
        if (isLong) *sendable = cell;
    }
    return std::nullopt;
}

// uploadVerdict, with firstUnsendable's `sendable`.
UploadVerdict verdict(const Cells& cells, size_t row, std::string_view* sendable) {
    UploadVerdict v;
    if (cells.cut()) {
        // Not all of it was read: skipped, and told whatever its first cell holds.
        v.reason = text::kRowCut;
        v.meant = true;
        return v;
    }
    if (cells.empty()) {
        v.reason = text::kEmptyRow;
        return v;
    }
    const bool number = isProgNumber(cells[0]);
    if (cells.size() >= ProgRow::kFields && number) {
        if (auto bad = firstUnsendable(cells, sendable)) {
            std::string cell = columnName(bad->column);
            cell += std::to_string(row);
            v.reason = text::cannotCarry(cell, bad->what);
            v.unsendable = true;
            v.meant = true;
            return v;
        }
        v.prog = deviceForm(*progRow(cells));
        return v;
    }
    if (!number) v.reason = text::notAProgNumber(quotedCell(cells[0]));
    if (cells.size() < ProgRow::kFields) {
        // A row ends at its last cell with a value: the cells after it are empty. An
        // empty pause is allowed, so a row that ends before it misses its mixing time.
        size_t missing = cells.size() == ProgRow::kFields - 2 ? ProgRow::kFields - 1 : cells.size();
        if (!v.reason.empty()) v.reason += "; ";
        v.reason += text::fieldEmpty(missing, columnName(missing));
    }
    v.meant = looksLikeProgNumber(cells[0]);
    return v;
}

// The program an upload stores from the row, as verdict decides, without copying a cell.
std::optional<int> storedNumber(const Cells& cells, std::string_view* sendable) {
    if (cells.cut() || cells.size() < ProgRow::kFields || firstUnsendable(cells, sendable))
        return std::nullopt;
    return progNumber(cells[0]);
}

}  // namespace

UploadVerdict uploadVerdict(const Cells& cells, size_t row) {
    return verdict(cells, row, nullptr);
}

RowProgs uploadProgs(const Rows& rows, const LeftOut& leftOut) {
    RowProgs progs;
    // Room for every row at once, so that the pairs are never moved while they grow: the
    // room that skipped rows leave is never written, and so never takes memory.
    progs.reserve(rows.size());
    std::string_view sendable;
    for (size_t i = 0; i < rows.size(); ++i) {
        UploadVerdict v = verdict(rows[i], i + 1, &sendable);
        if (v.prog) progs.push_back({i + 1, std::move(*v.prog)});
        if (v.meant && leftOut) leftOut(i + 1, v.reason);
    }
    return progs;
}

KeptProgs keptProgs(const Rows& rows) {
    KeptProgs kept;
    std::string_view sendable;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (auto n = storedNumber(rows[i], &sendable)) kept.rowsOf[*n].push_back(i + 1);
    }
    std::vector<size_t> last;
    last.reserve(kept.rowsOf.size());
    for (const auto& [n, by] : kept.rowsOf) last.push_back(by.back());
    std::sort(last.begin(), last.end());
    kept.last.reserve(last.size());
    for (size_t row : last)
        kept.last.push_back({row, *verdict(rows[row - 1], row, &sendable).prog});
    return kept;
}

}  // namespace progs
