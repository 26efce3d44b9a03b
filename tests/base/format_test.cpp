/*
 * Checks the helpers that turn values into text for messages: quote, shownText and fmt, each
 * compared with the exact string expected. The first two run over tables of cases through
 * parameterized tests, the last is called directly. The tables share several inputs because the
 * two differ: quote wraps its result in double quotes and so escapes quotes and backslashes, while
 * shownText leaves both alone and may cut the text.
 */
#include "base/format.h"

#include <gtest/gtest.h>

#include "support/cases.h"

namespace tu {
namespace {

struct QuoteCase {
    const char* name;
    std::string in, want;
};

class Quote : public testing::TestWithParam<QuoteCase> {};

TEST_P(Quote, GoStyle) {
    EXPECT_EQ(quote(GetParam().in), GetParam().want);
}

const QuoteCase kQuoteCases[] = {
    {"empty", "", R"("")"},
    {"plain", "progs.xlsx", R"("progs.xlsx")"},
    {"windows path", R"(D:\data\progs.xlsx)", R"("D:\\data\\progs.xlsx")"},
    {"double quotes", "say \"hi\"", R"("say \"hi\"")"},
    {"control characters", "a\nb\tc\rd", R"("a\nb\tc\rd")"},
    {"nul byte", std::string("nul\0x", 5), R"("nul\x00x")"},
    {"delete", "\x7f", R"("\x7f")"},
    {"non ascii", "Müller Ω", "\"Müller Ω\""},
    {"invalid utf8", "bad\xff", R"("bad\xff")"},
    {"c1 control", "\xc2\x85", R"("\u0085")"},
    {"escape sequence", "\x1b[2J", R"("\x1b[2J")"},
    {"direction turned", "abc\u202Edef", R"("abc\u202edef")"},
};
INSTANTIATE_TEST_SUITE_P(, Quote, testing::ValuesIn(kQuoteCases), testsupport::CaseName{});

// Outside text as the tool shows it: what would act escaped, what shows as it is, long
// texts cut with their length.
struct ShownCase {
    const char* name;
    std::string in;
    // Counts characters, not bytes: "ΩΩΩΩ" with 2 keeps two letters, and the length told after the
    // cut is that of the whole text, 8 bytes.
    size_t chars;
    std::string want;
};

class Shown : public testing::TestWithParam<ShownCase> {};

TEST_P(Shown, AsText) {
    EXPECT_EQ(shownText(GetParam().in, GetParam().chars), GetParam().want);
}

const ShownCase kShownCases[] = {
    {"plain", "TU0001", 40, "TU0001"},
    {"windows path and quotes stay", R"(D:\data"a".xlsx)", 40, R"(D:\data"a".xlsx)"},
    {"line break", "TU\n0001", 40, R"(TU\n0001)"},
    {"escape sequence", "ERR \x1b[31mFULL", 40, R"(ERR \x1b[31mFULL)"},
    {"carriage return and tab", "a\rb\tc", 40, R"(a\rb\tc)"},
    {"direction turned", "x\u202Egpj.exe", 40, R"(x\u202egpj.exe)"},
    {"invalid utf8", "bad\xff", 40, R"(bad\xff)"},
    {"non ascii", "Müller Ω", 40, "Müller Ω"},
    {"just fits", std::string(40, 'f'), 40, std::string(40, 'f')},
    {"cut with its length", std::string(1048576, 'f'), 40,
     std::string(40, 'f') + "… (1,048,576 bytes)"},
    {"cut after whole characters", "ΩΩΩΩ", 2, "ΩΩ… (8 bytes)"},
    {"never cut", std::string(300, 'f'), SIZE_MAX, std::string(300, 'f')},
};
INSTANTIATE_TEST_SUITE_P(, Shown, testing::ValuesIn(kShownCases), testsupport::CaseName{});

TEST(Format, Verbs) {
    EXPECT_EQ(fmt("More than one interface connected (%d)", 2),
              "More than one interface connected (2)");
    // %q escapes as quote does, so the path's backslashes are doubled; %s in the next check leaves
    // them single.
    EXPECT_EQ(fmt("Sving file %q failed: %v", R"(C:\a b\p.xlsx)", Error{"disk full"}),
              R"(Sving file "C:\\a b\\p.xlsx" failed: disk full)");
    EXPECT_EQ(fmt("Document %s empty", R"(C:\x.xlsx)"), R"(Document C:\x.xlsx empty)");
    EXPECT_EQ(fmt("100%% of %s", "it"), "100% of it");
    // A verb without an argument leaves a visible mark in the text instead of failing.
    EXPECT_EQ(fmt("%s and %s", "one"), "one and %!s(MISSING)");
}

}  // namespace
}  // namespace tu
