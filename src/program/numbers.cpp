/*
 * Tells whether a cell is a program number, strictly, or merely resembles one, loosely.
 */
#include "program/numbers.h"

#include <charconv>

namespace progs {

std::optional<int> progNumber(std::string_view cell) {
    std::string_view digits = cell;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // This refuses "-0" too, while "+7" gives 7.
    if (negative) return std::nullopt;  // every negative value is below 1
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    // With leading zeros gone, four digits exceed 999, so the conversion below cannot overflow:
    // "0007" gives 7, "1000" ends here.
    if (digits.size() > 3) return std::nullopt;
    int v = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (v < 1 || v > 999) return std::nullopt;
    return v;
}

bool isProgNumber(std::string_view cell) {
    return progNumber(cell).has_value();
}

bool looksLikeProgNumber(std::string_view cell) {
    size_t at = cell.find_first_not_of(' ');
    if (at != std::string_view::npos && (cell[at] == '+' || cell[at] == '-')) ++at;
    // For an empty or all-space cell `at` is npos, so the size test fails before the cell is
    // indexed.
    return at < cell.size() && cell[at] >= '0' && cell[at] <= '9';
}

}  // namespace progs
