// Line framing over an in-memory port: portable, runs on every build.
#include <gtest/gtest.h>

#include "hw/hw.h"
#include "support/cases.h"
#include "support/fake_port.h"

namespace {

using namespace std::chrono_literals;
using testsupport::FakePort;

TEST(WriteLine, OneWriteEndingInLineFeed) {
    FakePort port;
    hw::writeLine(port, "HELLO");
    // The text and its line feed must go in the same write; a separate write for the line feed
    // would make this 2.
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0], std::string("HELLO\n"));
}

// A port that takes no "HELLO", or whose reply cannot be read, is named with the reason,
// like one that does not open; at once, without waiting out the line deadline.
TEST(PortSearchExchangeError, NamesThePort) {
    for (const char* failing : {"write", "read"}) {
        const hw::Opener open = [failing](const std::string& name) -> tu::Result<hw::PortConn> {
            auto port = std::make_unique<FakePort>();
            port->portName = name;
            const std::string error = std::string(failing) + " " + name + ": Input/output error";
            (failing == std::string("write") ? port->writeError : port->readError) = error;
            return hw::PortConn(std::move(port));
        };
        std::vector<serial::PortEntry> listing(1);
        listing[0].name = "/dev/ttyUSB0";
        listing[0].usb = true;
        hw::Observer obs;
        auto t0 = std::chrono::steady_clock::now();
        auto r = hw::portSearch(listing, obs, open);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                  0.5);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, std::string("Interface not found; ") + failing +
                                      " /dev/ttyUSB0: Input/output error");
    }
}

struct FramingCase {
    const char* name;
    std::string incoming;
    std::vector<std::string> lines;  // successive successful lines
    size_t leftOver;                 // bytes still unread afterwards
};

class PortReadlnFraming : public testing::TestWithParam<FramingCase> {};

TEST_P(PortReadlnFraming, Lines) {
    const FramingCase& c = GetParam();
    FakePort port(c.incoming);
    for (const auto& want : c.lines) {
        hw::Line got = hw::portReadln(port, 1s);
        EXPECT_TRUE(got.ok());
        EXPECT_EQ(got.text, want);
    }
    EXPECT_EQ(port.pending(), c.leftOver);
}

// A carriage return is dropped wherever it stands, so "A\rB\n" reads as "AB". The NUL case gives
// its lengths, 4 and 3, because a plain literal would stop at the NUL. In the last case the reader
// must take no byte beyond the line feed: the 4 of "rest" stay in the port.
const FramingCase kFramingCases[] = {
    {"crlf then lf", "42\r\n7\n", {"42", "7"}, 0},
    {"lone line feed", "\n", {""}, 0},
    {"cr inside line dropped", "A\rB\n", {"AB"}, 0},
    {"nul kept", std::string("a\0b\n", 4), {std::string("a\0b", 3)}, 0},
    {"nothing read past the line feed", "x\nrest", {"x"}, 4},
};
INSTANTIATE_TEST_SUITE_P(, PortReadlnFraming, testing::ValuesIn(kFramingCases),
                         testsupport::CaseName{});

TEST(PortReadln, ReadErrorReturnedUnchangedWithPartialLine) {
    FakePort port("AB");
    // The two waiting bytes are read before the error is met, and they come back in `text` beside
    // it.
    port.readError = "read /dev/ttyUSB0: device disconnected";
    hw::Line got = hw::portReadln(port, 1s);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error->text, "read /dev/ttyUSB0: device disconnected");
    EXPECT_EQ(got.text, "AB");
}

// `partial` has already been taken from the port, so finishReply gets it as an argument and the
// port holds what follows. The seconds bound how long the call may take.
struct FinishCase {
    const char* name;
    std::string partial;   // what had arrived of the line when the job stopped
    std::string incoming;  // what the device sends from then on, at once
    std::chrono::milliseconds lateBy;
    std::string late;  // and what it sends `lateBy` later
    bool toPlusOk;     // read up to "+OK", else up to any line
    bool ended;        // by the line it waited for
    size_t leftOver;
    double minSeconds, maxSeconds;
};

class FinishReply : public testing::TestWithParam<FinishCase> {};

TEST_P(FinishReply, ReadsTheRestOfTheReplyAndNothingAfter) {
    const FinishCase& c = GetParam();
    FakePort port(c.incoming);
    if (!c.late.empty()) port.sendAfter(c.lateBy, c.late);
    std::vector<std::string> seen;
    auto t0 = std::chrono::steady_clock::now();
    // The callback sees each completed line, and its true ends the reading. With toPlusOk false
    // the first line of any content is enough.
    bool ended = hw::finishReply(port, c.partial, [&](const std::string& l) {
        seen.push_back(l);
        return !c.toPlusOk || l == "+OK";
    });
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(ended, c.ended);
    EXPECT_EQ(port.pending(), c.leftOver);
    EXPECT_GE(took, c.minSeconds);
    EXPECT_LT(took, c.maxSeconds);
    if (!seen.empty() && !c.partial.empty()) {
        EXPECT_TRUE(seen[0].starts_with(c.partial)) << "the cut line is read as one";
    }
}

