// A small sysfs tree and /dev beside it, shaped like the kernel's, for the port
// listing: /sys/class/tty/<name> links into /sys/devices, `device` links up from there.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "support/pty.h"

namespace testsupport {

class FakeSysfs {
  public:
    FakeSysfs() : base_(tempDir()) {
        std::filesystem::create_directories(base_ / "sys/class/tty");
        std::filesystem::create_directories(base_ / "dev");
    }
    std::string sys() const { return (base_ / "sys").string(); }
    std::string dev() const { return (base_ / "dev").string(); }

    // A USB serial converter (ttyUSB: port device under the interface) or a CDC ACM
    // device (ttyACM: the interface itself is the tty's device). An empty serial
    // number leaves the attribute out. `node`: where /dev/<name> points, if anywhere.
    // `place`: the USB socket (its device's name, "1-1.3", or with the interface of a
    // port after the first, "1-1.3:1.1"); by default a socket of its own.
    void addUsb(const std::string& name, const std::string& vid, const std::string& pid,
                const std::string& serial, const std::string& node = {}, std::string place = {}) {
        static int bus = 0;
        if (place.empty()) place = "1-" + std::to_string(++bus);
        // "1-2:1.1": the second interface (port) of the USB device 1-2.
        const std::string usbName = place.substr(0, place.find(':'));
        std::string usbDev = "devices/pci0000:00/0000:00:14.0/usb1/" + usbName;
        write(usbDev + "/idVendor", vid + "\n");
        write(usbDev + "/idProduct", pid + "\n");
        if (!serial.empty()) write(usbDev + "/serial", serial + "\n");
        std::string iface =
            usbDev + "/" + (place.find(':') == std::string::npos ? place + ":1.0" : place);
        std::string device = name.starts_with("ttyACM") ? iface : iface + "/" + name;
        addTty(device + "/tty/" + name,
               "../../../" + std::filesystem::path(device).filename().string());
        if (!node.empty()) link(node, "dev/" + name);
    }

    // The latency timer the adapter's driver shows for tty `name`, as ftdi_sio does.
    void addLatencyTimer(const std::string& name, const std::string& ms) {
        write("bus/usb-serial/devices/" + name + "/latency_timer", ms + "\n");
    }

    // A port on the mainboard; `type` is the UART type serial-core reports ("0": none).
    void addOnboard(const std::string& name, const std::string& type) {
        std::string device = "devices/platform/serial8250/serial8250:0/serial8250:0." + name;
        addTty(device + "/tty/" + name, "../../../serial8250:0." + name);
        write(device + "/tty/" + name + "/type", type + "\n");
    }

    // A terminal with no device behind it (virtual console, pty master).
    void addVirtual(const std::string& name) { addTty("devices/virtual/tty/" + name, {}); }

  private:
    void write(const std::string& rel, const std::string& text) {
        auto p = base_ / "sys" / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p) << text;
    }
    void link(const std::string& target, const std::string& rel) {
        std::filesystem::create_symlink(target, base_ / rel);
    }
    // The tty's own directory under devices/, its class link, and its device link.
    void addTty(const std::string& ttyDir, const std::string& deviceLink) {
        auto dir = base_ / "sys" / ttyDir;
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "dev") << "188:0\n";
        if (!deviceLink.empty())
            std::filesystem::create_directory_symlink(deviceLink, dir / "device");
        auto name = dir.filename();
        std::filesystem::create_directory_symlink("../../" + ttyDir,
                                                  base_ / "sys/class/tty" / name);
    }

    std::filesystem::path base_;
};

}  // namespace testsupport
