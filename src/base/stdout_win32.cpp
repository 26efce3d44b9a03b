#include <windows.h>
// after windows.h
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "base/stdout.h"

namespace tu {

void printLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    // Binary mode for this one line only: what was buffered in text mode goes out
    // first, and the earlier mode comes back after it. The window started without a
    // console has no standard output, and no descriptor to switch.
    std::fflush(stdout);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    int fd = _fileno(stdout);
    bool haveOut = out != nullptr && out != INVALID_HANDLE_VALUE && fd >= 0;
    int mode = haveOut ? _setmode(fd, _O_BINARY) : -1;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    if (mode != -1) _setmode(fd, mode);
}

}  // namespace tu
