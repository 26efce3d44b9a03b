// A program in the device's lines: a listing line and a store request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "program/program.h"

namespace progs {

// A listing line as the program it names, or nothing when it is not a program line:
// exactly nine fields split at every ",", the first beginning with "P". The number is
// the first field without that one character, whatever is left. Other lines are
// ignored by a listing, silently.
std::optional<DeviceProg> parseProgLine(std::string_view line);

// The store request: "P," and the nine fields joined with ",".
std::string storeRequest(const DeviceProg& prog);

}  // namespace progs
