// The upload's row filter: which rows of a workbook an upload stores, and each as the
// program it stores, in device form. A workbook is filtered once, into pairs of a row
// number and its program; the plan, the stores, the comparisons and talven-sim's
// --load all take those pairs.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "program/program.h"
#include "xlsx/rowtable.h"

namespace progs {

// A workbook's rows as readXls gives them, and one row of them: its cells' texts.
using Rows = xlsx::RowTable;
using Cells = xlsx::RowTable::Row;

// What an upload does with one workbook row: it stores its first nine cells when it
// has nine or more, the first names a program and none of the nine holds what the
// device's line cannot carry (a comma, a carriage return, a line feed); it skips any
// other row, and a row the reader did not keep whole (Cells::cut) whatever it holds. `row` is the
// row's number in the sheet, from 1, for the reason's words. Only the cells of a stored row are
// copied.
struct UploadVerdict {
    std::optional<DeviceProg> prog;  // the program stored, in device form
    std::string reason;              // why the row is skipped, when it is
    // Skipped though it names a program: a cell cannot go on the line.
    bool unsendable = false;
    // Skipped though its first cell looks like a program number (looksLikeProgNumber):
    // the operator meant it as a program, so an upload tells why it is not stored.
    bool meant = false;
};
UploadVerdict uploadVerdict(const Cells& cells, size_t row);

// A row an upload stores: its number in the sheet (from 1) and its program.
struct RowProg {
    size_t row;
    DeviceProg prog;
    bool operator==(const RowProg&) const = default;
};
using RowProgs = std::vector<RowProg>;

// A row meant as a program but skipped (UploadVerdict::meant): its number and why.
using LeftOut = std::function<void(size_t row, const std::string& reason)>;

// Every row of `rows` an upload stores, in workbook order (uploadVerdict); each row
// meant as a program but skipped is told to `leftOut`, when set. Only the cells of
// the stored rows are copied.
RowProgs uploadProgs(const Rows& rows, const LeftOut& leftOut = {});

// The programs an upload of a workbook leaves on a device: each program by the last row
// that stores it, the one the device keeps. Only the cells of those rows are copied, so
// a workbook of a million rows gives at most 999 programs.
struct KeptProgs {
    RowProgs last;                              // in workbook order
    std::map<int, std::vector<size_t>> rowsOf;  // program number -> every row storing it
};
KeptProgs keptProgs(const Rows& rows);

}  // namespace progs
