// The serial line link over a real pseudo-terminal.
#include "support/pty.h"

#include <gtest/gtest.h>

#include "hw/hw.h"

namespace {

using namespace std::chrono_literals;
using testsupport::PtyPair;

TEST(SerialPty, LinesAndWhatStaysInThePort) {
    PtyPair pty;
    auto port = hw::ttyPortOpen(pty.path());
    ASSERT_TRUE(port) << port.error().text;
    // The length, 24, is needed for the NUL inside; "rest" has no line feed yet.
    pty.send(std::string("42\r\n7\n\nA\rB\nnul\0kept\nrest", 24));
    const std::string want[] = {"42", "7", "", "AB", std::string("nul\0kept", 8)};
    for (const auto& w : want) {
        hw::Line l = hw::portReadln(**port, 1s);
        ASSERT_TRUE(l.ok()) << l.error->text;
        EXPECT_EQ(l.text, w);
    }
    // The four bytes of "rest" have waited through five reads; this line feed completes them. A
    // reader that took more than its line and threw the surplus away would lose them.
    pty.send("\n");
    hw::Line l = hw::portReadln(**port, 1s);
    EXPECT_EQ(l.text, "rest");
}

TEST(SerialPty, HelloGoesOutAsSixBytesAndOpenSendsNothing) {
    PtyPair pty;
    auto port = hw::ttyPortOpen(pty.path());
    ASSERT_TRUE(port);
    // Looked at before anything is written, so bytes sent by the open itself would show up here.
    EXPECT_EQ(pty.received(200ms), "");
    hw::writeLine(**port, "HELLO");
    EXPECT_EQ(pty.received(), "HELLO\n");
}

TEST(SerialPty, OpenErrors) {
    auto missing = hw::ttyPortOpen("/dev/ttyUSB-none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "open /dev/ttyUSB-none: No such file or directory");

    EXPECT_FALSE(hw::ttyPortOpen(""));

    PtyPair pty;
    auto first = hw::ttyPortOpen(pty.path());
    ASSERT_TRUE(first);
    // `first` still holds the port, so this open must fail until the close below.
    auto second = hw::ttyPortOpen(pty.path());
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().text.find("in use"), std::string::npos) << second.error().text;
    (void)(*first)->close();
    EXPECT_TRUE(hw::ttyPortOpen(pty.path())) << "closing releases the port";
}

}  // namespace
