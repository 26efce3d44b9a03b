// What a program number is, as a workbook's first cell names it.
#pragma once

#include <optional>
#include <string_view>

namespace progs {

// Whether a workbook's first cell names a program: an optional sign and decimal
// digits only, with a value from 1 to 999.
bool isProgNumber(std::string_view cell);
// The number a program cell names, or nothing when it names none.
std::optional<int> progNumber(std::string_view cell);
// Whether a first cell was meant as a program number: a digit first, after spaces and
// a sign ("12a", " 5", "+7.0"); the heading and the notes of a sheet are not.
bool looksLikeProgNumber(std::string_view cell);

}  // namespace progs
