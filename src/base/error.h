// The error value: one line of text that travels up unchanged, or inside a formatted
// message, to the one place that shows it (the window or the command line).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tu {

struct Error {
    std::string text;
    // The user asked for the stop and the job stopped at a safe point: no failure of the
    // device, the port or a file. `text` says what was stopped. This is the one form a
    // stop takes below the jobs (the search, the open, a line, the listing, the
    // verification); a job turns it into its outcome (progs::JobEnd).
    bool stopped = false;
    // A failure of the device's link because the port is no longer there: its adapter
    // was unplugged, or the port does not exist (any more). The serial port sets it; the
    // jobs then tell the operator to plug the adapter in again. Never set on a stop.
    bool portGone = false;
    // What a caller may act on, beside the text it shows.
    enum class Kind {
        other,
        locked,  // a file another program holds locked, past the wait for it
    };
    Kind kind = Kind::other;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error{std::move(text)});
}
inline std::unexpected<Error> fail(Error e) {
    return std::unexpected<Error>(std::move(e));
}
inline std::unexpected<Error> stopped(std::string text) {
    return std::unexpected<Error>(Error{std::move(text), true});
}

}  // namespace tu
