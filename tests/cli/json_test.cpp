// The JSON form of `talven-cli dump`.
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "support/cases.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

struct JsonCase {
    const char* name;
    Rows rows;
    std::string want;
};

class DumpJson : public testing::TestWithParam<JsonCase> {};

TEST_P(DumpJson, Escaping) {
    const JsonCase& c = GetParam();
    std::string got;
    // jsonRows hands its text over in pieces. They are joined here, so a case fixes the whole
    // output and not where it is split.
    cli::jsonRows(xlsx::RowTable::of(c.rows), [&](const std::string& piece) { got += piece; });
    EXPECT_EQ(got, c.want);
}

// The control character case gives its length, 3, because a plain literal would end at the leading
// NUL. The DEL case expects the raw byte back, so its `want` is an ordinary literal; a raw string
// would hold a backslash and x7f.
const JsonCase kJson[] = {
    {"no rows", {}, "[]"},
    {"empty row and empty cell", {{}, {""}}, "[[],[\"\"]]"},
    {"quote and backslash", {{"a\"b", "C:\\x"}}, R"([["a\"b","C:\\x"]])"},
    {"named control characters", {{"\b\f\n\r\t"}}, R"([["\b\f\n\r\t"]])"},
    {"other control characters", {{std::string("\0\x01\x1f", 3)}}, R"([["\u0000\u0001\u001f"]])"},
    {"DEL and UTF-8 pass through", {{"\x7f", "Пауза", "€"}}, "[[\"\x7f\",\"Пауза\",\"€\"]]"},
    {"several rows", {{"PRG No", "Comp 1"}, {"1", "100"}}, R"([["PRG No","Comp 1"],["1","100"]])"},
};
INSTANTIATE_TEST_SUITE_P(, DumpJson, testing::ValuesIn(kJson), testsupport::CaseName{});

}  // namespace
