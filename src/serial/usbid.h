// What a Windows device instance ID tells about a serial port: whether it sits on a
// USB adapter, and the adapter's vendor ID, product ID and serial number. Plain string
// logic, kept apart from the SetupDi listing so that it runs and is tested everywhere.
#pragma once

#include <string>
#include <string_view>

namespace serial {

struct UsbIdentity {
    bool usb = false;
    std::string vid, pid, serialNumber;  // empty where the ID does not carry them
};

// `id` is the instance ID as UTF-8, e.g. USB\VID_0403&PID_6001\A50285BI or
// FTDIBUS\VID_0403+PID_6001+A50285BIA\0000. The USB flag is set for an ID that begins
// with "USB" and contains VID_xxxx&PID_xxxx, or begins with "FTDIBUS" and contains
// VID_xxxx+PID_xxxx (x: any character); everything is compared case-sensitively. The
// FTDI driver's ID carries the USB serial number with the port's letter after it
// (A50285BIA for the first port of A50285BI): the serial number is given without it.
UsbIdentity parseInstanceId(std::string_view id);

}  // namespace serial
