// Serial ports from sysfs. Every tty of /sys/class/tty whose directory has a `device`
// link is a port. It is a USB port when a USB device (a directory with idVendor and
// idProduct) is among the ancestors of the device's real path; vendor, product and
// serial number come from that directory. /dev is never scanned: the port's node is
// named after the tty (DEVNAME of its uevent where given).
//
// Legacy 8250 placeholders are left out: the kernel registers ttyS0..ttySn whether or
// not a UART is there, and reports an absent one with `type` 0 (PORT_UNKNOWN). That
// attribute exists only for serial-core ports, so USB ports never lose it.
//
// A USB adapter's latency timer comes from /sys/bus/usb-serial/devices/<tty>/latency_timer,
// where its driver has one (ftdi_sio).
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "base/format.h"
#include "base/syserr.h"
#include "serial/sysfs.h"

namespace serial {

namespace {

namespace fs = std::filesystem;

// First line of a small attribute file, without surrounding white space; empty when
// the file is missing or unreadable.
std::string readAttr(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    auto last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

// A small attribute file's text as the kernel wrote it, without the one line feed it
// ends with; empty when the file is missing or unreadable.
std::string readRaw(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.ends_with('\n')) text.pop_back();
    return text;
}

std::string devName(const fs::path& ttyDir, const std::string& fallback) {
    std::ifstream in(ttyDir / "uevent");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("DEVNAME=") && line.size() > 8) return line.substr(8);
    }
    return fallback;
}

bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Fills the USB fields from the nearest USB device above `device`, stopping at the
// sysfs root. The serial number is taken as the adapter gives it, only the line break
// after it removed: two adapters whose serial numbers differ only in spaces or control
// characters must not read alike. The USB device's directory is named after its
// socket (1-1.3).
void findUsbAncestor(fs::path device, const fs::path& root, PortEntry& e) {
    fs::path below;  // the USB interface, once the walk is above it
    for (; !device.empty() && device != root && device != device.parent_path();
         below = device, device = device.parent_path()) {
        if (isFile(device / "idVendor") && isFile(device / "idProduct")) {
            e.usb = true;
            e.vid = readAttr(device / "idVendor");
            e.pid = readAttr(device / "idProduct");
            e.serialNumber = readRaw(device / "serial");
            e.place = device.filename().string();
            // The second port of a two-port adapter (FT2232: interface 1.1) is a place
            // of its own.
            const std::string iface = below.filename().string();
            if (iface.starts_with(e.place + ":") && !iface.ends_with(".0")) e.place = iface;
            return;
        }
    }
}

// The latency timer of a USB serial adapter whose driver has one (ftdi_sio), in ms;
// -1 when sysfs does not tell it.
int latencyTimer(const fs::path& sysRoot, const std::string& tty) {
    std::string v = readAttr(sysRoot / "bus" / "usb-serial" / "devices" / tty / "latency_timer");
    int ms = -1;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
    if (v.empty() || ec != std::errc{} || p != v.data() + v.size() || ms < 0) return -1;
    return ms;
}

// ttyS2 before ttyS10: runs of digits compare by value.
bool naturalLess(std::string_view a, std::string_view b) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t i2 = i, j2 = j;
            while (i2 < a.size() && digit(a[i2])) ++i2;
            while (j2 < b.size() && digit(b[j2])) ++j2;
            auto na = a.substr(i, i2 - i), nb = b.substr(j, j2 - j);
            while (na.size() > 1 && na[0] == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb[0] == '0') nb.remove_prefix(1);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = i2;
            j = j2;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

tu::Error listingError(const tu::Error& cause) {
    return tu::Error{tu::fmt("Error while enumerating serial ports: %v", cause)};
}

}  // namespace

Result<std::vector<PortEntry>> listPortsIn(const std::string& sysRoot, const std::string& devRoot) {
    const fs::path classDir = fs::path(sysRoot) / "class" / "tty";
    std::error_code ec;
    fs::path root = fs::canonical(sysRoot, ec);
    if (ec) return tu::fail(listingError(tu::sysError(ec.value(), "open", sysRoot)));

    std::vector<std::string> names;
    fs::directory_iterator it(classDir, ec);
    if (ec) return tu::fail(listingError(tu::sysError(ec.value(), "open", classDir.string())));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) return tu::fail(listingError(tu::sysError(ec.value(), "read", classDir.string())));
    std::sort(names.begin(), names.end(), naturalLess);

    std::vector<PortEntry> ports;
    for (const auto& name : names) {
        const fs::path tty = classDir / name;
        fs::path device = fs::canonical(tty / "device", ec);
        if (ec) continue;  // no device behind it: a virtual terminal, pty, console
        PortEntry e;
        e.name = devRoot + "/" + devName(tty, name);
        findUsbAncestor(device, root, e);
        if (!e.usb && readAttr(tty / "type") == "0") continue;
        if (e.usb) e.latencyMs = latencyTimer(fs::path(sysRoot), name);
        ports.push_back(std::move(e));
    }
    return ports;
}

const char* const kExamplePort = "/dev/ttyUSB0";

Result<std::vector<PortEntry>> listPorts() {
    return listPortsIn("/sys", "/dev");
}

}  // namespace serial
