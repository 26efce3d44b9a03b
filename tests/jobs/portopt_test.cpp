
/*
 * Checks how parsePortArgs turns a command line into a port and the index of the first argument it
 * left unread, or into an exit code with its message. Rows of one table run through a
 * parameterized test that branches on the expected exit code. A separate test covers the two root
 * options, which parse like the port but stay out of the help.
 */
#include "jobs/portopt.h"

#include <gtest/gtest.h>

#include "support/cases.h"

namespace progs {
namespace {

// exitCode decides which other fields count: port and next are compared only when it is negative,
// errHas only otherwise.
struct ArgsCase {
    std::vector<std::string> args;
    std::string port;  // when it parses
    int exitCode;      // -1: parses
    size_t next;
    std::string errHas;
};

class PortOption : public testing::TestWithParam<ArgsCase> {};

TEST_P(PortOption, CommandLine) {
    const ArgsCase& c = GetParam();
    PortArgs r = parsePortArgs(c.args, "talven-unit");
    EXPECT_EQ(r.exitCode, c.exitCode);
    if (c.exitCode < 0) {
        EXPECT_EQ(r.port, c.port);
        EXPECT_EQ(r.next, c.next);
    } else {
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
        // The usage for help; after a mistake its reason and where the usage is.
        if (c.exitCode == 0) {
            EXPECT_NE(r.err.find(kPortUsage + " (default \"auto\")"), std::string::npos) << r.err;
        } else {
            // An exact match, so for a mistake errHas must be the message's whole first line; for
            // help any part of the usage will do.
            EXPECT_EQ(r.err, c.errHas + "\ntalven-unit --help shows the usage.\n");
        }
    }
}

// next shows where parsing stops: in "-p COM1 x -q" it is 2, so -q is never reported as undefined.
// "--" is consumed (1), a lone "-" is not (0).
const ArgsCase kArgsCases[] = {
    {{}, "auto", -1, 0, ""},
    {{"-p", "COM7"}, "COM7", -1, 2, ""},
    {{"-p=/dev/ttyUSB1"}, "/dev/ttyUSB1", -1, 1, ""},
    {{"--p", "COM3"}, "COM3", -1, 2, ""},
    {{"--p=COM4"}, "COM4", -1, 1, ""},
    {{"-p", "COM1", "-p", "COM2"}, "COM2", -1, 4, ""},
    {{"-p="}, "", -1, 1, ""},
    {{"-p", ""}, "", -1, 2, ""},
    {{"-p", "AUTO"}, "AUTO", -1, 2, ""},
    {{"-p", "-x"}, "-x", -1, 2, ""},
    {{"backup", "-p", "COM1"}, "auto", -1, 0, ""},
    {{"-p", "COM1", "x", "-q"}, "COM1", -1, 2, ""},
    {{"--", "-p", "COM1"}, "auto", -1, 1, ""},
    {{"-", "-p"}, "auto", -1, 0, ""},
    {{"-p"}, "", 2, 0, "flag needs an argument: -p"},
    {{"-x"}, "", 2, 0, "flag provided but not defined: -x"},
    {{"--port", "COM1"}, "", 2, 0, "flag provided but not defined: -port"},
    {{"---p", "COM1"}, "", 2, 0, "bad flag syntax: ---p"},
    {{"-h"}, "", 0, 0, "  -p string"},
    {{"-help"}, "", 0, 0, "Usage of talven-unit:"},
    {{"--help"}, "", 0, 0, "-p string"},
};
// The hidden listing roots of the window's tests: read, and kept out of the usage.
TEST(PortOptionRoots, HiddenFromTheUsage) {
    PortArgs r =
        parsePortArgs({"--sysfs-root", "/t/sys", "--dev-root=/t/dev", "-p", "COM1"}, "talven-unit");
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.port, "COM1");
    EXPECT_EQ(r.sysRoot, "/t/sys");
    EXPECT_EQ(r.devRoot, "/t/dev");
    EXPECT_EQ(parsePortArgs({}, "talven-unit").sysRoot, "");
    PortArgs help = parsePortArgs({"-h"}, "talven-unit");
    // Searches the whole help text, so any usage wording that contains "root" fails here too.
    EXPECT_EQ(help.err.find("root"), std::string::npos) << help.err;
}

// The command line, for the case name.
std::string argsLabel(const ArgsCase& c) {
    std::string line = "args";
    for (const auto& a : c.args) line += " " + a;
    return line;
}
INSTANTIATE_TEST_SUITE_P(, PortOption, testing::ValuesIn(kArgsCases),
                         testsupport::NumberedCaseName<argsLabel>{});

}  // namespace
}  // namespace progs
