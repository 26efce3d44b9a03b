// The device link: opening a serial port with the device's fixed line settings,
// line framing in both directions, reading a line under a deadline, and the search
// for the one USB serial port behind which the device answers.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "serial/port.h"

namespace hw {

using tu::Error;
using tu::Result;
using PortConn = std::unique_ptr<serial::Port>;

// The line deadline every caller uses for one reply line.
inline constexpr std::chrono::nanoseconds kLineDeadline = std::chrono::seconds(1);

// The fixed line settings: 115200 8N1, no flow control, DTR on, RTS off,
// inter-character timeout 100 ms, minimum read size 0.
serial::Settings lineSettings();

Result<PortConn> ttyPortOpen(const std::string& name);

// Sends text + "\n" in exactly one write. The outcome is deliberately not returned:
// a failed write shows up as a failed or timed-out read of the reply.
void writeLine(serial::Port& port, std::string_view text);

struct Line {
    std::string text;            // the line, or what had arrived when reading failed
    std::optional<Error> error;  // "Read line timeout" or the port's own read error
    bool ok() const { return !error; }
};

// Reads one line: the bytes before the next line feed with every carriage return
// dropped. One byte per read, so nothing after the line feed is consumed. The whole
// line must arrive within `deadline`; zero or less means no deadline.
Line portReadln(serial::Port& port, std::chrono::nanoseconds deadline);

// Whether the device answers behind the port `name`: the port opens, takes "HELLO"
// and its first line back is "TALVEN UNIT". Any failure on the way is a "no".
bool deviceAnswers(const std::string& name);

// The USB entries of the listing whose device answers, in the listing's order.
// `listing` is what the system's port listing gave: its error passes unchanged, and
// an empty listing gives "Port not found".
Result<std::vector<serial::PortEntry>> findDevices(
    const Result<std::vector<serial::PortEntry>>& listing);

// findDevices, of which exactly one port must answer: its name.
Result<std::string> portSearch(const Result<std::vector<serial::PortEntry>>& listing);

}  // namespace hw
