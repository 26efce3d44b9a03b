// The error value: one line of text that travels up unchanged, or inside a formatted
// message, to the one place that shows it (the window or the command line).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tu {

struct Error {
    std::string text;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error{std::move(text)});
}
inline std::unexpected<Error> fail(Error e) {
    return std::unexpected<Error>(std::move(e));
}

}  // namespace tu
