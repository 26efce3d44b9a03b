// Lines for standard output that read the same on every system.
#pragma once

#include <string_view>

namespace tu {

// Writes `text` and one line feed to standard output and flushes it. On Windows the
// line ends in a lone line feed too, although stdout is in text mode there (which
// would turn it into CR LF); whatever else goes to stdout keeps that mode.
void printLine(std::string_view text);

}  // namespace tu
