// The one flag reader of the window, talven-cli and talven-sim.
#include "base/flags.h"

#include <gtest/gtest.h>

#include "support/cases.h"

namespace {

// Each flag kind appears once, and both the ReadFlags cases and FlagsUsage read this table, so
// changing a row here changes the complaints and the usage text they expect. Only "p" has a
// default, "auto"; a command line without it still expects no "p" in the values read.
const tu::Flag kTable[] = {
    {"p", tu::FlagKind::text, "serial port", "string", "auto"},
    {"line-delay", tu::FlagKind::number, "wait MS", "MS"},
    {"empty", tu::FlagKind::boolean, "no programs"},
};

// One command line and what reading it must give. The fields values and next carry an expectation
// only in rows whose exitCode is -1; in the others they are fillers.
struct FlagCase {
    const char* name;
    std::vector<std::string> args;
    // Besides -1, the rows use 0 for a request for help and 2 for a refused command line.
    int exitCode;                               // -1: read
    std::map<std::string, std::string> values;  // when read
    // Index into args of the first argument the reader left alone: {"-p", "COM3", "x"} gives 2,
    // the place of "x".
    size_t next;                                // when read
    std::string complaint;                      // when 2
};

class ReadFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(ReadFlags, CommandLine) {
    const FlagCase& c = GetParam();
    tu::FlagRead r = tu::readFlags(kTable, c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.complaint, c.complaint);
    // After help or a complaint neither field is compared, so the "help" row may say {} and 0
    // although "-p A" came before "-help".
    if (c.exitCode < 0) {
        const std::map<std::string, std::string> values(r.values.begin(), r.values.end());
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(r.next, c.next);
    }
}

// A double dash is consumed, so next is 1, while a lone dash stays as an argument and next is 0.
// Complaints about a flag write it with one dash however it was typed: "--port" is reported as
// "-port".
const FlagCase kCases[] = {
    {"one dash, value next", {"-p", "COM3", "x"}, -1, {{"p", "COM3"}}, 2, ""},
    {"two dashes, value after equals", {"--line-delay=15"}, -1, {{"line-delay", "15"}}, 1, ""},
    {"the last occurrence counts", {"-p", "A", "--p=B"}, -1, {{"p", "B"}}, 3, ""},
    {"a value may start with a dash", {"-p", "-x"}, -1, {{"p", "-x"}}, 2, ""},
    {"boolean alone, then the rest", {"-empty", "backup"}, -1, {{"empty", "true"}}, 1, ""},
    {"boolean given false", {"--empty=false"}, -1, {{"empty", "false"}}, 1, ""},
    {"double dash ends the flags", {"--", "-p", "A"}, -1, {}, 1, ""},
    {"a lone dash is no flag", {"-", "-p"}, -1, {}, 0, ""},
    {"help", {"-p", "A", "-help"}, 0, {}, 0, ""},
    {"unknown flag", {"--port", "A"}, 2, {}, 0, "flag provided but not defined: -port"},
    {"missing value", {"-p"}, 2, {}, 0, "flag needs an argument: -p"},
    {"a number that is not one",
     {"--line-delay", "x"},
     2,
     {},
     0,
     "invalid value \"x\" for flag -line-delay: parse error"},
    {"a number with trailing text",
     {"--line-delay=10ms"},
     2,
     {},
     0,
     "invalid value \"10ms\" for flag -line-delay: parse error"},
    {"a boolean that is not one",
     {"-empty=yes"},
     2,
     {},
     0,
     "invalid boolean value \"yes\" for -empty: parse error"},
    {"three dashes", {"---p", "A"}, 2, {}, 0, "bad flag syntax: ---p"},
};
INSTANTIATE_TEST_SUITE_P(, ReadFlags, testing::ValuesIn(kCases), testsupport::CaseName{});

// A flag that is given only with another: refused without it, the command named first
// where the table is a command's.
TEST(FlagNeeds, RefusedWithoutTheFlagItNeeds) {
    const tu::Flag table[] = {
        {"safety-copy", tu::FlagKind::boolean, "keep a copy"},
        {.name = "all-rows", .kind = tu::FlagKind::boolean, .usage = "all", .needs = "safety-copy"},
    };
    // A boolean given as false counts as not given, on either side: "--safety-copy=false" does not
    // meet the need, and "--all-rows=false" has none. The needed flag may also come after the one
    // that needs it, so the check cannot be made until the flags are all read.
    const struct {
        std::vector<std::string> args;
        std::string_view owner;
        std::string complaint;  // empty: read
    } cases[] = {
        {{"--all-rows", "x"}, "upload", "upload --all-rows needs --safety-copy"},
        {{"--all-rows"}, "", "--all-rows needs --safety-copy"},
        {{"--safety-copy=false", "--all-rows"}, "upload", "upload --all-rows needs --safety-copy"},
        {{"--all-rows", "--safety-copy"}, "upload", ""},
        {{"--all-rows=false"}, "upload", ""},
        {{"--safety-copy"}, "upload", ""},
    };
    for (const auto& c : cases) {
        tu::FlagRead r = tu::readFlags(table, c.args, c.owner);
        // The expected exit code follows from the complaint: none means read (-1), anything else a
        // refusal (2).
        EXPECT_EQ(r.exitCode, c.complaint.empty() ? -1 : 2) << c.args[0];
        EXPECT_EQ(r.complaint, c.complaint);
    }
}

// A repeated flag keeps every value in order; the others keep their last.
TEST(FlagRepeated, EveryOccurrenceCounts) {
    const tu::Flag table[] = {
        {.name = "expect", .kind = tu::FlagKind::text, .usage = "a device", .repeated = true},
        {"p", tu::FlagKind::text, "serial port"},
    };
    tu::FlagRead r = tu::readFlags(
        table, {"--expect", "A", "-p", "X", "--expect=B", "-p", "Y", "--expect", "A"});
    EXPECT_EQ(r.exitCode, -1) << r.complaint;
    // The second "A" stays: values are neither merged nor sorted.
    EXPECT_EQ(r.all("expect"), (std::vector<std::string>{"A", "B", "A"}));
    EXPECT_EQ(r.text("p"), "Y");
    // For a flag not marked repeated, all() is empty even though "-p" was given twice; its value
    // comes from text().
    EXPECT_TRUE(r.all("p").empty());
    EXPECT_TRUE(tu::readFlags(table, {}).all("expect").empty());
}

// The flags come in table order, not sorted by name, and the default is shown only for the flag
// that has one.
TEST(FlagsUsage, AsGoPrintsIt) {
    EXPECT_EQ(tu::flagsUsage(kTable),
              "  -p string\n    \tserial port (default \"auto\")\n"
              "  -line-delay MS\n    \twait MS\n"
              "  -empty\n    \tno programs\n");
}

}  // namespace
