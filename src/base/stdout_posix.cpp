/*
 * Joins the text and its line feed into one buffer, written by a single fwrite and then flushed.
 */
#include <cstdio>
#include <string>

#include "base/stdout.h"

namespace tu {

void printLine(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace tu
