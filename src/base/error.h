// The error value: one line of text that travels up unchanged, or inside a formatted
// message, to the one place that shows it (the window or the command line).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tu {

struct Error {
    // What a caller may act on, beside the text it shows: code decides by the kind,
    // never by the text.
    enum class Kind {
        other,
        // The user asked for the stop and the job stopped at a safe point: no failure of
        // the device, the port or a file. The text says what was stopped. This is the one
        // form a stop takes below the jobs (the search, the open, a line, the listing,
        // the verification); a job turns it into its outcome (progs::JobEnd).
        stopped,
        // A failure of the device's link because the port is no longer there: its adapter
        // was unplugged, or the port does not exist (any more). The serial port gives it;
        // the jobs then tell the operator to plug the adapter in again.
        portGone,
        // The device gave no answer, in the link's three ways, whose words tell the
        // operator to look at the device's power and cable:
        noPort,    // no serial port at all (hw "Port not found")
        noDevice,  // ports, but the device answers behind none (hw "Interface not found")
        timeout,   // the device stopped answering: a line's deadline passed ("Read line timeout")
        refused,   // the device answered a request with another line than "+OK"
        notWorkbook,  // the file is not a workbook at all (not a ZIP archive)
        locked,       // a file another program holds locked, past the wait for it
    };
    std::string text;
    Kind kind = Kind::other;

    bool stopped() const { return kind == Kind::stopped; }
    bool portGone() const { return kind == Kind::portGone; }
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
    return std::unexpected<Error>(Error{std::move(text), Error::Kind::stopped});
}

}  // namespace tu
