// The serial line link over a real pseudo-terminal.
#include "support/pty.h"

#include <gtest/gtest.h>

#include <thread>

#include "hw/hw.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::PtyPair;
using testsupport::secondsSince;

TEST(SerialPty, LinesAndWhatStaysInThePort) {
    PtyPair pty;
    auto port = hw::ttyPortOpen(pty.path());
    ASSERT_TRUE(port) << port.error().text;
    pty.send(std::string("42\r\n7\n\nA\rB\nnul\0kept\nrest", 24));
    const std::string want[] = {"42", "7", "", "AB", std::string("nul\0kept", 8)};
    for (const auto& w : want) {
        hw::Line l = hw::portReadln(**port, 1s);
        ASSERT_TRUE(l.ok()) << l.error->text;
        EXPECT_EQ(l.text, w);
    }
    pty.send("\n");
    hw::Line l = hw::portReadln(**port, 1s);
    EXPECT_EQ(l.text, "rest");
}

TEST(SerialPty, TimeoutsKeepThePartialLine) {
    struct Case {
        const char* name;
        std::string before;       // sent before the call
        bool trickle;             // keep sending bytes without a line feed
        std::string wantPartial;  // empty: checked by prefix only when trickling
    } cases[] = {
        {"silence", "", false, ""},
        {"carriage return never ends a line", "AB\r", false, "AB"},
        {"bytes keep coming without line feed", "", true, ""},
    };
    for (const auto& c : cases) {
        PtyPair pty;
        auto port = hw::ttyPortOpen(pty.path());
        ASSERT_TRUE(port) << port.error().text;
        pty.send(c.before);
        std::atomic<bool> stop{false};
        std::thread trickler;
        if (c.trickle) {
            trickler = std::thread([&] {
                while (!stop) {
                    pty.send("z");
                    std::this_thread::sleep_for(20ms);
                }
            });
        }
        auto t0 = Clock::now();
        hw::Line l = hw::portReadln(**port, 1s);
        double took = secondsSince(t0);
        stop = true;
        if (trickler.joinable()) trickler.join();
        ASSERT_FALSE(l.ok()) << c.name;
        EXPECT_EQ(l.error->text, "Read line timeout") << c.name;
        EXPECT_GE(took, 0.95) << c.name;
        EXPECT_LT(took, 1.6) << c.name;
        if (c.trickle) {
            EXPECT_GT(l.text.size(), 10u) << c.name;
            EXPECT_EQ(l.text.find_first_not_of('z'), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(l.text, c.wantPartial) << c.name;
        }
    }
}

TEST(SerialPty, NoDeadlineForZeroOrLess) {
    for (auto d : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(-1)}) {
        PtyPair pty;
        auto port = hw::ttyPortOpen(pty.path());
        ASSERT_TRUE(port);
        std::thread late([&] {
            std::this_thread::sleep_for(1500ms);
            pty.send("late\n");
        });
        hw::Line l = hw::portReadln(**port, d);
        late.join();
        ASSERT_TRUE(l.ok()) << l.error->text;
        EXPECT_EQ(l.text, "late");
    }
}

TEST(SerialPty, HelloGoesOutAsSixBytesAndOpenSendsNothing) {
    PtyPair pty;
    auto port = hw::ttyPortOpen(pty.path());
    ASSERT_TRUE(port);
    EXPECT_EQ(pty.received(200ms), "");
    hw::writeLine(**port, "HELLO");
    EXPECT_EQ(pty.received(), "HELLO\n");
}

TEST(SerialPty, UnpluggedAdapterIsAPromptReadError) {
    PtyPair pty;
    auto port = hw::ttyPortOpen(pty.path());
    ASSERT_TRUE(port);
    pty.send("par");
    pty.hangUp();
    auto t0 = Clock::now();
    hw::Line l = hw::portReadln(**port, 1s);
    ASSERT_FALSE(l.ok());
    EXPECT_NE(l.error->text, "Read line timeout");
    EXPECT_LT(secondsSince(t0), 0.5);
}

TEST(SerialPty, OpenErrors) {
    auto missing = hw::ttyPortOpen("/dev/ttyUSB-none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "open /dev/ttyUSB-none: No such file or directory");

    EXPECT_FALSE(hw::ttyPortOpen(""));

    PtyPair pty;
    auto first = hw::ttyPortOpen(pty.path());
    ASSERT_TRUE(first);
    auto second = hw::ttyPortOpen(pty.path());
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().text.find("in use"), std::string::npos) << second.error().text;
    (void)(*first)->close();
    EXPECT_TRUE(hw::ttyPortOpen(pty.path())) << "closing releases the port";
}

}  // namespace
