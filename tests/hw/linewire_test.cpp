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
    ASSERT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(port.writes[0], std::string("HELLO\n"));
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
    port.readError = "read /dev/ttyUSB0: device disconnected";
    hw::Line got = hw::portReadln(port, 1s);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error->text, "read /dev/ttyUSB0: device disconnected");
    EXPECT_EQ(got.text, "AB");
}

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
    EXPECT_FALSE(hw::finishReply(port, "", [](const std::string&) { return true; }));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 0.5);
}

}  // namespace
