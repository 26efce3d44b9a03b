// What the workbook asks of the system: reading a whole file, replacing a file safely,
// and a hint for its large blocks of memory. Paths are UTF-8; the Windows backend
// speaks UTF-16 to the system.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace xlsx {

// Files larger than this are refused rather than read into memory.
inline constexpr size_t kMaxFileSize = size_t{1} << 30;

// The whole content of the file at `path`; failures carry the system's message.
tu::Result<std::string> readFile(const std::string& path);

// Writes `data` to a new temporary file beside `path` and renames it over `path`. On
// any failure the temporary file is removed and an existing file at `path` keeps its
// content.
tu::Result<void> replaceFile(const std::string& path, std::string_view data);

// Whether replaceFile at `path` can begin, with the error it would give otherwise: the
// same checks of the target, and a temporary file created beside it and removed again.
// Nothing at `path` changes.
tu::Result<void> checkReplace(const std::string& path);

// Makes the pages of the block [p, p + n) present before they are first written, in
// one call to the system instead of one page fault each: on a virtual machine a page's
// first fault can cost more than parsing what the page then holds. Only a hint, for
// the blocks a large read fills from start to end (the file, the row table); nothing
// happens where the system has no such call.
void prefault(void* p, size_t n);

}  // namespace xlsx
