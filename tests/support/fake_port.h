// An in-memory port connection: the test scripts what the device sends and sees
// what the code under test wrote, write by write.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "serial/port.h"

namespace testsupport {

// A USB serial port as a listing gives it: `name`, its adapter's serial number `serial`.
inline serial::PortEntry usbPort(const std::string& name, const std::string& serial) {
    serial::PortEntry e;
    e.name = name;
    e.usb = true;
    e.serialNumber = serial;
    return e;
}
// A listing of that one port, as a port choice's lister gives it.
inline tu::Result<std::vector<serial::PortEntry>> usbListing(const std::string& name,
                                                             const std::string& serial) {
    return std::vector<serial::PortEntry>{usbPort(name, serial)};
}

class FakePort : public serial::Port {
  public:
    // `incoming` is what the device will have sent; once it is used up, reads return
    // nothing (silence), or `readError` if set.
    explicit FakePort(std::string incoming = {}) : in_(incoming.begin(), incoming.end()) {}

    const std::string& name() const override { return portName; }

    tu::Result<size_t> write(std::span<const std::uint8_t> data) override {
        if (!writeError.empty()) return tu::fail(writeError);
        if (data.size() > writeTakes) data = data.first(writeTakes);
        writes.emplace_back(reinterpret_cast<const char*>(data.data()), data.size());
        if (onWrite) {
            std::string reply = onWrite(writes.back());
            in_.insert(in_.end(), reply.begin(), reply.end());
        }
        return data.size();
    }
    // `text` becomes readable `after` this port was made, as from a device that answers late.
    void sendAfter(std::chrono::milliseconds after, std::string text) {
        later_.push_back({made_ + after, std::move(text)});
    }

    tu::Result<size_t> read(std::span<std::uint8_t> buf) override {
        arrive();
        if (in_.empty()) {
            if (!readError.empty())
                return tu::fail(
                    tu::Error{.text = readError,
                              .kind = gone ? tu::Error::Kind::portGone : tu::Error::Kind::other});
            return size_t{0};
        }
        size_t n = 0;
        while (n < buf.size() && !in_.empty()) {
            buf[n++] = static_cast<std::uint8_t>(in_.front());
            in_.pop_front();
        }
        return n;
    }
    // Answers at once, as read does: the fake has no read wait to shorten.
    tu::Result<size_t> readWithin(std::span<std::uint8_t> buf, std::chrono::nanoseconds) override {
        return read(buf);
    }
    // Drops what has arrived so far; what is still to come (sendAfter) stays.
    tu::Result<size_t> discardInput() override {
        ++discards;
        arrive();
        size_t n = in_.size();
        in_.clear();
        return n;
    }
    tu::Result<void> close() override {
        ++closes;
        if (onClose) onClose(*this);
        return {};
    }

    std::string written() const {
        std::string all;
        for (const auto& w : writes) all += w;
        return all;
    }
    // Bytes the device has sent or will send that nothing has read yet.
    size_t pending() const {
        size_t n = in_.size();
        for (const auto& l : later_) n += l.second.size();
        return n;
    }

    std::vector<std::string> writes;
    std::function<std::string(const std::string&)> onWrite;  // replies per write
    std::function<void(const FakePort&)> onClose;            // sees what was left unread
    std::string readError;
    bool gone = false;             // readError says the port is gone (tu::Error::portGone)
    std::string writeError;        // when set, every write fails with it and sends nothing
    size_t writeTakes = SIZE_MAX;  // a write hands over at most this many bytes
    std::string portName = "fake";
    int closes = 0;
    int discards = 0;

  private:
    // What sendAfter has made due joins what has arrived.
    void arrive() {
        while (!later_.empty() && later_.front().first <= std::chrono::steady_clock::now()) {
            in_.insert(in_.end(), later_.front().second.begin(), later_.front().second.end());
            later_.pop_front();
        }
    }

    std::deque<char> in_;
    std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> later_;
};

}  // namespace testsupport
