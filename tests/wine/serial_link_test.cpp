// The serial line link on Windows through real COM ports: run under Wine by
// serial_link.sh, which maps each port named below to a talven-sim terminal.
//   TU_COM_DEVICE   a device with sample programs that logs what it receives
//   TU_COM_CRLF     a device that ends its lines with CR LF
//   TU_COM_SILENT   a device that never answers, and logs what it receives
//   TU_COM_HANGUP   a device that goes away after its first reply line
//   TU_COM_STALLED  a terminal nobody reads, which takes no more once it is full
//   TU_LOG_DEVICE, TU_LOG_SILENT   the two logs, as Windows paths
//   TU_COM_HELD, TU_HELD_READY, TU_HELD_DONE   a port to keep open while the script
//       looks at its terminal settings from the Linux side, and the two files that
//       say "it is open" and "you may close it"
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/syserr.h"
#include "hw/hw.h"
#include "support/files.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::secondsSince;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The simulator's log: every byte it received so far.
std::string logOf(const char* var) {
    return testsupport::readFile(env(var));
}

class ComPorts : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* v : {"TU_COM_DEVICE", "TU_COM_CRLF", "TU_COM_SILENT", "TU_COM_HANGUP",
                              "TU_LOG_DEVICE", "TU_LOG_SILENT"}) {
            ASSERT_FALSE(env(v).empty()) << v << " is not set: run this through serial_link.sh";
        }
    }
    std::string device = env("TU_COM_DEVICE");
    std::string crlf = env("TU_COM_CRLF");
    std::string silent = env("TU_COM_SILENT");
    std::string hangup = env("TU_COM_HANGUP");
};

// The script checks that the open applied the line settings whatever the terminal
// held before (it gives the terminal other ones first).
TEST(HeldPort, OpenWhileTheScriptLooks) {
    std::string name = env("TU_COM_HELD"), ready = env("TU_HELD_READY"), done = env("TU_HELD_DONE");
    ASSERT_FALSE(name.empty() || ready.empty() || done.empty()) << "run through serial_link.sh";
    auto port = hw::ttyPortOpen(name);
    ASSERT_TRUE(port) << port.error().text;
    testsupport::writeFile(ready, "open\n");
    auto t0 = Clock::now();
    while (!testsupport::fileExists(done) && secondsSince(t0) < 30)
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(testsupport::fileExists(done)) << "the script never looked";
}

TEST_F(ComPorts, IdentificationExchange) {
    struct Case {
        std::string name;
    } cases[] = {
        {device},
        {R"(\\.\)" + device},  // the device namespace already in front: the same port
        {crlf},                // a carriage return before the line feed does not matter
    };
    for (const auto& c : cases) {
        auto port = hw::ttyPortOpen(c.name);
        ASSERT_TRUE(port) << c.name << ": " << port.error().text;
        hw::writeLine(**port, "HELLO");
        hw::Line l = hw::portReadln(**port, hw::kLineDeadline);
        EXPECT_TRUE(l.ok()) << c.name << ": " << (l.error ? l.error->text : "");
        EXPECT_EQ(l.text, "TALVEN UNIT") << c.name;
        EXPECT_TRUE((*port)->close()) << c.name;
    }
}

TEST_F(ComPorts, ListingLinesAndWhatStaysInThePort) {
    auto port = hw::ttyPortOpen(device);
    ASSERT_TRUE(port) << port.error().text;
    hw::writeLine(**port, "P");
    std::vector<std::string> lines;
    for (;;) {
        hw::Line l = hw::portReadln(**port, hw::kLineDeadline);
        ASSERT_TRUE(l.ok()) << l.error->text << " after " << lines.size() << " lines";
        if (l.text == "+OK") break;
        lines.push_back(l.text);
    }
    EXPECT_GE(lines.size(), 3u);
    // Nothing after +OK was consumed or is left: the next request gets its own reply.
    hw::writeLine(**port, "HELLO");
    EXPECT_EQ(hw::portReadln(**port, hw::kLineDeadline).text, "TALVEN UNIT");
}

// What has arrived and not been read is dropped before a transfer's first request
// (hw::settleLine): the port says how much it held, and the next reply is the next
// request's own.
TEST_F(ComPorts, DiscardInputDropsWhatArrived) {
    auto port = hw::ttyPortOpen(device);
    ASSERT_TRUE(port) << port.error().text;
    ASSERT_TRUE(hw::writeLine(**port, "HELLO"));
    std::this_thread::sleep_for(300ms);
    auto dropped = (*port)->discardInput();
    ASSERT_TRUE(dropped) << dropped.error().text;
    EXPECT_EQ(*dropped, std::string("TALVEN UNIT\n").size());
    std::uint8_t b;
    auto n = (*port)->read({&b, 1});
    ASSERT_TRUE(n) << n.error().text;
    EXPECT_EQ(*n, 0u);
    ASSERT_TRUE(hw::writeLine(**port, "HELLO"));
    EXPECT_EQ(hw::portReadln(**port, hw::kLineDeadline).text, "TALVEN UNIT");
}

