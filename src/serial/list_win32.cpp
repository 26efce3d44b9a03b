#include <windows.h>
// setupapi.h needs the types of windows.h first.
#include <setupapi.h>

#include <vector>

#include "base/syserr.h"
#include "base/utf.h"
#include "serial/port.h"
#include "serial/sysfs.h"
#include "serial/usbid.h"

namespace serial {

namespace {

std::unexpected<tu::Error> listingError(DWORD code) {
    return tu::fail("Error while enumerating serial ports: " +
                    tu::sysMessage(static_cast<long>(code)));
}

class DevInfoList {
  public:
    explicit DevInfoList(HDEVINFO h) : h_(h) {}
    ~DevInfoList() { SetupDiDestroyDeviceInfoList(h_); }
    DevInfoList(const DevInfoList&) = delete;
    DevInfoList& operator=(const DevInfoList&) = delete;
    HDEVINFO get() const { return h_; }

  private:
    HDEVINFO h_;
};

// The "PortName" value of the device's hardware key (its Device Parameters), or nothing
// when the key or the value cannot be read as text of at most 1024 UTF-16 units; and its
// "LatencyTimer" DWORD in `latencyMs`, which FTDI's driver keeps there (left as it is
// when there is none).
bool readPortName(HDEVINFO set, SP_DEVINFO_DATA& dev, std::wstring& out, int& latencyMs) {
    HKEY key = SetupDiOpenDevRegKey(set, &dev, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return false;
    wchar_t buf[1024];
    DWORD type = 0;
    DWORD size = sizeof buf;
    LONG rc =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    DWORD latency = 0;
    DWORD latencyType = 0;
    DWORD latencySize = sizeof latency;
    if (RegQueryValueExW(key, L"LatencyTimer", nullptr, &latencyType,
                         reinterpret_cast<BYTE*>(&latency), &latencySize) == ERROR_SUCCESS &&
        latencyType == REG_DWORD && latency <= 255) {
        latencyMs = static_cast<int>(latency);
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // The stored text need not end in NUL; it ends at the first NUL if it has one.
    size_t units = size / sizeof(wchar_t);
    size_t len = 0;
    while (len < units && buf[len] != L'\0') ++len;
    out.assign(buf, len);
    return true;
}

}  // namespace

const char* const kExamplePort = "COM3";

Result<std::vector<PortEntry>> listPorts() {
    GUID guids[16];
    DWORD count = 0;
    if (!SetupDiClassGuidsFromNameW(L"Ports", guids, 16, &count))
        return listingError(GetLastError());
    std::vector<PortEntry> ports;
    if (count == 0) return ports;  // no such class on this system: no ports

    HDEVINFO h = SetupDiGetClassDevsW(&guids[0], nullptr, nullptr, DIGCF_PRESENT);
    if (h == INVALID_HANDLE_VALUE) return listingError(GetLastError());
    DevInfoList set(h);

    for (DWORD i = 0;; ++i) {
        SP_DEVINFO_DATA dev{};
        dev.cbSize = sizeof dev;
        if (!SetupDiEnumDeviceInfo(set.get(), i, &dev)) {
            DWORD err = GetLastError();
            if (err == ERROR_NO_MORE_ITEMS) break;
            return listingError(err);
        }
        std::wstring name;
        int latencyMs = -1;
        if (!readPortName(set.get(), dev, name, latencyMs)) continue;
        // Printer ports and other members of the class are not serial ports.
        if (name.size() < 3 || name.compare(0, 3, L"COM") != 0) continue;

        std::vector<wchar_t> id(256);  // device IDs have at most 200 characters
        DWORD needed = 0;
        if (!SetupDiGetDeviceInstanceIdW(set.get(), &dev, id.data(), static_cast<DWORD>(id.size()),
                                         &needed)) {
            DWORD err = GetLastError();
            if (err != ERROR_INSUFFICIENT_BUFFER || needed == 0) return listingError(err);
            id.resize(needed);
            if (!SetupDiGetDeviceInstanceIdW(set.get(), &dev, id.data(),
                                             static_cast<DWORD>(id.size()), nullptr)) {
                return listingError(GetLastError());
            }
        }
        UsbIdentity usb = parseInstanceId(tu::toUtf8(id.data()));
        PortEntry e;
        e.name = tu::toUtf8(name);
        e.usb = usb.usb;
        e.vid = std::move(usb.vid);
        e.pid = std::move(usb.pid);
        e.serialNumber = std::move(usb.serialNumber);
        if (e.usb) e.latencyMs = latencyMs;
        ports.push_back(std::move(e));
    }
    return ports;
}

// Windows has no sysfs.
Result<std::vector<PortEntry>> listPortsIn(const std::string&, const std::string&) {
    return tu::fail("--sysfs-root and --dev-root work only on Linux");
}

}  // namespace serial
