// Cells and columns as the messages about workbook rows name them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace progs {

// A sheet column's letters: 0 is A, 25 Z, 26 AA.
std::string columnName(size_t index);

// A cell as the messages about workbook rows show it, so that they stay short whatever
// a cell holds: up to 40 characters whole; a longer one as its first 40 characters and
// "…", followed by its length in bytes: ffff… (1,048,576 bytes). Its line breaks, tabs
// and other control characters are escaped (tu::shownText).
std::string shownCell(std::string_view cell);
// The same between double quotes, quoted as %q does: "ffff…" (1,048,576 bytes).
std::string quotedCell(std::string_view cell);

}  // namespace progs
