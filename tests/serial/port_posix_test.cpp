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

}  // namespace