// In the first case "P2,1" joins the arriving ",2,3,4,5,6,0,9" into one line, the P3 line follows,
// "+OK" ends the reply and the "X" behind it stays unread, hence 1 left over. A reply arriving
// after 300 ms must be caught without waiting out a silence, so its bounds are 0.25 and 0.9; with
// no more bytes the call gives up after roughly a second.
const FinishCase kFinishCases[] = {
    {"listing cut inside a line", "P2,1", ",2,3,4,5,6,0,9\r\nP3,1,2,3,4,5,6,0,9\r\n+OK\r\nX", 0ms,
     "", true, true, 1, 0, 0.5},
    {"listing cut between lines", "", "+OK\r\n", 0ms, "", true, true, 0, 0, 0.5},
    {"rest of the listing comes late", "", "P5,1,2,3,4,5,6,0,9\r\n", 300ms, "+OK\r\n", true, true,
     0, 0.25, 0.9},
    {"late identification", "", "", 300ms, "TALVEN UNIT\r\n", false, true, 0, 0.25, 0.9},
    {"silent device", "", "", 0ms, "", false, false, 0, 0.9, 3},
    {"device falls silent mid-line", "P7", ",1,2", 0ms, "", true, false, 0, 0.9, 3},
    // A line feed that never comes still lets the reply end at the first silence.
    {"endless line", "", std::string(5000, 'x'), 0ms, "", true, false, 0, 0.9, 3},
};
INSTANTIATE_TEST_SUITE_P(, FinishReply, testing::ValuesIn(kFinishCases), testsupport::CaseName{});

TEST(FinishReplyError, EndsItAtOnce) {
    FakePort port("P1,1");
    port.readError = "read /dev/ttyUSB0: device disconnected";
    auto t0 = std::chrono::steady_clock::now();
    // This callback would accept any line, so false can come from the read error alone; the half
    // second below shows that no silence was waited out.
    EXPECT_FALSE(hw::finishReply(port, "", [](const std::string&) { return true; }));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 0.5);
}

// A new connection's wait for a silent line before its first request.
struct SettleCase {
    const char* name;
    std::string waiting = "";  // on the line when the port opens
    std::vector<std::pair<std::chrono::milliseconds, std::string>> later = {};  // what comes
    bool stop = false;       // the observer asks to stop
    std::string error = "";  // empty: the line is ready
    bool stopped = false;    // the error is the stop
    double minSeconds = 0, maxSeconds = 0;
};

// Counts the questions as well as answering them, so a test can tell whether settleLine asked at
// all.
struct Asked : hw::Observer {
    bool stop = false;
    int asks = 0;
    bool stopRequested() override {
        ++asks;
        return stop;
    }
};

class SettleLine : public testing::TestWithParam<SettleCase> {};

TEST_P(SettleLine, DropsWhatAnEarlierExchangeLeft) {
    const SettleCase& c = GetParam();
    FakePort port(c.waiting);
    port.portName = "/dev/ttyUSB0";
    for (const auto& [after, text] : c.later) port.sendAfter(after, text);
    Asked obs;
    obs.stop = c.stop;
    auto t0 = std::chrono::steady_clock::now();
    auto r = hw::settleLine(port, obs);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(port.discards, 1);
    EXPECT_TRUE(port.writes.empty());
    if (c.error.empty()) {
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(port.pending(), 0u) << "everything the device sent was dropped";
    } else {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, c.error);
        EXPECT_EQ(r.error().stopped(), c.stopped);
    }
    if (!c.waiting.empty() || !c.later.empty()) {
        EXPECT_GT(obs.asks, 0) << "the stop is heard on a busy line";
    } else {
        EXPECT_EQ(obs.asks, 0) << "a silent line asks nothing";
    }
    EXPECT_GE(took, c.minSeconds);
    EXPECT_LT(took, c.maxSeconds);
}

// Lines of a listing from `firstMs` on, `gapMs` milliseconds apart, up to `untilMs`.
std::vector<std::pair<std::chrono::milliseconds, std::string>> sending(int firstMs, int gapMs,
                                                                       int untilMs) {
    std::vector<std::pair<std::chrono::milliseconds, std::string>> lines;
    // The end is inclusive: sending(50, 400, 1250) gives lines at 50, 450, 850 and 1250 ms, the
    // first being "P50,1,2".
    for (int at = firstMs; at <= untilMs; at += gapMs)
        lines.push_back({std::chrono::milliseconds(at), "P" + std::to_string(at) + ",1,2\r\n"});
    return lines;
}

const std::string kBusy =
    "The device on /dev/ttyUSB0 did not stop sending within 6 seconds, so nothing was asked of "
    "it; try again when it has finished, or switch it off and on";

const SettleCase kSettleCases[] = {
    {.name = "silent line", .minSeconds = 0.019, .maxSeconds = 0.5},
    {.name = "silent line, a stop asked", .stop = true, .minSeconds = 0.019, .maxSeconds = 0.5},
    // The rest of a listing: once anything came, only a line deadline's silence ends it.
    {.name = "rest of a listing waiting",
     .waiting = "P7,1,2,3,4,5,6,0,9\r\n+OK\r\n",
     .minSeconds = 0.95,
     .maxSeconds = 2},
    {.name = "listing lines further apart than the short silence",
     .later = sending(10, 400, 1210),
     .minSeconds = 2.2,
     .maxSeconds = 2.9},
    {.name = "device never falls silent",
     .waiting = "P1,1,2",
     .later = sending(50, 50, 8000),
     .error = kBusy,
     .minSeconds = 5.95,
     .maxSeconds = 7.5},
    {.name = "a stop while the device sends",
     .later = sending(10, 50, 5000),
     .stop = true,
     .error = "Stopped",
     .stopped = true,
     .maxSeconds = 0.9},
};
INSTANTIATE_TEST_SUITE_P(, SettleLine, testing::ValuesIn(kSettleCases), testsupport::CaseName{});

TEST(SettleLineError, ReadErrorEndsItAtOnce) {
    FakePort port;
    port.readError = "read /dev/ttyUSB0: device disconnected";
    Asked obs;
    auto r = hw::settleLine(port, obs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "read /dev/ttyUSB0: device disconnected");
}

}  // namespace
