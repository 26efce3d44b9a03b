#include "progs/rowfilter.h"

#include "base/format.h"
#include "progs/progs.h"
#include "progs/texts.h"

namespace progs {

namespace {

// What in a cell the store request cannot carry: a comma would end the field early
// and shift every later one; a carriage return or a line feed would end the line.
const char* unsendable(std::string_view cell) {
    for (char c : cell) {
        if (c == ',') return text::kComma;
        if (c == '\n') return text::kLineBreak;
        if (c == '\r') return text::kCarriageReturn;
    }
    return nullptr;
}

}  // namespace

UploadVerdict uploadVerdict(const Cells& cells, size_t row) {
    UploadVerdict v;
    if (cells.empty()) {
        v.reason = text::kEmptyRow;
        return v;
    }
    const bool number = isProgNumber(cells[0]);
    if (cells.size() >= ProgRow::kFields && number) {
        for (size_t i = 0; i < ProgRow::kFields; ++i) {
            if (const char* what = unsendable(cells[i])) {
                std::string cell = columnName(i);
                cell += std::to_string(row);
                v.reason = text::cannotCarry(cell, what);
                v.unsendable = true;
                v.meant = true;
                return v;
            }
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

RowProgs uploadProgs(const Rows& rows, const LeftOut& leftOut) {
    RowProgs progs;
    // Room for every row at once, so that the pairs are never moved while they grow: the
    // room that skipped rows leave is never written, and so never takes memory.
    progs.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        UploadVerdict v = uploadVerdict(rows[i], i + 1);
        if (v.prog) progs.push_back({i + 1, std::move(*v.prog)});
        if (v.meant && leftOut) leftOut(i + 1, v.reason);
    }
    return progs;
}

}  // namespace progs
