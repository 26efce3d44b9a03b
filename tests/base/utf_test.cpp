#include "base/utf.h"

#include <gtest/gtest.h>

namespace tu {
namespace {

TEST(Utf, RoundTripAndRepair) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"COM3", L"COM3"},
        {"D:\\Müller\\Ωmega.xlsx", L"D:\\M\u00fcller\\\u03a9mega.xlsx"},
        {"\xf0\x9f\x98\x80", std::wstring(sizeof(wchar_t) == 2 ? L"\xd83d\xde00" : L"\U0001F600")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toWide(c.utf8), c.wide) << c.utf8;
        EXPECT_EQ(toUtf8(c.wide), c.utf8) << c.utf8;
    }
    EXPECT_EQ(toWide("a\xffz"), L"a\uFFFDz");
    EXPECT_EQ(toWide("\xc0\x80"), L"\uFFFD\uFFFD");  // overlong
}

}  // namespace
}  // namespace tu
