// A small serial-port library: open a named port with explicit line settings, read,
// write, close, and list the ports the system has. One backend file per OS.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace serial {

using tu::Result;

enum class Parity { None, Odd, Even };
enum class Flow { None, RtsCts, XonXoff };

// The line settings a port is opened with. Nothing is assumed: a record starts zeroed
// and the caller sets every value its device needs (hw::lineSettings for ours).
struct Settings {
    unsigned baud = 0;
    unsigned dataBits = 0;
    unsigned stopBits = 0;
    Parity parity = Parity::None;
    Flow flow = Flow::None;
    bool dtr = false;          // true: raised at open and kept raised; false: lowered
    bool rts = false;          // the same for RTS
    unsigned interCharMs = 0;  // inter-character timeout; bounds the read wait
    unsigned minRead = 0;      // minimum read size
};

// One open serial port, owned by the operation that opened it. The destructor closes
// a port that is still open, so an owner calls close() only to close it earlier.
class Port {
  public:
    virtual ~Port() = default;
    // The name it was opened by, as its error texts name it ("read <name>: ...").
    virtual const std::string& name() const = 0;
    // Blocks until the bytes are handed over. A write that cannot hand over all of them
    // is an error naming the port.
    virtual Result<size_t> write(std::span<const std::uint8_t> data) = 0;
    // Returns the bytes that have arrived (at most buf.size()), waiting at most the
    // read wait for the first one; 0 bytes and no error when nothing came in time.
    virtual Result<size_t> read(std::span<std::uint8_t> buf) = 0;
    // The same, waiting at most `wait` (rounded up to a millisecond) for the first byte
    // instead of the read wait: for a caller that only needs to know whether the line
    // is quiet, and must not pay a whole read wait to learn it.
    virtual Result<size_t> readWithin(std::span<std::uint8_t> buf,
                                      std::chrono::nanoseconds wait) = 0;
    // Drops every byte that has arrived and not been read yet, without waiting; returns
    // how many the system held (bytes that arrive meanwhile may go unnoticed).
    virtual Result<size_t> discardInput() = 0;
    virtual Result<void> close() = 0;
};

// On Linux opening a port also asks its driver for low-latency mode, where it has one.
Result<std::unique_ptr<Port>> open(const std::string& name, const Settings& settings);

struct PortEntry {
    std::string name;
    bool usb = false;
    // Of USB devices, where known. The serial number is the adapter's text as it
    // gives it, spaces and control characters included (only the line break that
    // sysfs ends it with is not its own).
    std::string vid, pid, serialNumber;
    // Where the adapter is plugged in: the USB socket's path from the root hub as Linux
    // names the USB device ("1-1.3": bus 1, port 1 of the root hub, port 3 of the hub
    // there), "" where the listing does not tell it.
    std::string place{};
    // A USB adapter's latency timer in milliseconds, where its driver tells it (FTDI's
    // latency_timer in sysfs); -1 where not known. The adapter holds the device's
    // bytes up to this long before it hands them on.
    int latencyMs = -1;
};

// The serial ports of this computer, in the system's order.
Result<std::vector<PortEntry>> listPorts();

// A port's name as this system names its serial ports, for the usage: "/dev/ttyUSB0",
// or "COM3" on Windows.
extern const char* const kExamplePort;

}  // namespace serial
