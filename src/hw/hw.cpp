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

Line portReadln(serial::Port& port, std::chrono::nanoseconds deadline) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + deadline;
    Line line;
    for (;;) {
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

bool deviceAnswers(const std::string& name) {
    auto port = ttyPortOpen(name);  // closed on return
    if (!port) return false;
    writeLine(**port, "HELLO");
    Line reply = portReadln(**port, kLineDeadline);
    return reply.ok() && reply.text == "TALVEN UNIT";
}

Result<std::vector<serial::PortEntry>> findDevices(
    const Result<std::vector<serial::PortEntry>>& listing) {
    if (!listing) return tu::fail(listing.error());
    if (listing->empty()) return tu::fail("Port not found");
    std::vector<serial::PortEntry> found;
    for (const auto& e : *listing) {
        if (e.usb && deviceAnswers(e.name)) found.push_back(e);
    }
    return found;
}

Result<std::string> portSearch(const Result<std::vector<serial::PortEntry>>& listing) {
    auto found = findDevices(listing);
    if (!found) return tu::fail(found.error());
    if (found->empty()) return tu::fail("Interface not found");
    if (found->size() > 1)
        return tu::fail(tu::fmt("More than one interface connected (%d)", found->size()));
    return found->front().name;
}

}  // namespace hw
