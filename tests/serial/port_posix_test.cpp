// The Linux port on a pseudo-terminal, whose driver has no low-latency mode: opening
// asks for it, is refused, and the port works all the same.
#include <gtest/gtest.h>

#include <string>

#include "serial/port.h"
#include "support/pty.h"

namespace {

TEST(PosixOpen, WorksWhereTheDriverHasNoLowLatencyMode) {
    testsupport::PtyPair pty;
    serial::Settings s{.baud = 115200, .dataBits = 8, .stopBits = 1, .interCharMs = 100};
    auto port = serial::open(pty.path(), s);
    ASSERT_TRUE(port) << port.error().text;
    const std::string line = "P\n";
    auto w = (*port)->write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
    ASSERT_TRUE(w) << w.error().text;
    EXPECT_EQ(pty.received(), line);
    pty.send("+OK\n");
    std::uint8_t buf[16];
    auto r = (*port)->read(buf);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), *r), "+OK\n");
}

// A pulled adapter, as a hung-up pseudo-terminal: the error says the port is gone,
// which the jobs turn into "plug the adapter in again". A silent port is not gone.
TEST(PosixPort, APulledAdapterIsAGonePort) {
    testsupport::PtyPair pty;
    const std::string path = pty.path();
    serial::Settings s{.baud = 115200, .dataBits = 8, .stopBits = 1, .interCharMs = 100};
    auto port = serial::open(path, s);
    ASSERT_TRUE(port) << port.error().text;
    std::uint8_t buf[16];
    auto silent = (*port)->read(buf);
    ASSERT_TRUE(silent) << silent.error().text;
    pty.hangUp();
    auto r = (*port)->read(buf);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "read " + path + ": device disconnected");
    EXPECT_TRUE(r.error().portGone());
    // (Its port, gone, fails to open as any name that is not there: the -p /nonexistent
    // rows of talven-cli's exit status table. The pseudo-terminal's number is not opened
    // again here: a test running beside this one may have it by then.)
}

}  // namespace
