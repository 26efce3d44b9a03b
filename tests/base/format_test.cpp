#include "base/format.h"

#include <gtest/gtest.h>

namespace tu {
namespace {

TEST(Quote, GoStyle) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"", R"("")"},
        {"progs.xlsx", R"("progs.xlsx")"},
        {R"(D:\data\progs.xlsx)", R"("D:\\data\\progs.xlsx")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\nb\tc\rd", R"("a\nb\tc\rd")"},
        {std::string("nul\0x", 5), R"("nul\x00x")"},
        {"\x7f", R"("\x7f")"},
        {"Müller Ω", "\"Müller Ω\""},
        {"bad\xff", R"("bad\xff")"},
        {"\xc2\x85", R"("\u0085")"},
    };
    for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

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
