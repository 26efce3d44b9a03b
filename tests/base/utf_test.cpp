/*
 * Checks toWide and toUtf8 as inverses on valid text, then checks that toWide puts replacement
 * characters in place of malformed bytes.
 */
#include "base/utf.h"

#include <gtest/gtest.h>

#include "support/cases.h"

namespace tu {
namespace {

struct UtfCase {
    const char* name;
    std::string utf8;
    std::wstring wide;
};

class UtfRoundTrip : public testing::TestWithParam<UtfCase> {};

TEST_P(UtfRoundTrip, BothWays) {
    const UtfCase& c = GetParam();
    EXPECT_EQ(toWide(c.utf8), c.wide);
    EXPECT_EQ(toUtf8(c.wide), c.utf8);
}

// The last row needs a surrogate pair where wchar_t has two bytes and a single element where it is
// wider, so its wanted value is chosen by sizeof.
const UtfCase kUtfCases[] = {
    {"empty", "", L""},
    {"ascii", "COM3", L"COM3"},
    {"two and three bytes", "D:\\Müller\\Ωmega.xlsx", L"D:\\M\u00fcller\\\u03a9mega.xlsx"},
    {"four bytes", "\xf0\x9f\x98\x80",
     std::wstring(sizeof(wchar_t) == 2 ? L"\xd83d\xde00" : L"\U0001F600")},
};
INSTANTIATE_TEST_SUITE_P(, UtfRoundTrip, testing::ValuesIn(kUtfCases), testsupport::CaseName{});

TEST(Utf, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_EQ(toWide("a\xffz"), L"a\uFFFDz");
    EXPECT_EQ(toWide("\xc0\x80"), L"\uFFFD\uFFFD");  // overlong
}

}  // namespace
}  // namespace tu
