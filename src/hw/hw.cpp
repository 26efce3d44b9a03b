#include "hw/hw.h"

#include <cstdint>

#include "base/format.h"

namespace hw {

serial::Settings lineSettings() {
    serial::Settings s;
    s.baud = 115200;
    s.dataBits = 8;
    s.stopBits = 1;
    s.parity = serial::Parity::None;
    s.flow = serial::Flow::None;
    s.dtr = true;
    s.rts = false;
    s.interCharMs = 100;
    s.minRead = 0;
    return s;
}

Result<PortConn> ttyPortOpen(const std::string& name) {
    return serial::open(name, lineSettings());
}

void writeLine(serial::Port& port, std::string_view text) {
    std::string buf;
    buf.reserve(text.size() + 1);
    buf.append(text);
    buf += '\n';
    (void)port.write({reinterpret_cast<const std::uint8_t*>(buf.data()), buf.size()});
}

namespace {

// Reads one line, asking `stop` before every read.
template <class Stop>
Line readLine(serial::Port& port, std::chrono::nanoseconds deadline, Stop stop) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + deadline;
    Line line;
    for (;;) {
        if (stop()) {
            line.stopped = true;
            return line;
        }
        std::uint8_t b;
        auto n = port.read({&b, 1});
        if (!n) {
            line.error = n.error();
            return line;
        }
        if (*n == 1) {
            if (b == '\n') return line;
            if (b != '\r') line.text += static_cast<char>(b);
        }
        if (deadline.count() > 0 && clock::now() > until) {
            line.error = Error{"Read line timeout"};
            return line;
        }
    }
}

}  // namespace

Line portReadln(serial::Port& port, std::chrono::nanoseconds deadline) {
    return readLine(port, deadline, [] { return false; });
}

Line portReadln(serial::Port& port, std::chrono::nanoseconds deadline, Observer& obs) {
    return readLine(port, deadline, [&obs] { return obs.stopRequested(); });
}

std::optional<bool> deviceAnswers(const std::string& name, Observer& obs, const Opener& open) {
    auto port = open(name);  // closed on return
    if (!port) return false;
    writeLine(**port, "HELLO");
    Line reply = portReadln(**port, kLineDeadline, obs);
    if (reply.stopped) return std::nullopt;
    return reply.ok() && reply.text == "TALVEN UNIT";
}

Result<std::optional<std::vector<serial::PortEntry>>> findDevices(
    const Result<std::vector<serial::PortEntry>>& listing, Observer& obs, const Opener& open,
    std::vector<Error>* unopened) {
    if (!listing) return tu::fail(listing.error());
    if (listing->empty()) return tu::fail("Port not found");
    // The opener, noting the ports that cannot be opened.
    const Opener noting = [&](const std::string& name) {
        auto port = open(name);
        if (!port && unopened) unopened->push_back(port.error());
        return port;
    };
    std::vector<serial::PortEntry> found;
    for (const auto& e : *listing) {
        if (!e.usb) continue;
        if (obs.stopRequested()) return std::nullopt;
        obs.searching(e.name);
        std::optional<bool> yes = deviceAnswers(e.name, obs, noting);
        if (!yes) return std::nullopt;
        if (*yes) found.push_back(e);
    }
    return found;
}

Result<std::optional<std::string>> portSearch(const Result<std::vector<serial::PortEntry>>& listing,
                                              Observer& obs, const Opener& open) {
    std::vector<Error> unopened;
    auto found = findDevices(listing, obs, open, &unopened);
    if (!found) return tu::fail(found.error());
    if (!*found) return std::nullopt;
    const auto& ports = **found;
    if (ports.empty()) {
        // A port the search could not look behind may be the one: say which, and why
        // (the open's error says what the user can do, where the system knows).
        std::string text = "Interface not found";
        for (const auto& e : unopened) text += "; " + e.text;
        return tu::fail(text);
    }
    if (ports.size() > 1) {
        std::string text = tu::fmt("More than one interface connected (%d)", ports.size());
        for (size_t i = 0; i < ports.size(); ++i) text += (i ? ", " : ": ") + ports[i].name;
        return tu::fail(text);
    }
    return std::optional<std::string>(ports.front().name);
}

}  // namespace hw
