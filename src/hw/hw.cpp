#include "hw/hw.h"

#include <algorithm>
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
    s.interCharMs = static_cast<unsigned>(kReadWait.count());
    s.minRead = 0;
    return s;
}

Result<PortConn> ttyPortOpen(const std::string& name) {
    return serial::open(name, lineSettings());
}

// `text` comes without its line feed, which is added here so that the whole line goes out in one
// write. A short write counts as a failure: HELLO needs all 6 bytes.
Result<void> writeLine(serial::Port& port, std::string_view text) {
    std::string buf;
    buf.reserve(text.size() + 1);
    buf.append(text);
    buf += '\n';
    auto n = port.write({reinterpret_cast<const std::uint8_t*>(buf.data()), buf.size()});
    if (!n) return tu::fail(n.error());
    if (*n != buf.size()) {
        return tu::fail(
            tu::fmt("write %s: only %d of %d bytes were written", port.name(), *n, buf.size()));
    }
    return {};
}

namespace {

using Clock = std::chrono::steady_clock;

const Error kStop{"Stopped", Error::Kind::stopped};

// Reads one line, asking `stop` before every read.
template <class Stop>
Line readLine(serial::Port& port, std::chrono::nanoseconds deadline, Stop stop) {
    const auto until = Clock::now() + deadline;
    Line line;
    for (;;) {
        if (stop()) {
            line.error = kStop;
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
        if (deadline.count() > 0 && Clock::now() > until) {
            line.error = Error{std::string(text::kReadTimeout), Error::Kind::timeout};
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

// Reads on until `last` accepts a complete line, and returns true then. A read error, a silence
// longer than kLineDeadline or kFinishLimit in total gives false. `partial` is what an interrupted
// portReadln had already taken, so the first line is judged from its real start.
bool finishReply(serial::Port& port, std::string partial,
                 const std::function<bool(const std::string& line)>& last) {
    const auto start = Clock::now();
    auto lastByte = start;
    // Only the line's start matters to `last`; a device that sends without line feeds
    // must not grow it without bound.
    constexpr size_t kKeep = 256;
    std::string line = std::move(partial);
    for (;;) {
        std::uint8_t b;
        auto n = port.read({&b, 1});
        if (!n) return false;
        const auto now = Clock::now();
        if (*n == 1) {
            lastByte = now;
            if (b == '\n') {
                if (last(line)) return true;
                line.clear();
            } else if (b != '\r' && line.size() < kKeep) {
                line += static_cast<char>(b);
            }
        } else if (now - lastByte > kLineDeadline) {
            return false;
        }
        // Ends the wait for a device that never pauses, since each byte renews lastByte and so the
        // silence limit alone would not.
        if (now - start > kFinishLimit) return false;
    }
}

Result<void> settleLine(serial::Port& port, Observer& obs) {
    auto waiting = port.discardInput();
    if (!waiting) return tu::fail(waiting.error());
    auto quiet = *waiting > 0 ? kLineDeadline : kQuietTime;
    const auto start = Clock::now();
    auto lastByte = start;
    for (;;) {
        // Each read waits for no more than the rest of the silence that ends the wait,
        // so a quiet line costs kQuietTime and not a read wait; and no more than a read
        // wait, so that a stop is heard while a busy line is waited out.
        const auto rest = quiet - (Clock::now() - lastByte);
        std::uint8_t buf[256];
        auto n = port.readWithin(buf, std::clamp<std::chrono::nanoseconds>(rest, {}, kReadWait));
        if (!n) return tu::fail(n.error());
        const auto now = Clock::now();
        if (*n > 0) {
            lastByte = now;
            quiet = kLineDeadline;
        } else if (now - lastByte >= quiet) {
            return {};
        }
        if (quiet == kLineDeadline && obs.stopRequested()) return tu::fail(kStop);
        if (now - start >= kSettleLimit) {
            const auto secs = std::chrono::duration_cast<std::chrono::seconds>(kSettleLimit);
            return tu::fail(tu::fmt(text::kLineBusy, port.name(), secs.count()));
        }
    }
}

Result<bool> deviceAnswers(const std::string& name, Observer& obs, const Opener& open) {
    auto port = open(name);  // closed on return
    if (!port) return false;
    // Not asked yet: nothing to wait for.
    if (obs.stopRequested()) return tu::stopped(std::string(text::kSearchStopped));
    // The rest of a listing that a killed program asked for would be read as the answer.
    if (auto settled = settleLine(**port, obs); !settled) {
        if (settled.error().stopped()) return tu::stopped(std::string(text::kSearchStopped));
        return tu::fail(settled.error());
    }
    if (auto w = writeLine(**port, "HELLO"); !w) return tu::fail(w.error());
    Line reply = portReadln(**port, kLineDeadline, obs);
    if (reply.stopped()) {
        // The reply may still be on its way; the next exchange must not read it.
        finishReply(**port, reply.text, [](const std::string&) { return true; });
        return tu::stopped(std::string(text::kSearchStopped));
    }
    // No answer within the deadline: not the device. A failed read is the port's error,
    // as a failed open or write is.
    if (!reply.ok() && !reply.timedOut()) return tu::fail(*reply.error);
    return reply.ok() && reply.text == "TALVEN UNIT";
}

Result<std::vector<serial::PortEntry>> findDevices(
    const Result<std::vector<serial::PortEntry>>& listing, Observer& obs, const Opener& open,
    std::vector<Error>* unasked) {
    if (!listing) return tu::fail(listing.error());
    if (listing->empty())
        return tu::fail(
            Error{.text = std::string(text::kPortNotFound), .kind = Error::Kind::noPort});
    // The opener, noting the ports that cannot be opened.
    const Opener noting = [&](const std::string& name) {
        auto port = open(name);
        if (!port && unasked) unasked->push_back(port.error());
        return port;
    };
    std::vector<serial::PortEntry> found;
    for (const auto& e : *listing) {
        if (!e.usb) continue;
        if (obs.stopRequested()) return tu::stopped(std::string(text::kSearchStopped));
        obs.searching(e.name);
        auto yes = deviceAnswers(e.name, obs, noting);
        if (!yes && yes.error().stopped()) return tu::fail(yes.error());
        if (!yes) {
            if (unasked) unasked->push_back(yes.error());
        } else if (*yes) {
            found.push_back(e);
        }
    }
    return found;
}

Result<std::string> portSearch(const Result<std::vector<serial::PortEntry>>& listing, Observer& obs,
                               const Opener& open) {
    std::vector<Error> unasked;
    auto found = findDevices(listing, obs, open, &unasked);
    return onlyDevice(found, unasked);
}

Result<std::string> onlyDevice(const Result<std::vector<serial::PortEntry>>& found,
                               const std::vector<Error>& unasked) {
    if (!found) return tu::fail(found.error());
    const auto& ports = *found;
    if (ports.empty()) {
        // A port the search could not look behind may be the one: say which, and why
        // (the open's error says what the user can do, where the system knows).
        std::string why(text::kInterfaceNotFound);
        for (const auto& e : unasked) why += "; " + e.text;
        return tu::fail(Error{.text = why, .kind = Error::Kind::noDevice});
    }
    if (ports.size() > 1) {
        std::string why = tu::fmt(text::kMoreThanOne, ports.size());
        for (size_t i = 0; i < ports.size(); ++i) why += (i ? ", " : ": ") + ports[i].name;
        return tu::fail(why);
    }
    return ports.front().name;
}

}  // namespace hw
