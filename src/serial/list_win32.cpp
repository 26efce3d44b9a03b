#include <windows.h>
// setupapi.h needs the types of windows.h first; initguid.h makes devpkey.h define its
// keys here.
#include <cfgmgr32.h>
#include <devpkey.h>
#include <initguid.h>
#include <setupapi.h>

#include <string>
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

// DEVPKEY_Device_LocationPaths, which devpkey.h declares without a definition to link.
const DEVPROPKEY kLocationPaths = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 37};

// The instance ID of a device node, "" where it cannot be read.
std::string nodeId(DEVINST node) {
    wchar_t buf[MAX_DEVICE_ID_LEN + 1];
    if (CM_Get_Device_IDW(node, buf, MAX_DEVICE_ID_LEN + 1, 0) != CR_SUCCESS) return {};
    buf[MAX_DEVICE_ID_LEN] = L'\0';
    return tu::toUtf8(buf);
}

// Where the USB device `node` is plugged in, from the first of its location paths
// (PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3)): the controller and the ports from
// its root hub down, as Linux writes them ("PCI1400-1.3"); "" where the system does not
// tell it.
std::string usbPlace(DEVINST node) {
    DEVPROPTYPE type = 0;
    wchar_t buf[1024] = {};
    ULONG size = sizeof buf - sizeof(wchar_t);
    if (CM_Get_DevNode_PropertyW(node, &kLocationPaths, &type, reinterpret_cast<PBYTE>(buf), &size,
                                 0) != CR_SUCCESS ||
        type != DEVPROP_TYPE_STRING_LIST)
        return {};
    const std::string path = tu::toUtf8(buf);  // the first string of the list
    const size_t root = path.find("#USBROOT(");
    if (root == std::string::npos) return {};
    std::string controller;
    if (const size_t pci = path.rfind("PCI(", root); pci != std::string::npos)
        controller = "PCI" + path.substr(pci + 4, path.find(')', pci) - pci - 4);
    std::string ports;
    for (size_t at = path.find("#USB(", root); at != std::string::npos;
         at = path.find("#USB(", at + 1)) {
        const size_t end = path.find(')', at);
        if (end == std::string::npos) break;
        if (!ports.empty()) ports += '.';
        ports += path.substr(at + 5, end - at - 5);
    }
    if (ports.empty()) return {};
    return (controller.empty() ? std::string("USB") : controller) + "-" + ports;
}

// What the adapter's USB device tells of it: the port's own node where it is the USB
// device (USB\VID_xxxx&PID_xxxx\serial), else its parent (the USB device under the FTDI
// driver's bus, or the composite device above an interface's &MI_xx). Its serial number
// is the adapter's own, as Linux reads it; the port's ID is kept where the parent is no
// USB device (Wine's devices have none).
void fromUsbDevice(DEVINST dev, const std::string& id, PortEntry& e) {
    DEVINST node = dev;
    const bool own = id.starts_with("USB\\") && id.find("&MI_") == std::string::npos;
    if (!own) {
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, dev, 0) != CR_SUCCESS) return;
        node = parent;
    }
    const std::string usbId = own ? id : nodeId(node);
    if (!usbId.starts_with("USB\\")) return;
    const UsbIdentity usb = parseInstanceId(usbId);
    if (!usb.usb) return;
    if (!usb.serialNumber.empty()) e.serialNumber = usb.serialNumber;
    e.place = usbPlace(node);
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
        const std::string instance = tu::toUtf8(id.data());
        UsbIdentity usb = parseInstanceId(instance);
        PortEntry e;
        e.name = tu::toUtf8(name);
        e.usb = usb.usb;
        e.vid = std::move(usb.vid);
        e.pid = std::move(usb.pid);
        e.serialNumber = std::move(usb.serialNumber);
        if (e.usb) {
            e.latencyMs = latencyMs;
            fromUsbDevice(dev.DevInst, instance, e);
        }
        ports.push_back(std::move(e));
    }
    return ports;
}

// Windows has no sysfs.
Result<std::vector<PortEntry>> listPortsIn(const std::string&, const std::string&) {
    return tu::fail("--sysfs-root and --dev-root work only on Linux");
}

}  // namespace serial
