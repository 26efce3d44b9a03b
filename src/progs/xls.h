// The program workbook: an XLSX file with one sheet "Sheet1", a header row and one
// row of text cells per program.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "xlsx/rowtable.h"

namespace progs {

// Writes the header row and `rows` under it into a new workbook at `path`, replacing
// any file there. A failed save leaves an existing file as it was.
tu::Result<void> writeXls(const std::string& path,
                          const std::vector<std::vector<std::string>>& rows);

// Every row of the first sheet of the workbook at `path`, as texts.
tu::Result<xlsx::RowTable> readXls(const std::string& path);

}  // namespace progs
