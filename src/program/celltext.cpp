

/*
 * Names columns and shortens cells for messages, both cell forms cutting at the same character
 * limit.
 */
#include "program/celltext.h"

#include "base/format.h"

namespace progs {

std::string columnName(size_t index) {
    std::string name;
    // The letters A to Z have no zero digit, hence n - 1: index 26 gives n = 27, an A, then n = 1,
    // another A.
    for (size_t n = index + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

namespace {

// The characters of a cell a message shows.
constexpr size_t kCellChars = 40;

}  // namespace

std::string shownCell(std::string_view cell) {
    return tu::shownText(cell, kCellChars);
}

std::string quotedCell(std::string_view cell) {
    const size_t end = tu::charsEnd(cell, kCellChars);
    if (end == std::string_view::npos) return tu::quote(cell);
    return tu::quote(std::string(cell.substr(0, end)) + "…") + " (" + tu::grouped(cell.size()) +
           " bytes)";
}

}  // namespace progs
