/*
 * Checks the text that quote and fmt produce against literal results. The table runs through quote
 * one row per test, while fmt's verbs are checked in a single test that also covers a verb left
 * without an argument.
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

// Wanted texts are mostly raw strings, so their backslashes are real output: the single byte 0x7f
// must come back as six characters, quotes included. The nul row passes its length because a plain
// literal would end at the nul.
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
};
INSTANTIATE_TEST_SUITE_P(, Quote, testing::ValuesIn(kQuoteCases), testsupport::CaseName{});

TEST(Format, Verbs) {
    EXPECT_EQ(fmt("More than one interface connected (%d)", 2),
              "More than one interface connected (2)");
    EXPECT_EQ(fmt("Sving file %q failed: %v", R"(C:\a b\p.xlsx)", Error{"disk full"}),
              R"(Sving file "C:\\a b\\p.xlsx" failed: disk full)");
    EXPECT_EQ(fmt("Document %s empty", R"(C:\x.xlsx)"), R"(Document C:\x.xlsx empty)");
    EXPECT_EQ(fmt("100%% of %s", "it"), "100% of it");
    EXPECT_EQ(fmt("%s and %s", "one"), "one and %!s(MISSING)");
}

}  // namespace
}  // namespace tu
