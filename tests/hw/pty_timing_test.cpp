// The serial line link over a real pseudo-terminal: what takes time. These cases assert
// elapsed time, so they run on their own (RUN_SERIAL), not beside other tests.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hw/hw.h"
#include "support/cases.h"
#include "support/pty.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::PtyPair;
using testsupport::secondsSince;

struct TimeoutCase {
    const char* name;
    std::string before;       // sent before the call
    bool trickle;             // keep sending bytes without a line feed
    std::string wantPartial;  // empty: checked by prefix only when trickling
};

class SerialPtyTimeout : public testing::TestWithParam<TimeoutCase> {};

TEST_P(SerialPtyTimeout, KeepsThePartialLine) {
    const TimeoutCase& c = GetParam();
    PtyPair pty;
    auto port = hw::ttyPortOpen(pty.path());
    ASSERT_TRUE(port) << port.error().text;
    pty.send(c.before);
    std::atomic<bool> stop{false};
    std::thread trickler;
    if (c.trickle) {
        // A byte every 20 ms leaves no long silence. A deadline restarted by each byte would never
        // pass, so the upper bound of 1.6 s below holds the one second to the whole line.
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
    // Stopped and joined before the assertions that follow: a fatal one returns from the test, and
    // destroying a joinable std::thread ends the process.
    stop = true;
    if (trickler.joinable()) trickler.join();
    ASSERT_FALSE(l.ok());
    EXPECT_EQ(l.error->text, "Read line timeout");
    EXPECT_GE(took, 0.95);
    EXPECT_LT(took, 1.6);
    if (c.trickle) {
        // One second at 20 ms a byte gives about 50 at most; asking for more than 10 leaves room
        // for a slow machine.
        EXPECT_GT(l.text.size(), 10u);
        EXPECT_EQ(l.text.find_first_not_of('z'), std::string::npos);
    } else {
        EXPECT_EQ(l.text, c.wantPartial);
    }
}

// "AB\r" must time out and still return "AB": the carriage return neither ends the line nor stays
// in the partial text.
const TimeoutCase kTimeoutCases[] = {
    {"silence", "", false, ""},
    {"carriage return never ends a line", "AB\r", false, "AB"},
    {"bytes keep coming without line feed", "", true, ""},
};
INSTANTIATE_TEST_SUITE_P(, SerialPtyTimeout, testing::ValuesIn(kTimeoutCases),
                         testsupport::CaseName{});

TEST(SerialPty, NoDeadlineForZeroOrLess) {
    for (auto d : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(-1)}) {
        PtyPair pty;
        auto port = hw::ttyPortOpen(pty.path());
        ASSERT_TRUE(port);
        std::thread late([&] {
            // Longer than the one-second deadline used elsewhere here, so a zero or negative value
            // taken as that deadline, or as one already past, would fail.
            std::this_thread::sleep_for(1500ms);
            pty.send("late\n");
        });
        hw::Line l = hw::portReadln(**port, d);
        late.join();
        ASSERT_TRUE(l.ok()) << l.error->text;
        EXPECT_EQ(l.text, "late");
    }
}

TEST(SerialPty, UnpluggedAdapterIsAPromptReadError) {
    PtyPair pty;
    auto port = hw::ttyPortOpen(pty.path());
    ASSERT_TRUE(port);
    // These bytes have no line feed, so the read must fail, but with an error other than the
    // timeout and well before the one-second deadline.
    pty.send("par");
    pty.hangUp();
    auto t0 = Clock::now();
    hw::Line l = hw::portReadln(**port, 1s);
    ASSERT_FALSE(l.ok());
    EXPECT_NE(l.error->text, "Read line timeout");
    EXPECT_LT(secondsSince(t0), 0.5);
}

}  // namespace

// A line where nothing waits costs the short silence alone, not a read wait; a line
// that still carries a reply's rest is read empty first, and only then is it quiet.
TEST(SerialPty, SettlingAQuietLineIsCheap) {
    PtyPair pty;
    auto port = hw::ttyPortOpen(pty.path());
    ASSERT_TRUE(port);
    hw::Observer obs;
    auto t0 = Clock::now();
    ASSERT_TRUE(hw::settleLine(**port, obs));
    const double quiet = secondsSince(t0);
    EXPECT_GE(quiet, 0.019);
    EXPECT_LT(quiet, 0.08) << "a read wait (100 ms) was paid";

    std::thread rest([&] {
        for (int i = 0; i < 5; ++i) {
            pty.send("P" + std::to_string(i) + ",1,2,3,4,5,6,0,9\n");
            std::this_thread::sleep_for(50ms);
        }
        pty.send("+OK\n");
    });
    std::this_thread::sleep_for(10ms);
    t0 = Clock::now();
    auto settled = hw::settleLine(**port, obs);
    rest.join();
    ASSERT_TRUE(settled) << settled.error().text;
    EXPECT_GE(secondsSince(t0), 1.2) << "a line deadline of silence after the last line";
    ASSERT_TRUE(hw::writeLine(**port, "HELLO"));
    std::uint8_t b;
    auto n = (*port)->readWithin({&b, 1}, 0ms);
    ASSERT_TRUE(n) << n.error().text;
    EXPECT_EQ(*n, 0u) << "nothing of the rest is left";
}
