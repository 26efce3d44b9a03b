

#include "program/celltext.h"

#include "base/format.h"

namespace progs {

std::string columnName(size_t index) {
    std::string name;
    for (size_t n = index + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

namespace {

constexpr size_t kShownChars = 40;

// Where the first `n` characters of UTF-8 text end; npos when it has no more.
size_t charsEnd(std::string_view s, size_t n) {
    for (size_t at = 0; at < s.size(); ++at) {
        if ((static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) continue;
        if (n-- == 0) return at;
    }
    return std::string_view::npos;
}

// 1048576 as "1,048,576".
std::string grouped(size_t n) {
    std::string d = std::to_string(n);
    for (size_t at = d.size(); at > 3; at -= 3) d.insert(at - 3, 1, ',');
    return d;
}

}  // namespace

std::string shownCell(std::string_view cell) {
    size_t end = charsEnd(cell, kShownChars);
    if (end == std::string_view::npos) return std::string(cell);
    return std::string(cell.substr(0, end)) + "… (" + grouped(cell.size()) + " bytes)";
}

std::string quotedCell(std::string_view cell) {
    size_t end = charsEnd(cell, kShownChars);
    if (end == std::string_view::npos) return tu::quote(cell);
    return tu::quote(std::string(cell.substr(0, end)) + "…") + " (" + grouped(cell.size()) +
           " bytes)";
}

}  // namespace progs
