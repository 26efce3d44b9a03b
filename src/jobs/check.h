// The check of a workbook before an upload: each row's verdict, as the upload's row
// filter gives it, and the warnings about what a stored row sends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "program/rowfilter.h"
#include "program/xls.h"

namespace progs {

struct CheckedRow {
    size_t row = 0;                     // the sheet's row number, from 1
    std::string request;                // the store request an upload sends for it, each
                                        // field as shownCell shows it; empty: skipped
    std::string reason;                 // why an upload skips it
    std::vector<std::string> warnings;  // about a stored row
    // The first this many warnings are about what the row sends (values the device may
    // read otherwise, cells not sent); the rest about other rows.
    size_t aboutValues = 0;
};

struct WorkbookCheck {
    std::vector<CheckedRow> rows;  // every workbook row, in order
    size_t stores = 0, skips = 0, warnings = 0;
    // Said of the workbook as a whole (firstSheetWithoutPrograms); empty for none.
    std::string note{};
    // Where the workbook came from, when a backup wrote that into it (readBook).
    std::optional<Origin> origin{};
};

// Each row's verdict (uploadVerdict), with warnings for values the device will
// probably refuse or read otherwise (components and mixing time that are not whole
// numbers, a pause cell other than "", "0", "1" and "Pause"), for a program that an
// earlier row stores too (the later row is what the device keeps) and for cells after
// the ninth, which are not sent. Warnings change nothing an upload sends.
WorkbookCheck checkRows(const Rows& rows);

}  // namespace progs
