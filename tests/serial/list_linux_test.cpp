// The Linux port listing over fake sysfs trees.
#include <gtest/gtest.h>

#include <functional>

#include "serial/sysfs.h"
#include "support/cases.h"
#include "support/fake_sysfs.h"

namespace {

using testsupport::FakeSysfs;

// One entry as "name usb vid:pid serial", the device root written as "/dev", and
// " latency N" where the latency timer is known.
std::string show(const serial::PortEntry& e, const std::string& devRoot) {
    std::string name = e.name;
    // The fake tree sits in a new temporary folder on each run, so its root has to be swapped for
    // a fixed one before the tables can match.
    if (name.starts_with(devRoot)) name = "/dev" + name.substr(devRoot.size());
    // A negative latency means unknown and prints nothing. The colon and the space after it are
    // always there, so a port without ids shows as "/dev/ttyS0 - : ".
    return name + (e.usb ? " usb " : " - ") + e.vid + ":" + e.pid + " " + e.serialNumber +
           (e.latencyMs >= 0 ? " latency " + std::to_string(e.latencyMs) : "");
}

struct ListingCase {
    const char* name;
    std::function<void(FakeSysfs&)> build;
    std::vector<std::string> want;
};

class SysfsListed : public testing::TestWithParam<ListingCase> {};

TEST_P(SysfsListed, WhatIsListedAndHow) {
    const ListingCase& c = GetParam();
    FakeSysfs sys;
    c.build(sys);
    auto got = serial::listPortsIn(sys.sys(), sys.dev());
    ASSERT_TRUE(got) << got.error().text;
    std::vector<std::string> shown;
    for (const auto& e : *got) shown.push_back(show(e, sys.dev()));
    // Comparing whole vectors checks the order of the ports as well as their content.
    EXPECT_EQ(shown, c.want);
}

const ListingCase kListings[] = {
    {"USB serial converter with its serial number",
     [](FakeSysfs& s) { s.addUsb("ttyUSB0", "0403", "6001", "A10K3XYZ"); },
     {"/dev/ttyUSB0 usb 0403:6001 A10K3XYZ"}},
    {"CDC ACM device without a serial number",
     [](FakeSysfs& s) { s.addUsb("ttyACM0", "2341", "0043", ""); },
     {"/dev/ttyACM0 usb 2341:0043 "}},
    {"port on the mainboard is not USB",
     [](FakeSysfs& s) { s.addOnboard("ttyS0", "4"); },
     {"/dev/ttyS0 - : "}},
    {"8250 placeholder without a UART is left out",
     [](FakeSysfs& s) { s.addOnboard("ttyS1", "0"); },
     {}},
    {"terminal without a device link is left out",
     [](FakeSysfs& s) {
         // addVirtual makes the class entry but no device link, and that missing link is what
         // keeps both out of the list.
         s.addVirtual("tty1");
         s.addVirtual("ptmx");
     },
     {}},
    {"FTDI adapters' latency timers; one unreadable, one on a port that is not USB",
     [](FakeSysfs& s) {
         s.addUsb("ttyUSB0", "0403", "6001", "A", "");
         s.addLatencyTimer("ttyUSB0", "16");
         s.addUsb("ttyUSB1", "0403", "6015", "B", "");
         s.addLatencyTimer("ttyUSB1", "1");
         s.addUsb("ttyUSB2", "0403", "6001", "C", "");
         // Text that is not a number leaves the latency unknown; the port is still listed and the
         // listing does not fail.
         s.addLatencyTimer("ttyUSB2", "sixteen");
         s.addOnboard("ttyS0", "4");
         // The file is there to be ignored: the wanted line for ttyS0 shows no latency.
         s.addLatencyTimer("ttyS0", "16");
     },
     {"/dev/ttyS0 - : ", "/dev/ttyUSB0 usb 0403:6001 A latency 16",
      "/dev/ttyUSB1 usb 0403:6015 B latency 1", "/dev/ttyUSB2 usb 0403:6001 C"}},
    {"numbers in names sort by value",
     [](FakeSysfs& s) {
         // Added out of order on purpose: compared as plain text, "ttyUSB10" would come before
         // "ttyUSB2".
         s.addUsb("ttyUSB10", "1a86", "7523", "");
         s.addOnboard("ttyS10", "4");
         s.addUsb("ttyUSB2", "067b", "2303", "X");
         s.addOnboard("ttyS2", "4");
         s.addVirtual("tty0");
     },
     {"/dev/ttyS2 - : ", "/dev/ttyS10 - : ", "/dev/ttyUSB2 usb 067b:2303 X",
      "/dev/ttyUSB10 usb 1a86:7523 "}},
};
INSTANTIATE_TEST_SUITE_P(, SysfsListed, testing::ValuesIn(kListings), testsupport::CaseName{});

TEST(SysfsListing, NoSysfsIsAListingError) {
    FakeSysfs sys;
    // This folder is never created. The listing must then fail with the path it was given, not
    // return an empty list that looks like a computer without ports.
    std::string missing = sys.sys() + "/nowhere";
    auto got = serial::listPortsIn(missing, sys.dev());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, "Error while enumerating serial ports: open " + missing +
                                    ": No such file or directory");
}

// Runs on the real system, whose ports are not known here, so an empty list passes and only
// success and the form of the names are checked.
TEST(SysfsListing, ThisComputersListingWorks) {
    auto got = serial::listPorts();
    ASSERT_TRUE(got) << got.error().text;
    for (const auto& e : *got) EXPECT_TRUE(e.name.starts_with("/dev/")) << e.name;
}

}  // namespace
