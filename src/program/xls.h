// The program workbook: an XLSX file with one sheet "Sheet1", a header row and one
// row of text cells per program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "program/program.h"
#include "xlsx/rowtable.h"

namespace progs {

// Where a backup's workbook came from, as the backup writes it into the workbook's
// custom document properties (text::kDeviceProperty, text::kTakenProperty), which
// spreadsheet applications keep and show under File › Properties: the device as its
// history names it (deviceName) and the local time of the listing ("2027-01-02
// 12:24:50", timeText).
struct Origin {
    std::string device, taken;
    bool operator==(const Origin&) const = default;
};

// "This workbook is a backup of device devA, taken 2027-01-02 12:24", then "; you are
// uploading to devB." where `uploadingTo` is given, else ".".
std::string originText(const Origin& origin, std::string_view uploadingTo = {});

// Writes the header row and `rows` under it into a new workbook at `path`, replacing
// any file there, with `origin` in its properties where given. A failed save leaves an
// existing file as it was.
tu::Result<void> writeXls(const std::string& path,
                          const std::vector<std::vector<std::string>>& rows,
                          const std::optional<Origin>& origin = std::nullopt);

// A device's listing as a program workbook at `path` (writeXls), each program in
// workbook form: what a backup and a safety copy write.
tu::Result<void> writeProgs(const std::string& path, const std::vector<DeviceProg>& listing,
                            const std::optional<Origin>& origin = std::nullopt);
// The same workbook as the bytes of its file, for the history to write itself.
tu::Result<std::string> progsWorkbook(const std::vector<DeviceProg>& listing,
                                      const std::optional<Origin>& origin = std::nullopt);

// Whether writeXls could save at `path`, with its error otherwise: the same check of
// the target and a temporary file made beside it and removed again. Nothing at `path`
// changes.
tu::Result<void> checkXlsTarget(const std::string& path);

// Every row of the first sheet of the workbook at `path`, as texts. A workbook that
// cannot be opened is also told to `told`, its failure's text as one line, before the
// error goes up: the front ends write that line on standard output (tu::printLine),
// as the tool always has, unless their standard output has a form of its own.
using FailureLine = std::function<void(std::string_view line)>;
tu::Result<xlsx::RowTable> readXls(const std::string& path, const FailureLine& told = {});

// The same, with where the workbook came from when a backup wrote that into it (a
// device property that is not empty); nothing for any other workbook.
struct ProgramBook {
    xlsx::RowTable rows;
    std::optional<Origin> origin;
};
tu::Result<ProgramBook> readBook(const std::string& path, const FailureLine& told = {});

// Said of a workbook whose first sheet holds no row an upload stores: where the
// programs are, when another sheet holds some. "The first sheet, "Notes", holds no
// program rows; the programs are on sheet "Programs"."
std::string firstSheetWithoutPrograms(const std::string& path);

}  // namespace progs
