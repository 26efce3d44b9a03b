// What names a device in the history: adapters laid out as the kernel shows them (a fake
// sysfs tree), listed, named, and their identity kept as a backup keeps it, run after
// run.

#include "records/deviceid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "records/history.h"
#include "serial/sysfs.h"
#include "serial/usbid.h"
#include "support/cases.h"
#include "support/fake_sysfs.h"
#include "support/files.h"

namespace progs {
namespace {

struct Adapter {
    std::string serial;
    std::string place;  // its USB socket
    std::string vid = "0403", pid = "6001";
};

// The adapters plugged in for one run, and the name each gets ("" for the notice where
// none is said).
struct Plugged {
    std::vector<Adapter> plugged;
    std::vector<std::string> names;
    std::vector<std::string> notices{};
};

struct NamingCase {
    std::string name;
    std::vector<Plugged> runs;
};

class DeviceNaming : public testing::TestWithParam<NamingCase> {};

// Each run lists the adapters, names each on computer pc1 and keeps its identity in its
// folder, as a backup does.
TEST_P(DeviceNaming, FolderOfEachAdapter) {
    const NamingCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string history = dir.file("history");
    for (size_t r = 0; r < c.runs.size(); ++r) {
        SCOPED_TRACE("run " + std::to_string(r + 1));
        const Plugged& run = c.runs[r];
        testsupport::FakeSysfs sys;
        for (size_t i = 0; i < run.plugged.size(); ++i) {
            const Adapter& a = run.plugged[i];
            sys.addUsb("ttyUSB" + std::to_string(i), a.vid, a.pid, a.serial, {}, a.place);
        }
        auto ports = serial::listPortsIn(sys.sys(), sys.dev());
        ASSERT_TRUE(ports) << ports.error().text;
        ASSERT_EQ(ports->size(), run.plugged.size());
        std::vector<std::string> names, notices;
        for (const auto& p : *ports) {
            NamedDevice d = nameDevice(p.name, *ports, "pc1", history);
            names.push_back(d.name);
            notices.push_back(d.notice);
            auto folder = deviceFolder(history, d.name);
            ASSERT_TRUE(folder) << folder.error().text;
            ASSERT_TRUE(d.identity);
            ASSERT_TRUE(keepIdentity(*folder, *d.identity));
            EXPECT_EQ(readIdentity(*folder).has_value(), true);
        }
        EXPECT_EQ(names, run.names);
        std::vector<std::string> wantNotices = run.notices;
        wantNotices.resize(names.size());
        EXPECT_EQ(notices, wantNotices);
        std::vector<std::string> distinct = names;
        std::sort(distinct.begin(), distinct.end());
        EXPECT_EQ(std::adjacent_find(distinct.begin(), distinct.end()), distinct.end())
            << "two adapters plugged in at once share a folder";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, DeviceNaming,
    testing::Values(
        NamingCase{"unique serial number", {{{{"FT4XK2ZQ", "1-1.2"}}, {"FT4XK2ZQ"}}}},
        // Counterfeit FT232R chips all report A50285BI.
        NamingCase{"a serial number cloned chips share, twice",
                   {{{{"A50285BI", "1-1.2"}, {"A50285BI", "1-1.3"}},
                     {"A50285BI@pc1-1-1.2", "A50285BI@pc1-1-1.3"}}}},
        NamingCase{"CP210x's factory serial number", {{{{"0001", "2-1"}}, {"0001@pc1-2-1"}}}},
        NamingCase{
            "two adapters of one serial number at once",
            {{{{"TU0005", "1-2"}, {"TU0005", "1-3"}}, {"TU0005@pc1-1-2", "TU0005@pc1-1-3"}}}},
        // Sysfs keeps the space and the carriage return; each names a folder of its
        // own, by its place, and so does the plain one beside them.
        NamingCase{"serial numbers alike but for a space or a control character",
                   {{{{"TU0001", "1-2"}, {"TU0001 ", "1-3"}, {"TU0001\r", "1-4"}},
                     {"TU0001@pc1-1-2",
                      "TU0001_+"
                      "e7f8043d96f20fe4"
                      "@pc1-1-3",
                      "TU0001_+"
                      "11f96a9c3d5c9a51"
                      "@pc1-1-4"}}}},
        // An FT2232: one USB device, one serial number, two ports.
        NamingCase{"the two ports of one adapter",
                   {{{{"FT5X9Z1Q", "1-2", "0403", "6010"}, {"FT5X9Z1Q", "1-2:1.1", "0403", "6010"}},
                     {"FT5X9Z1Q@pc1-1-2", "FT5X9Z1Q@pc1-1-2_1.1"}}}},
        NamingCase{"no serial number", {{{{"", "1-5"}}, {"@pc1-1-5"}}}},
        NamingCase{"only spaces",
                   {{{{"  ", "1-5"}},
                     {"__+"
                      "6c179f21e6f62b62"
                      "@pc1-1-5"}}}},
        NamingCase{
            "a unique serial number on two sockets in turn",
            {{{{"FT4XK2ZQ", "1-1.2"}}, {"FT4XK2ZQ"}}, {{{"FT4XK2ZQ", "1-1.4"}}, {"FT4XK2ZQ"}}}},
        NamingCase{"a shared serial number's adapter moved to another socket",
                   {{{{"A50285BI", "1-1.2"}}, {"A50285BI@pc1-1-1.2"}},
                    {{{"A50285BI", "1-1.4"}}, {"A50285BI@pc1-1-1.4"}}}},
        // The folder of the serial number stays the first adapter's.
        NamingCase{"a second adapter of a serial number the history knows",
                   {{{{"TU0007", "1-2"}}, {"TU0007"}},
                    {{{"TU0007", "1-2"}, {"TU0007", "1-3"}},
                     {"TU0007", "TU0007@pc1-1-3"},
                     {"",
                      "Another adapter already uses the serial TU0007 (on pc1, USB 1-2); "
                      "this one is kept as TU0007@pc1-1-3"}},
                    {{{"TU0007", "1-3"}}, {"TU0007"}}}},
        NamingCase{"another chip with the serial number of a folder",
                   {{{{"FT4XK2ZQ", "1-2"}}, {"FT4XK2ZQ"}},
                    {{{"FT4XK2ZQ", "1-2", "10c4", "ea60"}},
                     {"FT4XK2ZQ@pc1-1-2"},
                     {"Another adapter already uses the serial FT4XK2ZQ (on pc1, USB 1-2); this "
                      "one is kept as FT4XK2ZQ@pc1-1-2"}}}}),
    testsupport::CaseName());

// One FTDI adapter as Linux lists it (sysfs) and as Windows does (the FTDI driver's
// instance ID, or its USB device's): one name, and a folder Windows named with the
// port's letter before serves it on both.
TEST(DeviceNaming, OneAdapterOneNameOnBothSystems) {
    testsupport::FakeSysfs sys;
    sys.addUsb("ttyUSB0", "0403", "6001", "FT4XK2ZQ", {}, "1-1.2");
    auto onLinux = serial::listPortsIn(sys.sys(), sys.dev());
    ASSERT_TRUE(onLinux && onLinux->size() == 1);
    std::vector<serial::PortEntry> windows;
    for (const char* id :
         {R"(FTDIBUS\VID_0403+PID_6001+FT4XK2ZQA\0000)", R"(USB\VID_0403&PID_6001\FT4XK2ZQ)"}) {
        const serial::UsbIdentity usb = serial::parseInstanceId(id);
        windows.push_back({.name = "COM7",
                           .usb = usb.usb,
                           .vid = usb.vid,
                           .pid = usb.pid,
                           .serialNumber = usb.serialNumber});
    }
    testsupport::TempDir dir;
    const std::string history = dir.file("history");
    for (const std::string& folder : {std::string(), std::string("FT4XK2ZQA")}) {
        SCOPED_TRACE(folder.empty() ? "a new history" : "a folder named the Windows way");
        if (!folder.empty()) std::filesystem::create_directories(dir.path() / "history" / folder);
        const std::string want = folder.empty() ? "FT4XK2ZQ" : folder;
        EXPECT_EQ(nameDevice(onLinux->front().name, *onLinux, "pc1", history).name, want);
        for (const auto& w : windows) {
            EXPECT_EQ(nameDevice("COM7", std::vector<serial::PortEntry>{w}, "PC1", history).name,
                      want);
        }
        // Not an FTDI adapter: its serial number's own folder.
        serial::PortEntry other = onLinux->front();
        other.vid = "10c4";
        EXPECT_EQ(nameDevice(other.name, std::vector{other}, "pc1", history).name, "FT4XK2ZQ");
    }
}

}  // namespace
}  // namespace progs
