/*
 * Splits a listing line into a program and joins a program into a store request, with no escaping
 * of commas.
 */
#include "program/devicelines.h"

#include "program/program.h"

namespace progs {

std::optional<DeviceProg> parseProgLine(std::string_view line) {
    DeviceProg p;
    size_t start = 0;
    for (size_t i = 0;; ++i) {
        size_t comma = line.find(',', start);
        // Checked before the write, so p is never indexed past its ninth field.
        if (i == DeviceProg::kFields) return std::nullopt;  // a tenth field
        p[i] = line.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (comma == std::string_view::npos) {
            if (i + 1 != DeviceProg::kFields) return std::nullopt;
            break;
        }
        start = comma + 1;
    }
    if (p.number.empty() || p.number[0] != 'P') return std::nullopt;
    p.number.erase(0, 1);
    return p;
}

std::string storeRequest(const DeviceProg& prog) {
    std::string req = "P";
    // A comma precedes the number too: program 7 is listed as "P7,…" but stored as "P,7,…".
    for (size_t i = 0; i < DeviceProg::kFields; ++i) {
        req += ',';
        req += prog[i];
    }
    return req;
}

}  // namespace progs