TEST_F(ComPorts, OpenSendsNothingAndALineIsOneWrite) {
    size_t before = logOf("TU_LOG_SILENT").size();
    {
        auto port = hw::ttyPortOpen(silent);
        ASSERT_TRUE(port) << port.error().text;
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(logOf("TU_LOG_SILENT").size(), before) << "the open sent something";
        hw::writeLine(**port, "HELLO");
        std::this_thread::sleep_for(300ms);
        (void)(*port)->close();
    }
    EXPECT_EQ(logOf("TU_LOG_SILENT").substr(before), "HELLO\n");
}

TEST_F(ComPorts, SilenceNeverBlocksARead) {
    auto port = hw::ttyPortOpen(silent);
    ASSERT_TRUE(port) << port.error().text;

    // A single read with nothing there: zero bytes and no error, after a short wait
    // (Wine ignores the driver time-outs; the port's own bound ends the read).
    for (int i = 0; i < 3; ++i) {
        std::uint8_t b;
        auto t0 = Clock::now();
        auto n = (*port)->read({&b, 1});
        double took = secondsSince(t0);
        ASSERT_TRUE(n) << n.error().text;
        EXPECT_EQ(*n, 0u);
        EXPECT_LT(took, 0.5);
    }

    hw::writeLine(**port, "HELLO");
    auto t0 = Clock::now();
    hw::Line l = hw::portReadln(**port, hw::kLineDeadline);
    double took = secondsSince(t0);
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.error->text, "Read line timeout");
    EXPECT_EQ(l.text, "");
    EXPECT_GE(took, 0.95);
    EXPECT_LT(took, 1.6);
}

bool underWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST_F(ComPorts, PortHeldElsewhereDoesNotOpen) {
    if (underWine()) {
        // Wine ignores the share mode on serial devices: any number of handles,
        // from any process, open the same port.
        GTEST_SKIP() << "Wine does not enforce exclusive use of a COM port";
    }
    auto first = hw::ttyPortOpen(device);
    ASSERT_TRUE(first) << first.error().text;
    auto second = hw::ttyPortOpen(device);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().text, "open " + device + ": " + tu::sysMessage(ERROR_ACCESS_DENIED));
    EXPECT_TRUE((*first)->close());
    auto again = hw::ttyPortOpen(device);
    EXPECT_TRUE(again) << "not released by close: " << again.error().text;
}

// A write the line does not take ends with an error naming the port after its
// deadline (the bytes' time on the wire and two seconds), not never.
TEST_F(ComPorts, AWriteTheLineDoesNotTakeEnds) {
    const std::string stalled = env("TU_COM_STALLED");
    ASSERT_FALSE(stalled.empty()) << "run through serial_link.sh";
    auto port = hw::ttyPortOpen(stalled);
    ASSERT_TRUE(port) << port.error().text;
    const std::vector<std::uint8_t> kib(1024, 'x');
    tu::Result<size_t> w;
    double took = 0;
    // At most 4 MiB, far more than a terminal holds.
    for (int i = 0; i < 4096 && w; ++i) {
        auto t0 = Clock::now();
        w = (*port)->write(kib);
        took = secondsSince(t0);
    }
    ASSERT_FALSE(w) << "4 MiB went into a terminal nobody reads";
    EXPECT_EQ(w.error().text, "write " + stalled + ": " + tu::sysMessage(ERROR_TIMEOUT));
    EXPECT_LT(took, 10.0);
}

TEST_F(ComPorts, DeviceGoneIsAReadError) {
    auto port = hw::ttyPortOpen(hangup);
    ASSERT_TRUE(port) << port.error().text;
    hw::writeLine(**port, "HELLO");
    // The reply itself may or may not come through before the terminal goes away.
    hw::Line l = hw::portReadln(**port, hw::kLineDeadline);
    if (l.ok()) l = hw::portReadln(**port, hw::kLineDeadline);
    ASSERT_FALSE(l.ok());
    EXPECT_NE(l.error->text, "Read line timeout");
}

TEST_F(ComPorts, SearchOverRealPorts) {
    auto usb = [](const std::string& name, bool isUsb = true) {
        serial::PortEntry e;
        e.name = name;
        e.usb = isUsb;
        return e;
    };
    struct Case {
        const char* what;
        std::vector<serial::PortEntry> listing;
        std::string want;  // the port name, or the error text
        bool ok;
    } cases[] = {
        {"one device among a silent port, a missing port and a non-USB device",
         {usb(silent), usb("COM98"), usb(crlf, false), usb(device)},
         device,
         true},
        {"two devices",
         {usb(device), usb(crlf)},
         "More than one interface connected (2): " + device + ", " + crlf,
         false},
        {"a device that is not USB is not asked",
         {usb(device, false)},
         "Interface not found",
         false},
    };
    hw::Observer quiet;
    for (const auto& c : cases) {
        auto got = hw::portSearch(c.listing, quiet);
        if (c.ok) {
            ASSERT_TRUE(got) << c.what << ": " << got.error().text;
            EXPECT_EQ(*got, c.want) << c.what;
        } else {
            ASSERT_FALSE(got) << c.what;
            EXPECT_EQ(got.error().text, c.want) << c.what;
        }
    }
}

}  // namespace
