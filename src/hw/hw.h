// The device link: opening a serial port with the device's fixed line settings,
// line framing in both directions, reading a line under a deadline, and the search
// for the one USB serial port behind which the device answers.
#pragma once

#include <chrono>
#include <functional>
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
using Opener = std::function<Result<PortConn>(const std::string& name)>;

// The link's own error texts. These are the tool's established texts: operators know
// them and scripts match them, so they are kept letter for letter.
namespace text {
inline constexpr std::string_view kReadTimeout = "Read line timeout";
inline constexpr std::string_view kPortNotFound = "Port not found";
inline constexpr std::string_view kInterfaceNotFound = "Interface not found";
inline constexpr std::string_view kMoreThanOne = "More than one interface connected (%d)";
inline constexpr std::string_view kSearchStopped = "Search stopped";
// New with the wait for a silent line (settleLine): the port's name, the seconds waited.
inline constexpr std::string_view kLineBusy =
    "The device on %s did not stop sending within %d seconds, so nothing was asked of it; "
    "try again when it has finished, or switch it off and on";
}  // namespace text

// What the device link reports while it works (the search), and how its caller asks it
// to stop. A job may run on a thread of its own: an observer's members are called on
// that thread. Each member's default does nothing. The program jobs add their own
// reports (progs::Observer).
class Observer {
  public:
    virtual ~Observer() = default;
    // The search is about to ask this port whether the device is behind it.
    virtual void searching(const std::string&) {}
    // Asked where the work may end early; true ends it there. Once true, it stays so.
    virtual bool stopRequested() { return false; }
};

// The line deadline every caller uses for one reply line.
inline constexpr std::chrono::nanoseconds kLineDeadline = std::chrono::seconds(1);

// The read wait: a read that finds nothing returns after this long (the inter-character
// timeout of the line settings).
inline constexpr std::chrono::milliseconds kReadWait{100};

// settleLine: the silence that ends the wait on a line where nothing was waiting, and
// the longest the wait may take. The silence is longer than a USB adapter holds the
// few bytes of a reply before it hands them on (FTDI's default latency timer: 16 ms),
// so a device inside a reply is heard; a listing's lines come back to back, and within
// one a byte arrives every 87 microseconds. The limit is the wire time of the longest
// rest an earlier exchange can leave: a listing of 999 programs of up to 64 bytes a
// line at 115200 baud, 10 bits a byte (5.55 s).
inline constexpr std::chrono::nanoseconds kQuietTime = std::chrono::milliseconds(20);
inline constexpr std::chrono::nanoseconds kSettleLimit = std::chrono::seconds(6);
static_assert(kSettleLimit >= std::chrono::microseconds(999LL * 64 * 10 * 1000000 / 115200));

// The fixed line settings: 115200 8N1, no flow control, DTR on, RTS off,
// inter-character timeout 100 ms, minimum read size 0.
serial::Settings lineSettings();

Result<PortConn> ttyPortOpen(const std::string& name);

// Sends text + "\n" in exactly one write. A request that did not go out whole ends
// its exchange at once, not as a reply that never comes a line deadline later: a failed
// write gives the port's error ("write <port>: <message>"), a write that handed over
// fewer bytes than the line has an error naming the port as well.
Result<void> writeLine(serial::Port& port, std::string_view text);

struct Line {
    std::string text;  // the line, or what had arrived when reading failed or stopped
    // "Read line timeout", the port's own read error, or a stop (Error::Kind::stopped): the
    // observer asked to stop before the line was whole.
    std::optional<Error> error;
    bool ok() const { return !error; }
    bool stopped() const { return error && error->stopped(); }
    // The line did not arrive within its deadline (text::kReadTimeout).
    bool timedOut() const { return error && error->kind == Error::Kind::timeout; }
};

// Reads one line: the bytes before the next line feed with every carriage return
// dropped. One byte per read, so nothing after the line feed is consumed. The whole
// line must arrive within `deadline`; zero or less means no deadline.
Line portReadln(serial::Port& port, std::chrono::nanoseconds deadline);
// The same, ending early (stopped) as soon as `obs` asks to stop: for replies after
// which nothing is lost by stopping, such as a listing line or the identification.
Line portReadln(serial::Port& port, std::chrono::nanoseconds deadline, Observer& obs);

// Reads and drops the rest of a reply that a stopped job no longer waits for, so that
// the next exchange, on this connection or on a new one to the same port, does not
// take it for the answer to its own request: closing the port does not stop the device
// from sending. `partial` is what had arrived of the current line when the job stopped.
// Ends after the line for which `last` is true, when no byte has come for the line
// deadline (nothing more is coming), when a read fails, or after kFinishLimit at the
// most (a device that never stops talking). True when `last` ended it.
inline constexpr std::chrono::nanoseconds kFinishLimit = std::chrono::seconds(30);
bool finishReply(serial::Port& port, std::string partial,
                 const std::function<bool(const std::string& line)>& last);

// Readies a newly opened connection for a transfer's first request. The device does
// not stop sending because the port closes: the rest of a reply that an earlier
// exchange never read (a talven-cli ended by a second Ctrl-C, a program that crashed)
// would be taken for the answer to the next request. So this drops what the system
// holds (Port::discardInput), then reads and drops what comes until the line has been
// silent for kQuietTime. Once anything was found, the device is inside a reply whose
// lines may come up to a line deadline apart, and only that long a silence ends it.
// A line that is not silent within kSettleLimit gives text::kLineBusy; a failed read
// its error. A silent line costs kQuietTime (one read that waits that long) and asks
// `obs` nothing; the stop is heard while a busy line is waited out.
Result<void> settleLine(serial::Port& port, Observer& obs);

// Whether the device answers behind the port `name`: the port opens (with `open`), its
// line settles (settleLine: the rest of an exchange a killed program began would be
// taken for the answer), it takes "HELLO" and its first line back is "TALVEN UNIT". A
// port that does not open or whose reply does not come is a "no"; a line that does not
// fall silent, "HELLO" that could not be written, or a reply that could not be read,
// is that error;
// the stop (text::kSearchStopped) when `obs` asked to stop, after the reply to a
// question already asked has come or the line deadline has passed (finishReply).
Result<bool> deviceAnswers(const std::string& name, Observer& obs,
                           const Opener& open = ttyPortOpen);

// The USB entries of the listing whose device answers, in the listing's order.
// `listing` is what the system's port listing gave: its error passes unchanged, and an
// empty listing gives "Port not found". The stop when `obs` asked to stop: the search
// then ends at once. The errors of USB ports that could not be asked (the open, the
// write of "HELLO" or the read of its reply) go to `unasked`.
Result<std::vector<serial::PortEntry>> findDevices(
    const Result<std::vector<serial::PortEntry>>& listing, Observer& obs,
    const Opener& open = ttyPortOpen, std::vector<Error>* unasked = nullptr);

// findDevices, of which exactly one port must answer: its name. The stop when `obs`
// asked to stop. "Interface not found" goes on with the errors of the USB ports that
// could not be asked (so a port the user may not open, that another program holds, or
// that takes no request, is named with the reason); "More than one interface
// connected" names the ports.
Result<std::string> portSearch(const Result<std::vector<serial::PortEntry>>& listing, Observer& obs,
                               const Opener& open = ttyPortOpen);
// portSearch's verdict on what findDevices gave (`found`, with the errors of the ports
// it could not ask): the one port's name, or the error of none or of several.
Result<std::string> onlyDevice(const Result<std::vector<serial::PortEntry>>& found,
                               const std::vector<Error>& unasked);

}  // namespace hw
