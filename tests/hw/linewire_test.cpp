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

}  // namespace
