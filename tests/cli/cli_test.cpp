// talven-cli end to end: the real binary against talven-sim on a pseudo-terminal, and
// against fake sysfs trees for the port search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "base/format.h"
#include "jobs/backupall.h"
#include "program/rowfilter.h"
#include "program/xls.h"
#include "records/deviceid.h"
#include "records/history_os.h"
#include "records/journal.h"
#include "records/texts.h"
#include "support/cases.h"
#include "support/fake_sysfs.h"
#include "support/lock.h"
#include "support/pty.h"

#ifndef TALVEN_CLI_PATH
#error "TALVEN_CLI_PATH must name the talven-cli binary"
#endif

namespace {

using namespace std::chrono_literals;

// Every talven-cli run keeps its history and journal in a folder of the tests' own
// (TALVEN_UNIT_HISTORY), never in the user's.
class HistoryOfTheTests : public testing::Environment {
  public:
    // The environment's SetUp runs before the first test. The last argument of setenv overwrites a
    // value that is already there, so a folder set in the shell that starts the tests does not
    // take effect.
    void SetUp() override {
        folder_ = testsupport::tempDir() + "/history";
        ::setenv("TALVEN_UNIT_HISTORY", folder_.c_str(), 1);
    }

  private:
    std::string folder_;
};
// Initializing this constant registers the environment before main runs the tests, which is when
// googletest needs to know it. Googletest takes ownership of the object, so nothing here may
// delete it.
const testing::Environment* const kHistory =
    testing::AddGlobalTestEnvironment(new HistoryOfTheTests);
using testsupport::FakeSysfs;
using testsupport::PtyPair;
using testsupport::SimProcess;
using Rows = std::vector<std::vector<std::string>>;

struct Outcome {
    int status = -1;
    std::string out, err;
    std::string lastErrLine() const { return lastErrLines(1); }
    // The last `n` lines of standard error, without the last line end.
    std::string lastErrLines(size_t n) const {
        std::string e = err;
        if (!e.empty() && e.back() == '\n') e.pop_back();
        size_t at = e.size();
        for (; n > 0 && at != std::string::npos; --n)
            at = at == 0 ? std::string::npos : e.rfind('\n', at - 1);
        return at == std::string::npos ? e : e.substr(at + 1);
    }
};

// Runs talven-cli to its end; `during` is called with its process id once it runs.
// With `terminal`, its standard error is that terminal, and err what came out there.
Outcome cli(const std::vector<std::string>& args, const std::function<void(pid_t)>& during = {},
            PtyPair* terminal = nullptr, const char* program = TALVEN_CLI_PATH) {
    // One pipe for each output stream, element 0 to read and element 1 to write. Both are made
    // even when a terminal takes standard error; that pipe then just reports its end once its
    // write side is closed.
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    int errFd = err[1];
    // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
    // process by being opened here.
    if (terminal) errFd = ::open(terminal->path().c_str(), O_RDWR | O_NOCTTY);
    pid_t pid = testsupport::spawn(all, out[1], errFd, {out[0], out[1], err[0], err[1]});
    // The parent gives up its copies of the write ends, because a pipe reports its end only when
    // the last writer is gone; with one left open the reading loop below would wait forever. With
    // a terminal, errFd is a descriptor of its own and needs its own close besides err[1].
    if (terminal) ::close(errFd);
    ::close(out[1]);
    ::close(err[1]);
    // The callback runs on this thread and nothing is read until it returns. It therefore has to
    // come to an end by itself, and what the program prints meanwhile waits in the pipes.
    if (during) during(pid);
    Outcome o;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&o.out, &o.err};
    int open = 2;
    // Both streams are read together, so a program that fills one pipe is not held up while the
    // test waits on the other. There is no time limit: the loop ends when both pipes have closed
    // or poll fails.
    while (open > 0 && ::poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, not only POLLIN. A closed pipe may report just a hang-up,
            // and the read that then returns 0 is what ends that stream.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll passes over negative descriptors, so the finished stream keeps its place in
                // the array and the index still matches its sink.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    // The wait comes after both pipes are drained. Waiting first could hang, since a program
    // blocked on a full pipe does not get to its exit.
    int st = 0;
    ::waitpid(pid, &st, 0);
    // The shell's convention for signals: a process ended by SIGINT, signal 2, gives 130. A
    // program that exits with 130 by itself looks the same here.
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    // With a terminal the pipe for standard error got nothing from the program, so err is filled
    // from the terminal's other end instead.
    if (terminal) o.err = terminal->received(200ms);
    return o;
}

// Counts the letter P, which starts a store line such as "P,1,..." and is also the whole of a
// listing request. A log with one listing and 999 stores therefore gives 1000, and callers have to
// allow for the listing.
int storesIn(const std::string& log) {
    return static_cast<int>(std::count(log.begin(), log.end(), 'P'));
}

struct StatusCase {
    std::vector<std::string> args;
    int status;
    std::string out;  // exact standard output; "*" not checked
    std::string err;  // standard error's last lines (status 0, 1; as many as it has) or first
                      // line (2); "*" not checked
};

class CliExitStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(CliExitStatus, OfCommandLine) {
    const StatusCase& c = GetParam();
    const std::string usage = "serial port (/dev/ttyUSB0, etc)";
    Outcome o = cli(c.args);
    EXPECT_EQ(o.status, c.status) << o.err;
    if (c.out != "*") {
        EXPECT_EQ(o.out, c.out);
    }
    if (c.err != "*") {
        const size_t lines = static_cast<size_t>(std::count(c.err.begin(), c.err.end(), '\n')) + 1;
        EXPECT_EQ(c.status == 2 ? o.err.substr(0, o.err.find('\n')) : o.lastErrLines(lines), c.err);
    }
    if (c.status == 2) {
        EXPECT_NE(o.err.find(usage), std::string::npos) << "the usage follows the complaint";
    }
    if (c.status != 0) {
        EXPECT_NE(o.err, "");
    }
}

// The command line, without the program's name.
std::string argsLabel(const StatusCase& c) {
    // Each argument is put behind a space, so {"find", "--all"} becomes " find --all" and the row
    // without arguments gives an empty label.
    std::string line;
    for (const auto& a : c.args) line += " " + a;
    return line;
}

std::vector<StatusCase> statusCases() {
    static FakeSysfs none;  // a computer without serial ports, shared by the rows
    return {
        {{"--version"}, 0, "talven-cli " TU_VERSION "\n", ""},
        {{"-p", "COM7", "find"}, 0, "COM7\n", ""},
        {{"-p=", "find"}, 0, "\n", ""},
        {{"-p", "/nonexistent", "upload", "x"},
         1,
         "",
         "open /nonexistent: No such file or directory\n"
         "Plug the adapter in again, then start the upload again. Nothing was stored."},
        {{"-p", "/nonexistent", "backup", "x"},
         1,
         "",
         "open /nonexistent: No such file or directory\n"
         "Plug the adapter in again, then start the backup again. Nothing was saved at x.xlsx."},
        {{"--sysfs-root", none.sys(), "--dev-root", none.dev(), "find"}, 1, "", "Port not found"},
        {{"--sysfs-root", none.sys(), "--dev-root", none.dev(), "find", "--all"},
         1,
         "",
         "Port not found"},
        {{"--sysfs-root", "/nonexistent", "ports"},
         1,
         "",
         "Error while enumerating serial ports: open /nonexistent: No such file or directory"},
        {{"dump", "/nonexistent.xlsx"}, 1, "*", "*"},
        {{}, 2, "", "no command given"},
        {{"bogus"}, 2, "", "unknown command: bogus"},
        {{"backup"}, 2, "", "backup takes one argument: FILE"},
        {{"dump", "a", "b"}, 2, "", "dump takes one argument: FILE"},
        {{"check", "--json"}, 2, "", "check takes one argument: FILE"},
        {{"verify", "--json", "a"}, 2, "", "flag provided but not defined: -json"},
        {{"find", "--verify"}, 2, "", "flag provided but not defined: -verify"},
        {{"history", "a"}, 2, "", "history takes no arguments"},
        {{"find", "-p", "COM7"},
         2,
         "",
         "flag provided but not defined: -p"},  // options go before the command
        // A command's flags are read as the options are.
        {{"check", "--json=maybe", "a"},
         2,
         "",
         "invalid boolean value \"maybe\" for -json: parse error"},
        {{"upload", "--safety-copy=false", "--all-rows", "x"},
         2,
         "",
         "upload --all-rows needs --safety-copy"},
        {{"backup", "--notify", "mail qa", "x"}, 2, "", "backup --notify needs --all"},
        {{"backup", "--all", "--notify-timeout", "1s"},
         2,
         "",
         "backup --notify-timeout needs --notify"},
        {{"backup", "--all", "--notify", "mail qa", "--notify-timeout", "0s"},
         1,
         "",
         "backup --notify-timeout: \"0s\" is no duration (10s, 30m, 12h or 2d)"},
        {{"history", "--stale"}, 2, "", "flag needs an argument: -stale"},
        {{"upload", "x", "--verify"}, 2, "", "upload takes one argument: FILE"},  // flags first
        {{"-p", "/nonexistent", "upload", "--", "-x"},
         1,
         "",
         "open /nonexistent: No such file or directory\n"
         "Plug the adapter in again, then start the upload again. Nothing was stored."},
        {{"-x", "find"}, 2, "", "flag provided but not defined: -x"},
        {{"-p"}, 2, "", "flag needs an argument: -p"},
        {{"--sysfs-root", "/sys"}, 2, "", "no command given"},
        {{"--sysfs-root"}, 2, "", "flag needs an argument: -sysfs-root"},
        {{"diff", "a"}, 2, "", "diff takes 2 arguments: A B"},
        {{"upload", "--reason"}, 2, "", "flag needs an argument: -reason"},
        {{"backup", "--all", "x"}, 2, "", "backup --all takes no arguments"},
        {{"journal", "--since", "yesterday"},
         1,
         "",
         "journal --since: \"yesterday\" is no date (2026-12-17 or 2026-12-17T08:00:00Z)"},
        {{"journal", "--since", "2027-13-45"},
         1,
         "",
         "journal --since: \"2027-13-45\" is no date: there is no month 13"},
        {{"journal", "--since", "2027-02-29"},
         1,
         "",
         "journal --since: \"2027-02-29\" is no date: there is no day 29 in 2027-02"},
        {{"journal", "--since", "2027-01-02T25:99:00Z"},
         1,
         "",
         "journal --since: \"2027-01-02T25:99:00Z\" is no date: there is no hour 25"},
        {{"journal", "--since", "2027-01-02T23:99:00Z"},
         1,
         "",
         "journal --since: \"2027-01-02T23:99:00Z\" is no date: there is no minute 99"},
    };
}
INSTANTIATE_TEST_SUITE_P(, CliExitStatus, testing::ValuesIn(statusCases()),
                         testsupport::NumberedCaseName<argsLabel>{});

// talven-sim reads its flags as talven-cli and the window do, numbers checked.
TEST(Sim, MalformedCommandLineEndsWithStatusTwo) {
    // Each row gives the first line of standard error only, since the usage follows it. For -h
    // that line is empty, because the help asked for goes to standard output.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string firstErrLine;
    } cases[] = {
        {{"--line-delay", "x"}, 2, "invalid value \"x\" for flag -line-delay: parse error"},
        {{"--programs"}, 2, "flag needs an argument: -programs"},
        {{"--refuse", "x:ERR"}, 2, "invalid value \"x:ERR\" for flag -refuse: parse error"},
        {{"--bogus"}, 2, "flag provided but not defined: -bogus"},
        {{"-h"}, 0, ""},
    };
    for (const auto& c : cases) {
        // The same runner is used with another program: no callback, no terminal, and the
        // simulator's path in place of the default.
        Outcome o = cli(c.args, {}, nullptr, TALVEN_SIM_PATH);
        EXPECT_EQ(o.status, c.status) << c.args[0];
        EXPECT_EQ(o.err.substr(0, o.err.find('\n')), c.firstErrLine);
        // Help that was asked for is a result and belongs on standard output with status 0; the
        // same usage after a mistake belongs on standard error. Looking in the wrong stream would
        // make the check fail.
        const std::string& usage = c.status == 0 ? o.out : o.err;
        EXPECT_NE(usage.find("Usage of talven-sim:"), std::string::npos) << c.args[0];
    }
}

TEST(Cli, HelpListsTheCommandsOnStandardOutput) {
    for (const char* flag : {"-h", "--help"}) {
        Outcome o = cli({flag});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        // The texts are looked up one by one as parts of the output, so the test fixes neither
        // their order nor the spacing between them. Both spellings of the flag have to show them
        // all.
        for (const char* want :
             {"find", "ports", "backup FILE", "upload FILE", "dump FILE", "find --all",
              "upload --verify FILE", "check FILE", "check --json FILE", "verify FILE", "history",
              "history --json", "serial port (/dev/ttyUSB0, etc)"}) {
            EXPECT_NE(o.out.find(want), std::string::npos) << flag << " lacks " << want;
        }
    }
}

// An FTDI adapter's latency timer is shown; above 1 ms one line tells how to lower it.
TEST(Cli, PortsTellTheAdaptersLatencyTimer) {
    FakeSysfs sys;
    sys.addUsb("ttyUSB0", "0403", "6001", "TU0001");
    const std::vector<std::string> roots{"--sysfs-root", sys.sys(), "--dev-root", sys.dev(),
                                         "ports"};
    // The attribute is set again further down, between the two runs, so the second run reads 16
    // for the same adapter. The value 1 is the edge: it is shown but brings no advice.
    sys.addLatencyTimer("ttyUSB0", "1");
    Outcome fast = cli(roots);
    EXPECT_EQ(fast.status, 0) << fast.err;
    EXPECT_EQ(fast.out, sys.dev() + "/ttyUSB0\tusb\t0403:6001\tTU0001\tlatency 1 ms\n");
    EXPECT_EQ(fast.err, "");

    sys.addLatencyTimer("ttyUSB0", "16");
    Outcome slow = cli(roots);
    EXPECT_EQ(slow.status, 0) << slow.err;
    EXPECT_EQ(slow.out, sys.dev() + "/ttyUSB0\tusb\t0403:6001\tTU0001\tlatency 16 ms\n");
    // The advice goes to standard error and the status stays 0, so a script reading the list of
    // ports gets the same columns whether the timer is high or low.
    EXPECT_EQ(slow.err,
              "A latency timer above 1 ms slows uploads; a udev rule lowers it: "
              "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
              "ATTR{latency_timer}=\"1\"\n");
}

// Follows one simulated device through the three uses of a port: listing it, finding it and
// reading from it. The simulator's log grows over the whole test, so the order of the runs matters
// to the checks on it.
TEST(Cli, FindsTheDeviceBehindAUsbAdapter) {
    SimProcess sim;
    FakeSysfs sys;
    sys.addOnboard("ttyS0", "4");  // not USB: must not be asked
    sys.addUsb("ttyUSB0", "0403", "6001", "TU0001", sim.path());
    const std::vector<std::string> roots{"--sysfs-root", sys.sys(), "--dev-root", sys.dev()};
    // The list is taken by value, so the caller's stays as it was. The roots are put in front
    // because options are accepted only before the command.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), roots.begin(), roots.end());
        return more;
    };

    Outcome ports = cli(with({"ports"}));
    EXPECT_EQ(ports.status, 0) << ports.err;
    EXPECT_EQ(ports.out,
              sys.dev() + "/ttyS0\t-\n" + sys.dev() + "/ttyUSB0\tusb\t0403:6001\tTU0001\n");
    // The onboard port is listed with a dash and the USB one with its identifiers, all taken from
    // the tree. An empty log shows that no greeting reached the device.
    EXPECT_EQ(sim.log(), "") << "listing opens nothing";

    Outcome find = cli(with({"find"}));
    EXPECT_EQ(find.status, 0) << find.err;
    EXPECT_EQ(find.out, sys.dev() + "/ttyUSB0\n");
    // One greeting identifies the device. The onboard port stands first in the list but is not
    // part of the search, and it has no device behind it to answer.
    EXPECT_EQ(sim.log(), "HELLO\n");

    // The whole road: search, then the listing into a workbook.
    std::string file = testsupport::tempDir() + "/progs";
    // The name is given without an extension, and the backup adds ".xlsx" to it; both the message
    // and the file on disk have to show the completed name.
    Outcome backup = cli(with({"backup", file}));
    EXPECT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(backup.out, "Programs seved to " + file + ".xlsx\n");
    EXPECT_TRUE(testsupport::fileExists(file + ".xlsx"));
}

// Behind a USB adapter's latency timer the listing comes in packets of 62 bytes and a
// rest held for 16 ms: the backup still holds every program, as without it.
TEST(Cli, ListingArrivesWholeThroughAnAdaptersLatency) {
    const std::string dir = testsupport::tempDir();
    for (const char* programs : {"5", "999"}) {
        std::string dumps[2];
        // Round 0 talks to the simulator directly and round 1 through the delayed packets. Each
        // round has a fresh simulator with the same number of programs, so the two dumps may
        // differ only through the way the bytes arrived.
        for (int held = 0; held < 2; ++held) {
            std::vector<std::string> args{"--programs", programs};
            if (held) args.insert(args.end(), {"--adapter-latency", "16"});
            SimProcess sim(args);
            const std::string wb = dir + "/" + programs + (held ? "-held.xlsx" : ".xlsx");
            Outcome backup = cli({"-p", sim.path(), "backup", wb});
            ASSERT_EQ(backup.status, 0) << backup.err;
            dumps[held] = cli({"dump", wb}).out;
        }
        EXPECT_EQ(dumps[1], dumps[0]) << programs << " programs";
        // Equal dumps alone would also pass if both listings were cut short at the same place. The
        // row of the highest program number, for example one starting with ["999", has to be there
        // as well.
        EXPECT_NE(dumps[0].find("[\"" + std::string(programs) + "\","), std::string::npos);
    }
}

// Takes the programs once around: from a full device into a workbook, out of it as JSON, and from
// it into an empty device. What the second device receives has to match what the first one held.
TEST(Cli, BackupDumpUpload) {
    const std::string dir = testsupport::tempDir();
    SimProcess full;
    Outcome backup = cli({"-p", full.path(), "backup", dir + "/saved.xlsx"});
    ASSERT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(backup.out, "Programs seved to " + dir + "/saved.xlsx\n");

    Outcome dump = cli({"dump", dir + "/saved.xlsx"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    // The workbook keeps the pause as a word, "Pause" or an empty cell, and the heading row is
    // part of the dump. All cells come out as JSON strings, numbers included.
    EXPECT_EQ(
        dump.out,
        R"([["PRG No","Comp 1","Comp 2","Comp 3","Comp 4","Comp 5","Comp 6","Pause","Mix time, sec"],)"
        R"(["1","100","0","0","0","0","0","","30"],)"
        R"(["2","50","50","0","0","0","0","Pause","45"],)"
        R"(["3","25","25","25","25","0","0","","60"],)"
        R"(["10","10","20","30","40","50","60","Pause","120"],)"
        R"(["42","0","0","0","0","0","100","","5"]])"
        "\n");

    SimProcess empty({"--empty"});
    Outcome upload = cli({"-p", empty.path(), "upload", dir + "/saved.xlsx"});
    ASSERT_EQ(upload.status, 0) << upload.err;
    EXPECT_EQ(upload.out, "Program uploading done\n");
    // A row becomes "P", the number, six components, the pause as 0 or 1, and the time: the row of
    // program 2 with "Pause" and 45 is sent as P,2,50,50,0,0,0,0,1,45. The heading is not sent,
    // and a plain upload does not ask for a listing first.
    EXPECT_EQ(empty.log(),
              "P,1,100,0,0,0,0,0,0,30\nP,2,50,50,0,0,0,0,1,45\nP,3,25,25,25,25,0,0,0,60\n"
              "P,10,10,20,30,40,50,60,1,120\nP,42,0,0,0,0,0,100,0,5\n");
}

TEST(Cli, DeviceFailuresEndWithTheirText) {
    const std::string dir = testsupport::tempDir();
    SimProcess full;
    ASSERT_EQ(cli({"-p", full.path(), "backup", dir + "/saved.xlsx"}).status, 0);

    SimProcess refusing({"--refuse", "2:ERR FULL"});
    Outcome upload = cli({"-p", refusing.path(), "upload", dir + "/saved.xlsx"});
    EXPECT_EQ(upload.status, 1);
    EXPECT_EQ(upload.out, "");
    EXPECT_EQ(upload.err,
              "The device refused program 2 (row 3): ERR FULL\n"
              "1 of 5 programs were stored before this.\n");

    SimProcess endless({"--no-ok"});
    Outcome backup = cli({"-p", endless.path(), "backup", dir + "/never"});
    EXPECT_EQ(backup.status, 1);
    EXPECT_EQ(backup.lastErrLines(2),
              "Read line timeout\nCheck that the device is switched on and its cable is plugged "
              "in, then start the backup again. Nothing was saved "
              "at " +
                  dir + "/never.xlsx.");
    EXPECT_FALSE(testsupport::fileExists(dir + "/never.xlsx"));

    // A failed backup onto an existing workbook leaves it whole, and says so.
    const std::string before = testsupport::readFile(dir + "/saved.xlsx");
    Outcome over = cli({"-p", endless.path(), "backup", dir + "/saved.xlsx"});
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.lastErrLines(2),
              "Read line timeout\nCheck that the device is switched on and its cable is plugged "
              "in, then start the backup again. The file at " +
                  dir + "/saved.xlsx is as it was.");
    EXPECT_EQ(testsupport::readFile(dir + "/saved.xlsx"), before);
}

TEST(Cli, ProgressShowsOnATerminalOnly) {
    const std::string dir = testsupport::tempDir();
    SimProcess full;
    Outcome backup = cli({"-p", full.path(), "backup", dir + "/saved.xlsx"});
    ASSERT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(backup.err, "") << "nothing on a standard error that is no terminal";

    // A terminal of its own takes standard error here, while standard output stays a pipe. The
    // success message and the progress line can therefore be checked apart from each other.
    SimProcess empty({"--empty", "--line-delay", "60"});
    PtyPair terminal;
    Outcome upload = cli({"-p", empty.path(), "upload", dir + "/saved.xlsx"}, {}, &terminal);
    ASSERT_EQ(upload.status, 0) << upload.err;
    EXPECT_EQ(upload.out, "Program uploading done\n");
    // Each step starts with a carriage return and writes over the one before. The counter has to
    // reach the last of the five programs, not just start.
    EXPECT_NE(upload.err.find("\rStoring program 5 of 5"), std::string::npos) << upload.err;
    // A line feed would leave old steps standing on the screen. The final carriage return puts the
    // cursor back at the start, so whatever is printed next begins on a clean line.
    EXPECT_EQ(upload.err.find('\n'), std::string::npos) << "one line, rewritten in place";
    ASSERT_FALSE(upload.err.empty());
    EXPECT_EQ(upload.err.back(), '\r') << "the line is cleared at the end";
}

TEST(Cli, CtrlCStopsAtASafePoint) {
    const std::string dir = testsupport::tempDir();
    // The rows carry no heading, since writeXls puts it in itself. Thirty programs make the upload
    // long enough to be stopped in the middle.
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 30; ++i)
        rows.push_back({std::to_string(i), "1", "2", "3", "4", "5", "6", "", "9"});
    ASSERT_TRUE(progs::writeXls(dir + "/thirty.xlsx", rows));
    // Ctrl-C once the device has seen three store requests, or the listing request.
    auto interruptAt = [](const SimProcess& sim, int stores) {
        // The simulator is captured by reference, so it has to outlive the run that gets this
        // callback. The count is copied, as the outer function has returned by the time the
        // callback runs.
        return [&sim, stores](pid_t pid) {
            // Looks at the log every 10 ms, at most 500 times, so it waits about five seconds.
            // After that the signal is sent anyway, and the checks on the outcome fail instead of
            // the test hanging.
            for (int i = 0; i < 500 && storesIn(sim.log()) < stores; ++i) {
                std::this_thread::sleep_for(10ms);
            }
            // The transfer goes on for a moment after the awaited request, so more than three
            // stores may have gone out when the signal comes. The checks allow a range for that
            // reason.
            std::this_thread::sleep_for(150ms);
            ::kill(pid, SIGINT);
        };
    };

    SimProcess slow({"--empty", "--line-delay", "100"});
    Outcome upload = cli({"-p", slow.path(), "upload", dir + "/thirty.xlsx"}, interruptAt(slow, 3));
    EXPECT_EQ(upload.status, 1);
    EXPECT_EQ(upload.out, "");
    // How far the upload got depends on timing, so the number is taken from the device's log and
    // the message has to agree with it. At least 3 shows that the signal came after the wait, and
    // fewer than 30 that it did stop the upload.
    const int stored = storesIn(slow.log());
    EXPECT_EQ(upload.lastErrLine(),
              "Upload stopped after " + std::to_string(stored) + " of 30 programs.");
    EXPECT_GE(stored, 3);
    EXPECT_LT(stored, 30);
    // Stopping in the middle of a line would leave the device with half a request, and the next
    // transfer's first bytes would be added to it.
    EXPECT_EQ(slow.log().back(), '\n') << "the last store request went whole";

    SimProcess listing({"--programs", "50", "--line-delay", "50"});
    Outcome backup = cli({"-p", listing.path(), "backup", dir + "/never"}, interruptAt(listing, 1));
    EXPECT_EQ(backup.status, 1);
    EXPECT_EQ(backup.lastErrLine(), "Backup stopped; nothing written");
    EXPECT_FALSE(testsupport::fileExists(dir + "/never.xlsx"));
}

// Ctrl-C `after` the device has seen the next listing request, `times` times 200 ms apart.
std::function<void(pid_t)> interruptListing(const SimProcess& sim, std::chrono::milliseconds after,
                                            int times = 1) {
    // Everything is read through the reference to the simulator, which has to live until the run
    // is over. The delay and the number of signals are copied into the callback.
    return [&sim, after, times](pid_t pid) {
        // The simulator may have served transfers before, and their requests are still in its log.
        // Waiting for more than the present count, and not for a fixed one, lets the helper be
        // used several times on one device.
        const int before = storesIn(sim.log());
        for (int i = 0; i < 500 && storesIn(sim.log()) <= before; ++i)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(after);
        // With times 2 and a delay of 300 ms, the signals go out about 300 and 500 ms after the
        // request was seen.
        for (int k = 0; k < times; ++k) {
            if (k > 0) std::this_thread::sleep_for(200ms);
            ::kill(pid, SIGINT);
        }
    };
}

// A stopped backup leaves the line as it found it: the device's listing goes on after
// the stop, and the next transfer must not take what is left of it for its own answer.
TEST(Cli, TransferRightAfterAStoppedBackupSeesOnlyItsOwnAnswers) {
    const std::string dir = testsupport::tempDir();
    // The listing takes about 300 times 10 ms, or three seconds. Stopped after one second, it has
    // some two seconds left to run, which is what the timing check further down relies on.
    SimProcess sim({"--programs", "300", "--line-delay", "10"});
    PtyPair terminal;
    auto t0 = std::chrono::steady_clock::now();
    // The progress line is shown on a terminal, so the stop messages share err with it. They are
    // searched for as parts of the text and not compared as a last line.
    Outcome stopped =
        cli({"-p", sim.path(), "backup", dir + "/never"}, interruptListing(sim, 1s), &terminal);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(stopped.status, 1);
    EXPECT_NE(stopped.err.find("Stopping..."), std::string::npos) << stopped.err;
    EXPECT_NE(stopped.err.find("Backup stopped; nothing written"), std::string::npos);
    EXPECT_FALSE(testsupport::fileExists(dir + "/never.xlsx"));
    // A run that left at the signal would be over after little more than one second. The limit
    // lies below the full three seconds to allow for timing.
    EXPECT_GT(took, 2.5) << "it waited for the listing's end (300 lines, 10 ms each)";

    // The same simulator is asked again at once. Leftover lines, or the closing answer of the
    // stopped listing, would change the number of rows or end this listing early.
    Outcome again = cli({"-p", sim.path(), "backup", dir + "/all"});
    ASSERT_EQ(again.status, 0) << again.err;
    auto rows = progs::readXls(dir + "/all.xlsx");
    ASSERT_TRUE(rows) << rows.error().text;
    ASSERT_EQ(rows->size(), 301u) << "the header and every program";
    EXPECT_EQ((*rows)[rows->size() - 1][0], "300");

    // Now the transfer after the stop is an upload. It is sensitive in another way: it expects one
    // answer for each store, so a late +OK of the listing would be counted as the answer to the
    // first store.
    Rows five;
    for (int i = 1; i <= 5; ++i)
        five.push_back({std::to_string(i), "1", "2", "3", "4", "5", "6", "", "9"});
    ASSERT_TRUE(progs::writeXls(dir + "/five.xlsx", five));
    // This time the run has no terminal, so stopping is also exercised with standard error going
    // to a pipe.
    Outcome stopAgain =
        cli({"-p", sim.path(), "backup", dir + "/never"}, interruptListing(sim, 500ms));
    EXPECT_EQ(stopAgain.status, 1);
    Outcome upload = cli({"-p", sim.path(), "upload", dir + "/five.xlsx"});
    EXPECT_EQ(upload.status, 0) << "each store answered by its own +OK: " << upload.err;
    EXPECT_EQ(upload.out, "Program uploading done\n");
}

TEST(Cli, SecondCtrlCEndsAtOnceAndSaysTheDeviceMayStillSend) {
    const std::string dir = testsupport::tempDir();
    SimProcess sim({"--programs", "300", "--line-delay", "10"});
    PtyPair terminal;
    auto t0 = std::chrono::steady_clock::now();
    // The first signal asks for the orderly stop, which waits for the listing to end; the second
    // arrives 200 ms later, during that wait, and has to cut it short.
    Outcome o = cli({"-p", sim.path(), "backup", dir + "/never"}, interruptListing(sim, 300ms, 2),
                    &terminal);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // This is 130, whether the program ended by the signal or exited with that number, since both
    // give the same status here. An orderly stop ends with status 1 instead.
    EXPECT_EQ(o.status, 128 + SIGINT);
    EXPECT_NE(o.err.find("Stopping..."), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("the device may still be sending"), std::string::npos) << o.err;
    // The whole listing takes about three seconds and the second signal comes after roughly half a
    // second, so two seconds separate the two behaviours with room on either side.
    EXPECT_LT(took, 2.0) << "it did not wait for the listing's end";
    EXPECT_FALSE(testsupport::fileExists(dir + "/never.xlsx"));
}

// A backup ended at once (the second Ctrl-C) leaves the device sending the rest of its
// listing. The backup right after waits for the line to fall silent before it asks:
// it saves every program or says that the device kept sending, and never saves the
// rest of the earlier listing as the device's programs.
struct LeftSendingCase {
    // One speed and length of listing on the simulator, and what the next backup may make of it.
    // The count does two jobs: it is the expected number of programs, and 0 selects the branch for
    // a refusal.
    const char* name;
    std::vector<std::string> sim;
    int programs;  // what the backup right after saves; 0: it says the line is busy
};

class CliAfterAnAbandonedBackup : public testing::TestWithParam<LeftSendingCase> {};

TEST_P(CliAfterAnAbandonedBackup, SavesEveryProgramOrNone) {
    const LeftSendingCase& c = GetParam();
    const std::string dir = testsupport::tempDir();
    SimProcess sim(c.sim);
    Outcome abandoned =
        cli({"-p", sim.path(), "backup", dir + "/never"}, interruptListing(sim, 300ms, 2));
    ASSERT_EQ(abandoned.status, 128 + SIGINT) << abandoned.err;

    Outcome again = cli({"-p", sim.path(), "backup", dir + "/all"});
    if (c.programs == 0) {
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(again.out, "");
        EXPECT_EQ(again.lastErrLines(2),
                  "The device on " + sim.path() +
                      " did not stop sending within 6 seconds, so nothing was asked of it; try "
                      "again when it has finished, or switch it off and on\n"
                      "Nothing was saved at " +
                      dir + "/all.xlsx.");
        EXPECT_FALSE(testsupport::fileExists(dir + "/all.xlsx"));
        return;
    }
    ASSERT_EQ(again.status, 0) << again.err;
    auto rows = progs::readXls(dir + "/all.xlsx");
    ASSERT_TRUE(rows) << rows.error().text;
    ASSERT_EQ(rows->size(), static_cast<size_t>(c.programs) + 1) << "the header and every program";
    EXPECT_EQ((*rows)[1][0], "1");
    EXPECT_EQ((*rows)[rows->size() - 1][0], std::to_string(c.programs));
}

// The lines come closer together than the silence that ends the wait on a line where
// nothing was waiting (hw::kQuietTime), so the rest is heard whenever the port opens.
const LeftSendingCase kLeftSending[] = {
    {"listing ends within a second", {"--programs", "60", "--line-delay", "10"}, 60},
    // For longer than the wait may take (hw::kSettleLimit).
    {"slow listing goes on for seconds", {"--programs", "600", "--line-delay", "15"}, 0},
};
INSTANTIATE_TEST_SUITE_P(, CliAfterAnAbandonedBackup, testing::ValuesIn(kLeftSending),
                         testsupport::CaseName{});

// A backup killed in the middle of its listing (kill -9: nothing of it reads the rest)
// leaves the device sending. The search right after waits for the line to fall silent
// before it asks, so the rest of that listing is not taken for the answer to "HELLO".
TEST(Cli, SearchRightAfterAKilledBackupFindsTheDevice) {
    const std::string dir = testsupport::tempDir();
    SimProcess sim({"--programs", "999", "--wire-baud", "115200"});
    FakeSysfs sys;
    sys.addUsb("ttyUSB0", "0403", "6001", "TU0001", sim.path());
    Outcome killed = cli({"-p", sim.path(), "backup", dir + "/never"}, [&](pid_t pid) {
        for (int i = 0; i < 500 && storesIn(sim.log()) == 0; ++i) std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(300ms);
        ::kill(pid, SIGKILL);
    });
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    Outcome found = cli({"--sysfs-root", sys.sys(), "--dev-root", sys.dev(), "find"});
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out, sys.dev() + "/ttyUSB0\n");
    EXPECT_EQ(sim.log(), "P\nHELLO\n") << "one question of the search, and only after the rest";
}

// The port is opened for exclusive use and released at its close: while another
// process keeps the terminal open (the simulator does), a user without root's
// privileges opens it again for the next transfer.
TEST(Cli, BackupsInARowAsAUserWithoutPrivileges) {
    const std::string runuser = "/usr/sbin/runuser";
    // Changing to another user needs root, and the tool for it is not on every system. The test is
    // skipped in both cases, as its failure would say nothing about the port.
    if (::geteuid() != 0) GTEST_SKIP() << "runs talven-cli as nobody, which needs root";
    if (::access(runuser.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << runuser;
    SimProcess sim;
    // The terminal belongs to the user running the tests, so nobody needs the right to read and
    // write it. The folder below is opened up too, because the workbooks and the history are
    // written there under that user.
    ASSERT_EQ(::chmod(sim.path().c_str(), 0666), 0);
    const std::string dir = testsupport::tempDir();
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    // The simulator lives through both rounds. The second one is the point of the test: it fails
    // if the first left the port locked for other processes.
    for (const std::string& file : {dir + "/first.xlsx", dir + "/second.xlsx"}) {
        // Its history where it may write, as its own would be.
        Outcome o = cli({"-u", "nobody", "--", "/usr/bin/env", "TALVEN_UNIT_HISTORY=" + dir + "/h",
                         TALVEN_CLI_PATH, "-p", sim.path(), "backup", file},
                        {}, nullptr, runuser.c_str());
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "Programs seved to " + file + "\n");
    }
}

// A workbook as a backup writes it: the header row, then `rows`.
std::string workbook(const Rows& rows) {
    // Each call takes its path from tempDir, so a test calling this gets its workbook in the
    // tests' temporary area under a fixed file name.
    std::string path = testsupport::tempDir() + "/progs.xlsx";
    // An exception is used because googletest's fatal assertions work only in functions that
    // return nothing, and this one returns the path.
    if (auto r = progs::writeXls(path, rows); !r) throw std::runtime_error(r.error().text);
    return path;
}

// A command's flag is read as an option is: either dash, a value after "=", the last
// of several.
TEST(Cli, CommandFlagsAreReadAsTheOptionsAre) {
    const std::string path = workbook({{"7", "10", "20", "30", "40", "50", "60", "", "15"}});
    const std::string text = cli({"check", path}).out;
    const std::string json = cli({"check", "--json", path}).out;
    // The table below compares whole outputs with these two. If they were equal it could not tell
    // which form a flag had chosen, so the test stops here.
    ASSERT_NE(text, json);
    // Repeated flags show that the last one wins: "--json --json=false" gives the text form, and
    // "--json=false -json" gives JSON. All spellings have to produce exactly the output of the
    // plain command.
    const struct {
        std::vector<std::string> flags;
        bool json;
    } cases[] = {
        {{"-json"}, true},
        {{"--json=true"}, true},
        {{"--json=1"}, true},
        {{"--json", "--json"}, true},
        {{"--json=false"}, false},
        {{"-json=0"}, false},
        {{"--json", "--json=false"}, false},
        {{"--json=false", "-json"}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"check"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back(path);
        std::string label;
        for (const auto& f : c.flags) label += " " + f;
        Outcome o = cli(args);
        EXPECT_EQ(o.status, 0) << label << ": " << o.err;
        EXPECT_EQ(o.out, c.json ? json : text) << label;
    }
}

TEST(Cli, CheckShowsWhatAnUploadDoesWithEachRow) {
    // The heading takes row 1, so the first entry of this list is row 2 in the output. Each entry
    // is there for one rule: a missing time, an empty row, a number with a letter, a sign, leading
    // zeros and values that are not whole numbers.
    const std::string path = workbook({
        {"7", "10", "20", "30", "40", "50", "60", "", "15"},
        {"8", "1", "2", "3", "4", "5", "6", "yes", ""},  // no mixing time: 8 cells
        {},
        {"12a", "1", "2", "3", "4", "5", "6", "", "30"},
        {"+9", "1", "2", "3", "4", "5", "6", "Pause", "30", "note"},
        {"007", "11", "21", "31", "41", "51", "61", "0", "16"},
        {"11", "2.5", "21", "31", "41", "51", "61", "No", "abc"},
    });
    Outcome text = cli({"check", path});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.err, "");
    // Numbers are compared by value but sent as typed: 007 counts as program 7 and so repeats row
    // 2, yet goes out as P,007. A pause cell gives 0 when it is empty or "0", and "No" gives 1.
    // Rows 2, 6, 7 and 8 are stored and 1, 3, 4 and 5 skipped; one warning each for rows 6 and 7
    // and three for row 8 make five.
    EXPECT_EQ(text.out,
              "row 1: skip: first cell \"PRG No\" is not a program number 1..999\n"
              "row 2: store P,7,10,20,30,40,50,60,0,15\n"
              "row 3: skip: Mix time (column I) is empty\n"
              "row 4: skip: empty row\n"
              "row 5: skip: first cell \"12a\" is not a program number 1..999\n"
              "row 6: store P,+9,1,2,3,4,5,6,1,30\n"
              "row 6: warning: 10 cells; only the first nine are sent, not column J\n"
              "row 7: store P,007,11,21,31,41,51,61,0,16\n"
              "row 7: warning: program 7 is also stored by row 2; the device keeps this later "
              "row\n"
              "row 8: store P,11,2.5,21,31,41,51,61,1,abc\n"
              "row 8: warning: component 1 \"2.5\" is not a whole number; the device may refuse "
              "it or read it otherwise\n"
              "row 8: warning: pause \"No\" is sent as 1: pause on\n"
              "row 8: warning: mixing time \"abc\" is not a whole number; the device may refuse "
              "it or read it otherwise\n"
              "4 to store, 4 skipped, 5 warnings\n");

    // The same findings as one document. A skipped row has a reason, while a stored one has its
    // request and a list of warnings that is present even when empty. Quotes from the cells are
    // escaped, and the totals stand at the end.
    Outcome json = cli({"check", "--json", path});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(
        json.out,
        R"({"rows":[)"
        R"({"row":1,"action":"skip","reason":"first cell \"PRG No\" is not a program number 1..999"},)"
        R"({"row":2,"action":"store","request":"P,7,10,20,30,40,50,60,0,15","warnings":[]},)"
        R"({"row":3,"action":"skip","reason":"Mix time (column I) is empty"},)"
        R"({"row":4,"action":"skip","reason":"empty row"},)"
        R"({"row":5,"action":"skip","reason":"first cell \"12a\" is not a program number 1..999"},)"
        R"({"row":6,"action":"store","request":"P,+9,1,2,3,4,5,6,1,30",)"
        R"("warnings":["10 cells; only the first nine are sent, not column J"]},)"
        R"({"row":7,"action":"store","request":"P,007,11,21,31,41,51,61,0,16",)"
        R"("warnings":["program 7 is also stored by row 2; the device keeps this later row"]},)"
        R"({"row":8,"action":"store","request":"P,11,2.5,21,31,41,51,61,1,abc","warnings":[)"
        R"("component 1 \"2.5\" is not a whole number; the device may refuse it or read it otherwise",)"
        R"("pause \"No\" is sent as 1: pause on",)"
        R"("mixing time \"abc\" is not a whole number; the device may refuse it or read it otherwise"]}],)"
        R"("store":4,"skipped":4,"warnings":5})"
        "\n");

    // What the check promises is what an upload sends.
    SimProcess empty({"--empty"});
    // The same workbook is now sent to an empty device, and its log has to hold the four requests
    // shown above in the same order and with the same characters, the doubtful values included.
    ASSERT_EQ(cli({"-p", empty.path(), "upload", path}).status, 0);
    EXPECT_EQ(empty.log(),
              "P,7,10,20,30,40,50,60,0,15\nP,+9,1,2,3,4,5,6,1,30\nP,007,11,21,31,41,51,61,0,16\n"
              "P,11,2.5,21,31,41,51,61,1,abc\n")
        << "warnings change nothing an upload sends";

    for (const auto& args : {std::vector<std::string>{"check", "/nonexistent.xlsx"},
                             std::vector<std::string>{"check", "--json", "/nonexistent.xlsx"}}) {
        Outcome missing = cli(args);
        EXPECT_EQ(missing.status, 1);
        // The message is compared with the one dump gives for the same path, so the commands
        // cannot drift apart. Only its beginning is spelled out, as the rest comes from the
        // reader.
        EXPECT_EQ(missing.lastErrLine(), cli({"dump", "/nonexistent.xlsx"}).lastErrLine());
        EXPECT_TRUE(missing.lastErrLine().starts_with("File \"/nonexistent.xlsx\" opening error: "))
            << missing.lastErrLine();
    }
}

TEST(Cli, CheckOfAFileThatIsNoWorkbook) {
    const std::string path = testsupport::tempDir() + "/notes.xlsx";
    testsupport::writeFile(path, "not a workbook\n");
    const std::string error = "File \"" + path + "\" opening error: zip: not a valid zip file";

    // The reader's failure line on standard output, as dump gives it.
    Outcome text = cli({"check", path});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "zip: not a valid zip file\n");
    const std::string next =
        "notes.xlsx is not an XLSX workbook; an .xls or .ods file? Save it as .xlsx in the "
        "spreadsheet program.";
    EXPECT_EQ(text.err, error + "\n" + next + "\n");

    // With --json standard output stays one JSON document.
    Outcome json = cli({"check", "--json", path});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.out, "{\"error\":\"File \\\"" + path +
                            "\\\" opening error: zip: not a valid zip file\\n" + next + "\"}\n");
    EXPECT_EQ(json.err, error + "\n" + next + "\n");
}

// talven-cli run with XDG_STATE_HOME set to `state`, through env(1), and the history
// folder where that puts it.
Outcome cliWithState(const std::string& state, const std::vector<std::string>& args) {
    // The variable set for the whole test program would decide the folder, so env removes it with
    // -u before setting the state folder. Env wants its options first, then the assignments, then
    // the program.
    std::vector<std::string> all{"-u", "TALVEN_UNIT_HISTORY", "XDG_STATE_HOME=" + state,
                                 TALVEN_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return cli(all, {}, nullptr, "/usr/bin/env");
}

TEST(Cli, HistoryListsTheSafetyCopiesNewestFirst) {
    const std::string state = testsupport::tempDir();
    const std::string folder = state + "/talven-unit/history";

    std::filesystem::create_directories(folder);
    for (const auto& args :
         {std::vector<std::string>{"history"}, std::vector<std::string>{"history", "--json"}}) {
        Outcome none = cliWithState(state, args);
        EXPECT_EQ(none.status, 0) << none.err;
        EXPECT_EQ(none.err, "");
        EXPECT_EQ(none.out, args.size() == 1
                                ? "no versions (safety copies or backups) in " + folder + "\n"
                                : "{\"folder\":\"" + folder + "\",\"copies\":[]}\n");
    }

    const std::string older = folder + "/2026-12-14_090005_ttyUSB0.xlsx";
    const std::string newer = folder + "/2026-12-15_143002_A50285BI.xlsx";
    const std::string broken = folder + "/2026-12-15_080000_COM6.xlsx";
    ASSERT_TRUE(progs::writeXls(older, {{"7", "10", "20", "30", "40", "50", "60", "", "15"}}));
    ASSERT_TRUE(progs::writeXls(newer, {{"1", "1", "2", "3", "4", "5", "6", "0", "30"},
                                        {"12a", "1", "2", "3", "4", "5", "6", "0", "30"},
                                        {"2", "1", "2", "3", "4", "5", "6", "1", "30"}}));
    testsupport::writeFile(broken, "not a workbook\n");
    testsupport::writeFile(folder + "/notes.txt", "");
    const std::string error = "File \"" + broken + "\" opening error: zip: not a valid zip file";

    Outcome text = cliWithState(state, {"history"});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "2026-12-15 14:30:02\tA50285BI\t2\t" + newer + "\n" +
                            "2026-12-15 08:00:00\tCOM6\t-\t" + broken + "\t" + error + "\n" +
                            "2026-12-14 09:00:05\tttyUSB0\t1\t" + older + "\n");

    Outcome json = cliWithState(state, {"history", "--json"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"folder\":\"" + folder + "\",\"copies\":[" +
                  R"({"time":"2026-12-15 14:30:02","device":"A50285BI","programs":2,"path":")" +
                  newer + R"("},)" +
                  R"({"time":"2026-12-15 08:00:00","device":"COM6","error":"File \")" + broken +
                  R"(\" opening error: zip: not a valid zip file","path":")" + broken + R"("},)" +
                  R"({"time":"2026-12-14 09:00:05","device":"ttyUSB0","programs":1,"path":")" +
                  older + R"("}]})" + "\n");
}

// Whether the history folder holds a workbook, in it or a device's folder: the journal
// beside them records every transfer, also one that kept nothing.
bool keepsACopy(const std::string& history) {
    // The iterator below throws for a folder that does not exist, and a run that never got to make
    // its history is an ordinary case here.
    if (!std::filesystem::exists(history)) return false;
    for (const auto& e : std::filesystem::recursive_directory_iterator(history)) {
        if (e.path().extension() == ".xlsx") return true;
    }
    return false;
}

// A backup names its device in the workbook: check says whose backup it is, and an
// upload of it to another device says so before its first store.
TEST(Cli, ABackupOfAnotherDeviceIsSaidSo) {
    const std::string dir = testsupport::tempDir();
    const std::string state = dir + "/state";
    SimProcess a, b;
    const std::string devA = a.path().substr(a.path().rfind('/') + 1);
    const std::string devB = b.path().substr(b.path().rfind('/') + 1);
    const std::string wb = dir + "/a.xlsx";
    ASSERT_EQ(cliWithState(state, {"-p", a.path(), "backup", wb}).status, 0);
    auto book = progs::readBook(wb);
    ASSERT_TRUE(book && book->origin) << "the workbook names its device";
    const std::string taken = book->origin->taken.substr(0, 16);

    Outcome check = cli({"check", wb});
    ASSERT_EQ(check.status, 0) << check.err;
    EXPECT_TRUE(check.out.starts_with("This workbook is a backup of device " + devA + ", taken " +
                                      taken + ".\nrow 1: skip: "))
        << check.out;
    Outcome json = cli({"check", "--json", wb});
    EXPECT_NE(json.out.find(",\"origin\":{\"device\":\"" + devA + "\",\"taken\":\"" +
                            book->origin->taken + "\"}}"),
              std::string::npos)
        << json.out;

    Outcome same = cliWithState(state, {"-p", a.path(), "upload", "--safety-copy", wb});
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.err, "") << "a backup of this device says nothing of it";
    Outcome other = cliWithState(state, {"-p", b.path(), "upload", "--safety-copy", wb});
    ASSERT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(other.err, "This workbook is a backup of device " + devA + ", taken " + taken +
                             "; you are uploading to " + devB + ".\n");
}

TEST(Cli, UploadWithSafetyCopyKeepsTheDeviceFirstOrStoresNothing) {
    const std::string dir = testsupport::tempDir();
    const std::string wb = dir + "/up.xlsx";
    ASSERT_TRUE(progs::writeXls(wb, {{"1", "1", "2", "3", "4", "5", "6", "", "9"},
                                     {"7", "1", "2", "3", "4", "5", "6", "Pause", "9"}}));
    const std::string stores = "P,1,1,2,3,4,5,6,0,9\nP,7,1,2,3,4,5,6,1,9\n";

    // The device's programs (the simulator's five) are saved before the first store.
    const std::string state = dir + "/state";
    SimProcess sim;
    Outcome o = cliWithState(state, {"-p", sim.path(), "upload", "--safety-copy", wb});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(sim.log(), "P\n" + stores);
    const std::string prefix = "Safety copy saved to " + state + "/talven-unit/history/";
    ASSERT_TRUE(o.out.starts_with(prefix)) << o.out;
    const std::string copy = o.out.substr(21, o.out.find('\n') - 21);
    EXPECT_EQ(o.out.substr(o.out.find('\n') + 1), "Program uploading done\n");
    auto kept = progs::readXls(copy);
    ASSERT_TRUE(kept) << kept.error().text;
    ASSERT_EQ(kept->size(), 6u);
    EXPECT_EQ((*kept)[5].copy(),
              (std::vector<std::string>{"42", "0", "0", "0", "0", "0", "100", "", "5"}));

    // With the verification too: the stores are read back.
    SimProcess both;
    o = cliWithState(state, {"-p", both.path(), "upload", "--verify", "--safety-copy", wb});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(both.log(), "P\n" + stores + "P\n");

    // The device refuses the second store: the program and its line, then what it holds
    // now and where its programs before the upload are; the copy's line stays on
    // standard output.
    SimProcess refusing({"--refuse", "2:E03 value out of range"});
    o = cliWithState(state, {"-p", refusing.path(), "upload", "--safety-copy", wb});
    EXPECT_EQ(o.status, 1);
    ASSERT_TRUE(o.out.starts_with(prefix)) << o.out;
    const std::string refusedCopy = o.out.substr(21, o.out.find('\n') - 21);
    EXPECT_EQ(o.out, "Safety copy saved to " + refusedCopy + "\n");
    EXPECT_EQ(o.err,
              "The device refused program 7 (row 3): E03 value out of range\n"
              "1 of 2 programs were stored before this.\n"
              "The device's programs before the upload are kept in " +
                  refusedCopy + ".\n");

    // A history folder that cannot be made: the device is read, nothing is stored.
    const std::string blocked = dir + "/blocked";
    testsupport::writeFile(blocked, "");
    SimProcess kept2;
    o = cliWithState(blocked, {"-p", kept2.path(), "upload", "--safety-copy", wb});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err, "");
    EXPECT_EQ(kept2.log(), "P\n");

    // A listing that never ends: nothing is stored, no copy is made.
    const std::string fresh = dir + "/fresh";
    SimProcess noOk({"--no-ok"});
    o = cliWithState(fresh, {"-p", noOk.path(), "upload", "--safety-copy", wb});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err,
              "Read line timeout\nCheck that the device is switched on and its cable is "
              "plugged in, then start the upload again. Nothing was stored.\n");
    EXPECT_EQ(noOk.log(), "P\n");
    EXPECT_FALSE(keepsACopy(fresh + "/talven-unit/history"));
}

// A full device and a backup of it with three programs edited: the guarded upload
// sends those three and nothing else, and the device then holds the whole workbook;
// --all-rows sends every row, and only with --safety-copy.
TEST(Cli, GuardedUploadSendsOnlyTheProgramsThatChange) {
    const std::string dir = testsupport::tempDir();
    const std::string state = dir + "/state", wb = dir + "/edited.xlsx";
    {
        // The block ends this simulator as soon as the backup is written. The uploads below start
        // with devices of their own that hold the same 999 programs.
        SimProcess full({"--programs", "999"});
        ASSERT_EQ(cli({"-p", full.path(), "backup", dir + "/full.xlsx"}).status, 0);
    }
    auto read = progs::readXls(dir + "/full.xlsx");
    ASSERT_TRUE(read) << read.error().text;
    ASSERT_EQ(read->size(), 1000u);  // the headings and 999 programs
    // Row 0 holds the headings, so the index of a row is also its program number. The cells are
    // copied out because the next steps change them.
    std::vector<std::vector<std::string>> rows;
    for (const auto cells : *read) rows.push_back(cells.copy());
    std::string stores;
    // One program near the start, one in the middle and the very last. Cell 8 is the mixing time;
    // the expected line is put together as the upload does it: the number, cells 1 to 6, the pause
    // as 1 or 0, and the new time.
    for (size_t r : {7, 500, 999}) {
        rows[r][8] = "600";
        stores += "P," + rows[r][0] + ",";
        for (size_t f = 1; f <= 6; ++f) stores += rows[r][f] + ",";
        stores += (rows[r][7] == "Pause" ? "1," : "0,") + rows[r][8] + "\n";
    }
    ASSERT_TRUE(progs::writeXls(wb, rows));

    SimProcess sim({"--programs", "999"});
    Outcome o = cliWithState(state, {"-p", sim.path(), "upload", "--safety-copy", "--verify", wb});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out.find("Program uploading done\n") != std::string::npos) << o.out;
    // The exact log leaves no room for stores of unchanged programs. Read-back comes last and
    // compares the entire workbook, not just the three rows sent.
    EXPECT_EQ(sim.log(), "P\n" + stores + "P\n") << "three stores between the two listings";

    // A new device is needed, since the first now holds the edited programs. The listing for the
    // copy is one P and every one of the 999 rows is another.
    SimProcess all({"--programs", "999"});
    o = cliWithState(state, {"-p", all.path(), "upload", "--safety-copy", "--all-rows", wb});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(storesIn(all.log()), 1 + 999);

    SimProcess plain({"--programs", "999"});
    o = cli({"-p", plain.path(), "upload", "--all-rows", wb});
    EXPECT_EQ(o.status, 2);
    EXPECT_TRUE(o.err.starts_with("upload --all-rows needs --safety-copy\n")) << o.err;
    // The command line is turned down before the port is used, so the device sees nothing at all.
    EXPECT_EQ(plain.log(), "");
}

// A notes sheet in front of the program sheet: an upload of it would store nothing
// while saying all is well. The guarded upload refuses it before reading the device;
// check says where the programs are; the plain upload stays as it always was.
TEST(Cli, FirstSheetWithoutProgramsIsRefusedByTheGuardedUpload) {
    const std::string wb = TU_FIXTURES "/openpyxl-notes-first.xlsx";
    const std::string said =
        "The first sheet, \"Notes\", holds no program rows; the programs are on sheets "
        "\"Programs\" and \"Old\".";
    const std::string state = testsupport::tempDir();
    // Both forms of the guarded upload have to refuse. Each gets a fresh simulator, so an empty
    // log speaks for that run alone.
    for (const auto& args : {std::vector<std::string>{"upload", "--safety-copy", wb},
                             std::vector<std::string>{"upload", "--safety-copy", "--verify", wb}}) {
        SimProcess sim;
        std::vector<std::string> all{"-p", sim.path()};
        all.insert(all.end(), args.begin(), args.end());
        Outcome o = cliWithState(state, all);
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.lastErrLine(), said);
        EXPECT_EQ(sim.log(), "") << "the device is not read";
    }
    EXPECT_FALSE(keepsACopy(state + "/talven-unit/history")) << "nothing kept";

    Outcome check = cli({"check", wb});
    EXPECT_EQ(check.status, 0);
    // check ends with status 0 and its usual totals, then adds the sentence the guarded upload
    // gives as its error. The wording is shared through one string here, so a change in only one
    // of the commands is noticed.
    EXPECT_TRUE(check.out.ends_with("0 to store, 2 skipped, 0 warnings\n" + said + "\n"))
        << check.out;

    SimProcess plain;
    Outcome o = cli({"-p", plain.path(), "upload", wb});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Program uploading done\n");
    // The plain upload reports success although nothing reached the device: the sheet has two rows
    // and neither holds a program.
    EXPECT_EQ(plain.log(), "");
}

TEST(Cli, HelpAfterACommandShowsItsUsageAndTouchesNoPort) {
    SimProcess sim;
    FakeSysfs sys;
    // A device is placed behind the adapter so that a search started by mistake would leave a
    // greeting in its log. Without it the last check could not fail.
    sys.addUsb("ttyUSB0", "0403", "6001", "TU0001", sim.path());
    for (const char* cmd :
         {"find", "ports", "backup", "upload", "dump", "check", "verify", "history"}) {
        for (const char* help : {"--help", "-h"}) {
            Outcome o = cli({"--sysfs-root", sys.sys(), "--dev-root", sys.dev(), cmd, help});
            EXPECT_EQ(o.status, 0) << cmd << " " << help << ": " << o.err;
            EXPECT_EQ(o.err, "");
            // The usage names the program by the path it was started with, followed by the command
            // and then that command's own lines.
            EXPECT_TRUE(o.out.starts_with(std::string("Usage of ") + TALVEN_CLI_PATH + " " + cmd +
                                          ":\n  " + cmd))
                << o.out;
        }
    }
    // Help is also recognized after another flag of the command. It still shows all forms of
    // upload, not just the one that was being typed.
    Outcome upload = cli({"upload", "--verify", "--help"});
    EXPECT_NE(upload.out.find("  upload FILE "), std::string::npos) << upload.out;
    EXPECT_NE(upload.out.find("  upload --verify FILE "), std::string::npos) << upload.out;
    EXPECT_EQ(upload.out.find("  backup"), std::string::npos) << "only the command asked about";
    EXPECT_EQ(sim.log(), "") << "no search, no port opened";
}

TEST(Cli, UploadLeavesOutRowsTheLineCannotCarry) {
    // Each of the three middle rows has a character that would break the line format. Sent as it
    // is, the cell with a line break would end one request and start a second, "P,41,9", for a
    // program nobody asked to store.
    const std::string path = workbook({
        {"1", "10", "20", "30", "40", "50", "60", "", "15"},
        {"31", "1,5", "2", "3", "4", "5", "6", "", "30"},
        {"40", "1", "2", "3", "4", "5", "6", "", "9\nP,41,9"},
        {"42", "1", "2", "3", "4", "5", "6", "\r", "9"},
        {"2", "10", "20", "30", "40", "50", "60", "", "15", "note, not sent"},
    });
    SimProcess empty({"--empty"});
    Outcome o = cli({"-p", empty.path(), "upload", path});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Program uploading done\n");
    // Cells are named by column letter and workbook row: the second cell of the second entry is
    // B3, since the heading is row 1. The note in the tenth cell of the last row brings no
    // message, because a plain upload gives no warnings.
    EXPECT_EQ(o.err,
              "row 3: skip: cell B3 holds a comma, which the device's line cannot carry\n"
              "row 4: skip: cell I4 holds a line break, which the device's line cannot carry\n"
              "row 5: skip: cell H5 holds a carriage return, which the device's line cannot "
              "carry\n");
    EXPECT_EQ(empty.log(), "P,1,10,20,30,40,50,60,0,15\nP,2,10,20,30,40,50,60,0,15\n")
        << "no byte of the rows left out";
}

// A row the operator meant as a program but that is not stored is told, in words that
// say what to mend; the heading and the notes are not.
TEST(Cli, UploadTellsWhyRowsMeantAsProgramsAreSkipped) {
    const std::string path = workbook({
        // the header row is the workbook's first
        {"1", "10", "20", "30", "40", "50", "60", "", "15"},
        {"2", "10", "20", "30", "40", "50", "60"},
        {"12a", "1", "2", "3", "4", "5", "6", "", "30"},
        {"Total"},
    });
    SimProcess empty({"--empty"});
    Outcome o = cli({"-p", empty.path(), "upload", path});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "Program uploading done\n");
    // Two rows look like attempts at a program: one has a number but no time, the other a number
    // with a letter. "Total" and the heading contain nothing like a number in their first cell and
    // are passed over in silence.
    EXPECT_EQ(o.err,
              "row 3: skip: Mix time (column I) is empty\n"
              "row 4: skip: first cell \"12a\" is not a program number 1..999\n");
    EXPECT_EQ(empty.log(), "P,1,10,20,30,40,50,60,0,15\n");
}

// What the device may read otherwise is told before the guarded upload sends it, in the
// words of check; what is sent does not change.
TEST(Cli, GuardedUploadWarnsAboutDoubtfulValues) {
    const std::string path = workbook({
        {"1", "10", "20", "30", "40", "50", "60", "No", "15"},
        {"2", "2.5", "20", "30", "40", "50", "60", "", "15"},
    });
    SimProcess empty({"--empty"});
    Outcome o =
        cliWithState(testsupport::tempDir(), {"-p", empty.path(), "upload", "--safety-copy", path});
    // Warnings do not stop the upload: the status is 0 and both programs go out.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err,
              "row 2: warning: pause \"No\" is sent as 1: pause on\n"
              "row 3: warning: component 1 \"2.5\" is not a whole number; the device may "
              "refuse it or read it otherwise\n");
    // The first P is the listing for the safety copy. The pause "No" goes out as 1 and the value
    // 2.5 unchanged, just as the warnings announce.
    EXPECT_EQ(empty.log(), "P\nP,1,10,20,30,40,50,60,1,15\nP,2,2.5,20,30,40,50,60,0,15\n");
}

// The sample programs of talven-sim, as a backup writes them.
Rows samplePrograms() {
    return {
        {"1", "100", "0", "0", "0", "0", "0", "", "30"},
        {"2", "50", "50", "0", "0", "0", "0", "Pause", "45"},
        {"3", "25", "25", "25", "25", "0", "0", "", "60"},
        {"10", "10", "20", "30", "40", "50", "60", "Pause", "120"},
        {"42", "0", "0", "0", "0", "0", "100", "", "5"},
    };
}

Rows changedPrograms() {
    Rows changed = samplePrograms();
    // Index 3 is program 10 and index 8 its mixing time, so exactly one field of one program
    // differs: 121 in the workbook against 120 on the device.
    changed[3][8] = "121";
    return changed;
}

// A workbook, a simulator set up by its arguments, and what verify says about the two. Unless told
// otherwise, the simulator holds the five sample programs.
struct VerifyCase {
    const char* name;
    Rows rows;
    std::vector<std::string> simArgs;
    int status;
    std::string out;
    std::string err;  // the last line of standard error
};

class CliVerify : public testing::TestWithParam<VerifyCase> {};

TEST_P(CliVerify, ComparesTheDeviceWithTheWorkbook) {
    const VerifyCase& c = GetParam();
    const std::string path = workbook(c.rows);
    SimProcess sim(c.simArgs);
    Outcome o = cli({"-p", sim.path(), "verify", path});
    EXPECT_EQ(o.status, c.status) << o.err;
    EXPECT_EQ(o.out, c.out);
    EXPECT_EQ(o.lastErrLine(), c.err);
    // Checked in the failing cases too: whatever the result, verify asks once and does not change
    // the device.
    EXPECT_EQ(sim.log(), "P\n") << "one listing, nothing stored";
}

// Programs are reported in the order of the workbook, then those found only on the device. The
// latter are mentioned but do not make the status 1; a difference or a missing program does. Rows
// an upload would skip are left out, so the row of program 8 without a time does not count. For a
// repeated program the last row decides: 42 stands in rows 2 and 4, and the values of row 4 are
// used.
const VerifyCase kVerify[] = {
    {"equal",
     samplePrograms(),
     {},
     0,
     "5 programs compared: 5 equal, 0 different, 0 missing from the device; 0 only on the "
     "device\n",
     ""},
    {"one field changed",
     changedPrograms(),
     {"--crlf"},
     1,
     "program 10: device 10,20,30,40,50,60,1,120 / workbook 10,20,30,40,50,60,1,121\n"
     "5 programs compared: 4 equal, 1 different, 0 missing from the device; 0 only on the "
     "device\n",
     "1 of 5 programs differ from the workbook"},
    {"pause flags as an upload sends them; numbers by value",
     {{"002", "50", "50", "0", "0", "0", "0", "yes", "45"},
      {"+1", "100", "0", "0", "0", "0", "0", "0", "30"}},
     {},
     0,
     "program 3: only on the device, 25,25,25,25,0,0,0,60\n"
     "program 10: only on the device, 10,20,30,40,50,60,1,120\n"
     "program 42: only on the device, 0,0,0,0,0,100,0,5\n"
     "2 programs compared: 2 equal, 0 different, 0 missing from the device; 3 only on the "
     "device\n",
     ""},
    {"program missing from the device; skipped rows not compared",
     {{"7", "1", "2", "3", "4", "5", "6", "", "9"},
      {"8", "1", "2", "3", "4", "5", "6", "", ""},
      {"1", "100", "0", "0", "0", "0", "0", "", "30"}},
     {"--noise"},
     1,
     "program 7: missing from the device / workbook 1,2,3,4,5,6,0,9\n"
     "program 2: only on the device, 50,50,0,0,0,0,1,45\n"
     "program 3: only on the device, 25,25,25,25,0,0,0,60\n"
     "program 10: only on the device, 10,20,30,40,50,60,1,120\n"
     "program 42: only on the device, 0,0,0,0,0,100,0,5\n"
     "2 programs compared: 1 equal, 0 different, 1 missing from the device; 4 only on the "
     "device\n",
     "1 of 2 programs differ from the workbook"},
    {"of a program in several rows the last is compared",
     {{"42", "9", "9", "9", "9", "9", "9", "", "9"},
      {"2", "50", "50", "0", "0", "0", "0", "", "45"},
      {"42", "0", "0", "0", "0", "0", "100", "", "5"},
      {"2", "50", "50", "0", "0", "0", "0", "", "45"},
      {"2", "50", "50", "0", "0", "0", "0", "", "45"}},
     {"--empty"},
     1,
     "program 42: in workbook rows 2 and 4; the last is compared, as an upload leaves it "
     "on the device\n"
     "program 42: missing from the device / workbook 0,0,0,0,0,100,0,5\n"
     "program 2: in workbook rows 3, 5 and 6; the last is compared, as an upload leaves it "
     "on the device\n"
     "program 2: missing from the device / workbook 50,50,0,0,0,0,0,45\n"
     "2 programs compared: 0 equal, 0 different, 2 missing from the device; 0 only on the "
     "device\n",
     "2 of 2 programs differ from the workbook"},
    {"silent device", samplePrograms(), {"--silent"}, 1, "", "Read line timeout"},
    {"listing without its end", samplePrograms(), {"--no-ok"}, 1, "", "Read line timeout"},
};
INSTANTIATE_TEST_SUITE_P(, CliVerify, testing::ValuesIn(kVerify), testsupport::CaseName{});

TEST(Cli, UploadThenVerify) {
    const std::string path = workbook(samplePrograms());
    SimProcess empty({"--empty"});
    Outcome o = cli({"-p", empty.path(), "upload", "--verify", path});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "Program uploading done\n"
              "5 programs compared: 5 equal, 0 different, 0 missing from the device; 0 only on "
              "the device\n");
    EXPECT_EQ(empty.log(),
              "P,1,100,0,0,0,0,0,0,30\nP,2,50,50,0,0,0,0,1,45\nP,3,25,25,25,25,0,0,0,60\n"
              "P,10,10,20,30,40,50,60,1,120\nP,42,0,0,0,0,0,100,0,5\nP\n");

    // A failed upload is not verified.
    SimProcess refusing({"--empty", "--refuse", "2:ERR FULL"});
    Outcome refused = cli({"-p", refusing.path(), "upload", "--verify", path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "The device refused program 2 (row 3): ERR FULL\n"
              "1 of 5 programs were stored before this.\n");
    EXPECT_EQ(refusing.log(), "P,1,100,0,0,0,0,0,0,30\nP,2,50,50,0,0,0,0,1,45\n");

    // After the search the verification asks the port found, without a second search.
    SimProcess found({"--empty"});
    FakeSysfs sys;
    sys.addUsb("ttyUSB0", "0403", "6001", "TU0001", found.path());
    Outcome searched =
        cli({"--sysfs-root", sys.sys(), "--dev-root", sys.dev(), "upload", "--verify", path});
    EXPECT_EQ(searched.status, 0) << searched.err;
    EXPECT_TRUE(found.log().starts_with("HELLO\nP,1,")) << found.log();
    EXPECT_TRUE(found.log().ends_with("\nP\n")) << found.log();
}

TEST(Cli, SearchNamesThePortsItMayNotOpen) {
    // Root passes over file permissions, so the refusal this test needs would not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "root opens every device node";
    // The adapter's node as a user outside the dialout group finds it.
    const std::string node = testsupport::tempDir() + "/ttyUSB0";
    testsupport::writeFile(node, "");
    // The tests' user owns the file and may only read it. For an owner only the owner's bits
    // count, so the write permission of the group does not help and opening for reading and
    // writing is refused.
    std::filesystem::permissions(node, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::group_write);
    PtyPair silent;
    FakeSysfs sys;
    sys.addUsb("ttyUSB0", "0403", "6001", "TU0001", node);
    sys.addUsb("ttyUSB1", "0403", "6001", "TU0002", silent.path());
    Outcome o = cli({"--sysfs-root", sys.sys(), "--dev-root", sys.dev(), "find"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.lastErrLine(), "Interface not found; open " + sys.dev() +
                                   "/ttyUSB0: Permission denied (add the user to the dialout "
                                   "group: sudo usermod -aG dialout $USER, then log in again)");
    // The port that cannot be opened is the first of the two, so the greeting on the second shows
    // that the search went on after the failure.
    EXPECT_EQ(silent.received(), "HELLO\n") << "the other port is asked all the same";
}

TEST(Cli, FindAllListsEveryPortWhereTheDeviceAnswers) {
    // Two devices that answer and one port that stays silent, with an onboard port besides. The
    // second device uses other line ends, so its answer has to be recognized in that form too.
    SimProcess a, b({"--crlf"});
    PtyPair silent;
    FakeSysfs sys;
    sys.addOnboard("ttyS0", "4");
    sys.addUsb("ttyUSB0", "0403", "6001", "TU0001", a.path());
    sys.addUsb("ttyUSB1", "0403", "6001", "TU0002", silent.path());
    sys.addUsb("ttyACM0", "2341", "0043", "", b.path());
    const std::vector<std::string> roots{"--sysfs-root", sys.sys(), "--dev-root", sys.dev()};
    // Puts the options for the fake trees before the command, where they have to stand.
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), roots.begin(), roots.end());
        return more;
    };

    Outcome all = cli(with({"find", "--all"}));
    EXPECT_EQ(all.status, 0) << all.err;
    // The silent port was asked but is not listed. The serial number makes a second column only
    // where the adapter has one, which ttyACM0 does not.
    EXPECT_EQ(all.out, sys.dev() + "/ttyACM0\n" + sys.dev() + "/ttyUSB0\tTU0001\n");
    EXPECT_EQ(silent.received(), "HELLO\n");

    // Without --all two answers are an error, because the command would have to guess which device
    // is meant. The message names both ports, so one can be chosen with -p.
    Outcome one = cli(with({"find"}));
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.lastErrLine(), "More than one interface connected (2): " + sys.dev() +
                                     "/ttyACM0, " + sys.dev() + "/ttyUSB0");

    // A tree with no answering device. Having ports of which none answers gives "Interface not
    // found", unlike a computer without ports, where the same command says "Port not found".
    FakeSysfs quiet;
    quiet.addOnboard("ttyS0", "4");
    quiet.addUsb("ttyUSB1", "0403", "6001", "TU0002", silent.path());
    Outcome none = cli({"--sysfs-root", quiet.sys(), "--dev-root", quiet.dev(), "find", "--all"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.lastErrLine(), "Interface not found");
}

// talven-cli with a history folder of its own (TALVEN_UNIT_HISTORY).
Outcome cliWithHistory(const std::string& history, const std::vector<std::string>& args) {
    // The assignment replaces the value that the tests' environment has set, for this run only.
    // Unlike the helper for the state folder, it names the history folder itself.
    std::vector<std::string> all{"TALVEN_UNIT_HISTORY=" + history, TALVEN_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return cli(all, {}, nullptr, "/usr/bin/env");
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    // A newline at the end does not give an empty last line, and empty text gives no lines, but an
    // empty line in the middle is kept. In an unfinished last line nl is npos, and substr stops at
    // the end of the text.
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        lines.push_back(text.substr(at, nl - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    return lines;
}

// diff's exit status 1 says that the workbooks differ; a workbook it cannot read is 2,
// named on standard error without the usage.
TEST(Cli, DiffOfAWorkbookItCannotReadEndsWithStatusTwo) {
    const std::string dir = testsupport::tempDir();
    const std::string wb = dir + "/a.xlsx";
    ASSERT_TRUE(progs::writeXls(wb, {{"1", "100", "0", "0", "0", "0", "0", "", "30"}}));
    testsupport::writeFile(dir + "/notes.xlsx", "not a workbook\n");
    const std::string missing = dir + "/missing.xlsx";
    const struct {
        std::string a, b, err;
    } cases[] = {
        {missing, wb, "open " + missing + ": No such file or directory"},
        {wb, missing, "open " + missing + ": No such file or directory"},
        {wb, dir + "/notes.xlsx", "zip: not a valid zip file"},
        {dir, wb, "read " + dir + ": Is a directory"},
    };
    for (const auto& c : cases) {
        Outcome o = cli({"diff", c.a, c.b});
        EXPECT_EQ(o.status, 2) << c.a << " " << c.b;
        // The reader's own line first (a file that is no workbook has a second one).
        EXPECT_TRUE(o.err.substr(0, o.err.find('\n')).ends_with(" opening error: " + c.err))
            << o.err;
        EXPECT_EQ(o.err.find("serial port (/dev/ttyUSB0"), std::string::npos) << o.err;
    }
}

// A history folder that is not there (a name mistyped, a share not mounted) is no empty
// history: each reader says so, naming it and its variable, with exit status 2, and
// writes nothing.
TEST(Cli, AMissingHistoryFolderIsAnErrorToEachReader) {
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history";
    const std::string said =
        "the history folder " + history + " does not exist (named by TALVEN_UNIT_HISTORY)\n";
    const std::vector<std::vector<std::string>> readers = {
        {"history"},
        {"history", "--json"},
        {"history", "--stale", "2d"},
        {"journal"},
        {"journal", "--verify"},
        {"journal", "--head"},
        {"journal", "--verify", "--head", std::string(64, 'a')},
        {"report", dir + "/report.html"},
    };
    for (const auto& args : readers) {
        Outcome o = cliWithHistory(history, args);
        EXPECT_EQ(o.status, 2) << args[0] << " " << o.err;
        EXPECT_EQ(o.err, said) << args[0];
        EXPECT_EQ(o.out, "") << args[0];
    }
    EXPECT_EQ(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator())
        << "nothing written";
}

// The journal's order is the order of writing: a line a clock ahead dated 2028 is
// named by journal --verify as such and not as broken, and the last good backup is the
// one written last, whatever an earlier line says.
TEST(Cli, TheJournalsOrderIsTheOrderOfWriting) {
    const std::string history = testsupport::tempDir() + "/history";
    std::filesystem::create_directories(history);
    auto backup = [](const char* time, const char* computer) {
        progs::JournalEntry e;
        e.time = time;
        e.user = "op";
        e.computer = computer;
        e.device = "TU0001";
        e.action = "backup";
        e.outcome = "done";
        return e;
    };
    const std::string journal = history + "/journal.csv";
    ASSERT_TRUE(progs::appendJournal(
        journal, {backup("2026-11-30T08:00:00Z", "pc1"), backup("2028-01-05T00:01:00Z", "pc2"),
                  backup("2026-12-01T08:00:00Z", "pc1")}));
    Outcome verify = cliWithHistory(history, {"journal", "--verify"});
    EXPECT_EQ(verify.status, 0) << verify.err;
    EXPECT_EQ(verify.out, journal +
                              ": line 3 is dated 2028-01-05T00:01:00Z, after line 4 "
                              "(2026-12-01T08:00:00Z) written after it: the clock of pc2 was "
                              "ahead, or the next one's behind\n" +
                              journal + ": 3 lines, the chain holds\n");
    EXPECT_EQ(verify.err, "");

    Outcome stale = cliWithHistory(history, {"history", "--stale", "2d"});
    EXPECT_EQ(stale.status, 1) << stale.err;
    EXPECT_EQ(stale.out, "TU0001\tlast good backup 2026-12-01T08:00:00Z\n");

    // A version named in the future says when it was written.
    std::filesystem::create_directories(history + "/TU0001");
    ASSERT_TRUE(progs::writeXls(history + "/TU0001/2028-01-05_000100_TU0001.xlsx",
                                {{"1", "10", "20", "30", "40", "50", "60", "", "15"}}));
    Outcome listed = cliWithHistory(history, {"history"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(listed.out.starts_with("2028-01-05 00:01:00\tTU0001\t1\t")) << listed.out;
    EXPECT_NE(listed.out.find("\tnamed ahead of its writing: written 20"), std::string::npos)
        << listed.out;
}

#ifndef _WIN32
// A device's folder another user's (mode 000): named, and every other device listed.
TEST(Cli, HistoryNamesAFolderItCannotReadAndListsTheOthers) {
    const std::string runuser = "/usr/sbin/runuser";
    if (::geteuid() != 0) GTEST_SKIP() << "runs talven-cli as nobody, which needs root";
    if (::access(runuser.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << runuser;
    const std::string dir = testsupport::tempDir();
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    const std::string history = dir + "/h";
    for (const char* d : {"TU0001", "TU0002", "TU0003"}) {
        std::filesystem::create_directories(history + "/" + d);
        ASSERT_TRUE(progs::writeXls(history + "/" + d + "/2026-12-01_000000_" + d + ".xlsx",
                                    {{"1", "10", "20", "30", "40", "50", "60", "", "15"}}));
    }
    std::filesystem::permissions(history + "/TU0002", std::filesystem::perms::none);
    Outcome o = cli({"-u", "nobody", "--", "/usr/bin/env", "TALVEN_UNIT_HISTORY=" + history,
                     TALVEN_CLI_PATH, "history"},
                    {}, nullptr, runuser.c_str());
    std::filesystem::permissions(history + "/TU0002", std::filesystem::perms::owner_all);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "open folder " + history + "/TU0002: Permission denied\n");
    const auto lines = linesOf(o.out);
    ASSERT_EQ(lines.size(), 2u) << o.out;
    EXPECT_NE(o.out.find("\tTU0001\t1\t"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\tTU0003\t1\t"), std::string::npos) << o.out;
}
#endif

// Backups keep a version only when the device changed; each transfer, a guarded upload
// with its reason and changed fields among them, is a line of the journal, whose chain
// the check holds against an edited line.
TEST(Cli, HistoryAndJournalOfTransfers) {
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history";
    SimProcess sim;
    for (const char* name : {"/a.xlsx", "/b.xlsx"}) {
        Outcome o = cliWithHistory(history, {"-p", sim.path(), "backup", dir + name});
        ASSERT_EQ(o.status, 0) << o.err;
    }
    Outcome versions = cliWithHistory(history, {"history"});
    ASSERT_EQ(versions.status, 0) << versions.err;
    const std::string device = std::filesystem::path(sim.path()).filename().string();
    ASSERT_EQ(linesOf(versions.out).size(), 1u) << versions.out;
    EXPECT_NE(versions.out.find("\t" + device + "\t5\t" + history + "/" + device + "/"),
              std::string::npos)
        << versions.out;

    Outcome same = cliWithHistory(history, {"diff", dir + "/a.xlsx", dir + "/b.xlsx"});
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(linesOf(same.out).back(),
              "5 programs of B compared: 5 equal, 0 different, 0 only in B; 0 only in A");

    // Program 2 with two fields changed, program 42 left out: the plan's lines.
    const std::string wb = dir + "/edited.xlsx";
    ASSERT_TRUE(progs::writeXls(wb, {{"1", "100", "0", "0", "0", "0", "0", "", "30"},
                                     {"2", "55", "50", "0", "0", "0", "0", "Pause", "40"},
                                     {"3", "25", "25", "25", "25", "0", "0", "", "60"},
                                     {"10", "10", "20", "30", "40", "50", "60", "Pause", "120"}}));
    Outcome diff = cliWithHistory(history, {"diff", dir + "/a.xlsx", wb});
    EXPECT_EQ(diff.status, 1);
    EXPECT_EQ(diff.out, "A: " + dir + "/a.xlsx\nB: " + wb +
                            "\nRow\tProgram\tField\tA\tB\n"
                            "3\t2\tComp 1\t50\t55\n"
                            "3\t2\tMix time, sec\t45\t40\n"
                            "\t42\tOnly in A\t0,0,0,0,0,100,0,5\t\n"
                            "4 programs of B compared: 3 equal, 1 different, 0 only in B; 1 only "
                            "in A\n");

    Outcome up = cliWithHistory(history, {"-p", sim.path(), "upload", "--safety-copy", "--reason",
                                          "batch 7, more water", wb});
    ASSERT_EQ(up.status, 0) << up.err;
    // The safety copy equals the newest version, the backups': it is that version, which
    // the upload's lines name, and nothing new.
    Outcome after = cliWithHistory(history, {"history", "--device", device});
    ASSERT_EQ(linesOf(after.out).size(), 1u) << after.out;
    const std::string first = linesOf(versions.out)[0];
    const size_t at = first.find(history);
    const std::string version = first.substr(at, first.find('\t', at) - at);
    EXPECT_NE(after.out.find("\t" + version), std::string::npos) << after.out;

    Outcome journal = cliWithHistory(history, {"journal", "--device", device});
    ASSERT_EQ(journal.status, 0) << journal.err;
    auto lines = linesOf(journal.out);
    // The header, two backups, the upload's begun line and its three of the end.
    ASSERT_EQ(lines.size(), 7u) << journal.out;
    EXPECT_TRUE(lines[0].starts_with("time\tuser\tcomputer\tdevice\tport\taction\t")) << lines[0];
    for (size_t i = 1; i < 3; ++i)
        EXPECT_NE(lines[i].find("\tbackup\t"), std::string::npos) << lines[i];
    for (size_t i = 1; i < 3; ++i)
        EXPECT_NE(lines[i].find("\t\t\t\t5\t\tdone\t"), std::string::npos)
            << "a backup's line has its program count\n"
            << lines[i];
    EXPECT_NE(lines[3].find("\tupload\t" + wb + "\t"), std::string::npos) << lines[3];
    EXPECT_NE(lines[3].find("\t1\t0\t3\t1\t\tbegun\t\tbatch 7, more water\t\t\t\t"),
              std::string::npos)
        << "before the first store: the plan's counts, what it stores, the reason\n"
        << lines[3];
    EXPECT_NE(lines[4].find("\t1\t0\t3\t1\t\tdone\t\tbatch 7, more water\t\t\t\t"),
              std::string::npos)
        << "changed, new, unchanged, stored, no read-back, outcome, reason\n"
        << lines[4];
    for (size_t i = 3; i < 5; ++i)
        EXPECT_NE(lines[i].find("\t" + version + "\t"), std::string::npos)
            << "the safety copy, the version it equals\n"
            << lines[i];
    EXPECT_TRUE(lines[5].ends_with("\tbatch 7, more water\t2\tComp 1\t50\t55\t")) << lines[5];
    EXPECT_TRUE(lines[6].ends_with("\tbatch 7, more water\t2\tMix time, sec\t45\t40\t"))
        << lines[6];

    Outcome json = cliWithHistory(history, {"journal", "--json", "--since", "2000-01-01"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find(R"("reason":"batch 7, more water","program":"2","field":"Comp 1")"),
              std::string::npos)
        << json.out;
    Outcome later = cliWithHistory(history, {"journal", "--since", "2999-01-01"});
    EXPECT_EQ(later.out, "no journal lines in " + history + "/journal.csv\n");
    Outcome leap = cliWithHistory(history, {"journal", "--since", "2028-02-29T23:59:59Z"});
    EXPECT_EQ(leap.status, 0) << leap.err;

    Outcome intact = cliWithHistory(history, {"journal", "--verify"});
    EXPECT_EQ(intact.status, 0) << intact.err;
    EXPECT_EQ(intact.out, history + "/journal.csv: 6 lines, the chain holds\n");
    std::string text = testsupport::readFile(history + "/journal.csv");
    text.replace(text.find(",55,"), 4, ",56,");
    testsupport::writeFile(history + "/journal.csv", text);
    Outcome edited = cliWithHistory(history, {"journal", "--verify"});
    EXPECT_EQ(edited.status, 1);
    EXPECT_TRUE(edited.err.starts_with(history + "/journal.csv: line 6 is broken: ")) << edited.err;
    EXPECT_EQ(edited.lastErrLine(),
              history + "/journal.csv: the chain is broken at 1 of its lines");
}

// How an upload of five programs ends (each changes or is new on the device) and what
// the journal then holds: a "begun" line before the first store, and at the end the
// outcome line with the counts and a field line for each change of a program the
// device acknowledged, and of no other. A run killed mid-upload leaves the begun line
// alone, which `journal` shows interrupted.
struct EndingCase {
    const char* name;
    std::vector<std::string> sim;
    bool safetyCopy = true;
    int signal = 0;  // sent once the device has acknowledged `after` stores
    int after = 0;
    std::string outcome;              // of the end line; "interrupted": none, as `journal` shows it
    int stored = -1;                  // -1: as many as the device acknowledged (a stop)
    std::string error;                // the end line's error field, its start
    std::vector<std::string> told{};  // standard error's lines after the first (copy: "COPY")
};

class CliUploadEnding : public testing::TestWithParam<EndingCase> {};

TEST_P(CliUploadEnding, JournalHoldsWhatTheDeviceAcknowledged) {
    const EndingCase& c = GetParam();
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history";
    // The device holds 1, 2, 3, 10 and 42: 1..3 change, 4 and 5 are new.
    Rows rows;
    for (int i = 1; i <= 5; ++i)
        rows.push_back({std::to_string(i), "7", "0", "0", "0", "0", "0", "", "30"});
    const std::string wb = dir + "/five.xlsx";
    ASSERT_TRUE(progs::writeXls(wb, rows));
    SimProcess sim(c.sim);
    std::vector<std::string> args{"TALVEN_UNIT_HISTORY=" + history, TALVEN_CLI_PATH, "-p",
                                  sim.path(), "upload"};
    if (c.safetyCopy) args.push_back("--safety-copy");
    for (const char* a : {"--reason", "batch 7", wb.c_str()}) args.push_back(a);
    auto signalled = [&](pid_t pid) {
        if (c.signal == 0) return;
        // The stores' acknowledgements come after the listing's six lines.
        for (int i = 0; i < 500 && storesIn(sim.log()) < c.after + (c.safetyCopy ? 1 : 0); ++i)
            std::this_thread::sleep_for(10ms);
        std::this_thread::sleep_for(150ms);
        ::kill(pid, c.signal);
    };
    Outcome o = cli(args, signalled, nullptr, "/usr/bin/env");
    EXPECT_EQ(o.status, c.signal == SIGKILL ? 128 + SIGKILL : 1) << o.err;

    auto read = progs::readJournal(history + "/journal.csv");
    ASSERT_TRUE(read) << read.error().text;
    std::vector<progs::JournalLine> lines = *read;
    progs::markInterrupted(lines);
    ASSERT_GE(lines.size(), 1u);
    const progs::JournalEntry& begun = lines[0].entry;
    EXPECT_EQ(begun.outcome, c.outcome == "interrupted" ? "interrupted" : "begun");
    EXPECT_EQ(begun.stored, "5") << "what it was to store";
    EXPECT_EQ(begun.reason, "batch 7");
    EXPECT_EQ(begun.copy.empty(), !c.safetyCopy);
    if (c.outcome == "interrupted") {
        EXPECT_EQ(lines.size(), 1u);
        EXPECT_EQ(begun.error,
                  "the device may hold some of the changes; a backup shows what it holds");
    } else {
        ASSERT_GE(lines.size(), 2u);
        const progs::JournalEntry& end = lines[1].entry;
        EXPECT_EQ(end.outcome, c.outcome);
        EXPECT_TRUE(end.error.starts_with(c.error)) << end.error;
        EXPECT_EQ(end.reason, "batch 7");
        EXPECT_EQ(end.copy, begun.copy);
        const int stored = std::stoi(end.stored);
        if (c.stored >= 0) {
            EXPECT_EQ(stored, c.stored);
        }
        EXPECT_EQ(end.changed, c.safetyCopy ? "3" : "");
        EXPECT_EQ(end.added, c.safetyCopy ? "2" : "");
        // A field line for each change of the first `stored` programs, and no other.
        std::set<std::string> changed;
        for (size_t i = 2; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].entry.outcome, c.outcome);
            changed.insert(lines[i].entry.program);
        }
        std::set<std::string> want;
        for (int i = 1; i <= stored && c.safetyCopy; ++i) want.insert(std::to_string(i));
        EXPECT_EQ(changed, want);
        // What the operator is told, after the progress line.
        std::vector<std::string> told = linesOf(o.err);
        if (!told.empty() && told.back().empty()) told.pop_back();
        if (!c.told.empty()) {
            ASSERT_GE(told.size(), c.told.size()) << o.err;
            told.erase(told.begin(), told.end() - static_cast<std::ptrdiff_t>(c.told.size()));
            std::vector<std::string> want = c.told;
            for (auto& w : want) {
                if (w == "COPY")
                    w = "The device's programs before the upload are kept in " + end.copy + ".";
            }
            EXPECT_EQ(told, want) << o.err;
        }
    }
    Outcome verified = cliWithHistory(history, {"journal", "--verify"});
    EXPECT_EQ(verified.status, 0) << verified.err;
    Outcome shown = cliWithHistory(history, {"journal"});
    EXPECT_EQ(shown.out.find("\tinterrupted\t") != std::string::npos, c.outcome == "interrupted")
        << shown.out;
}

const EndingCase kEndings[] = {
    {.name = "the device refuses the third",
     .sim = {"--refuse", "3:ERR MEMORY FULL"},
     .outcome = "failed",
     .stored = 2,
     .error = "The device refused program 3 (row 4): ERR MEMORY FULL",
     .told = {"The device refused program 3 (row 4): ERR MEMORY FULL",
              "2 of 5 programs were stored before this.", "COPY"}},
    {.name = "a plain upload the device refuses the third of",
     .sim = {"--refuse", "3:ERR MEMORY FULL"},
     .safetyCopy = false,
     .outcome = "failed",
     .stored = 2,
     .error = "The device refused program 3 (row 4): ERR MEMORY FULL",
     .told = {"The device refused program 3 (row 4): ERR MEMORY FULL",
              "2 of 5 programs were stored before this."}},
    {.name = "a silent device",
     .sim = {"--silent-stores"},
     .outcome = "failed",
     .stored = 0,
     .error = "The store of program 1 (row 2) failed: Read line timeout; the device may or may "
              "not hold it.",
     .told = {}},
    // The terminal is gone after the listing and two acknowledgements (--hangup-after
    // counts the reply lines).
    {.name = "unplugged after two stores",
     .sim = {"--hangup-after", "9"},
     .outcome = "failed",
     .stored = 2,
     .error = "The store of program 3 (row 4) failed: ",
     .told = {}},
    {.name = "stopped after some stores",
     .sim = {"--line-delay", "100"},
     .signal = SIGINT,
     .after = 2,
     .outcome = "stopped",
     .error = "",
     .told = {}},
    {.name = "killed after two stores",
     .sim = {"--line-delay", "100"},
     .signal = SIGKILL,
     .after = 2,
     .outcome = "interrupted",
     .error = "",
     .told = {}},
};
INSTANTIATE_TEST_SUITE_P(, CliUploadEnding, testing::ValuesIn(kEndings), testsupport::CaseName{});

// Another process holds the journal's lock while `run` runs (talven-cli waits for it at
// most ten seconds, then tells).
template <class F>
auto whileLocked(const std::string& journal, F run) {
    testsupport::LockHolder held(journal);
    return run();
}

// talven-cli's arguments run in a mount namespace of its own, after `setup` (a shell
// script) has run there; nothing when the system lets the tests make none.
std::optional<std::vector<std::string>> inMountNamespace(const std::string& setup,
                                                         std::vector<std::string> args) {
    static const bool can = std::system("unshare -m true 2>/dev/null") == 0;
    if (!can) return std::nullopt;
    std::vector<std::string> all{"unshare", "-m", "sh", "-ec", setup + "\nexec \"$@\"", "sh"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// Every way the journal may refuse the line that an upload begins, with and without the
// safety copy: nothing reaches the device, and the words name the journal and what to do.
struct UnwritableCase {
    const char* name;
    // Makes the history's journal unwritable; gives the shell script that makes it so in
    // a mount namespace, where one is needed.
    std::function<std::string(const std::string& history)> make;
    std::string why;  // the journal's error after "The journal could not be written: "
    std::string step =
        "Make the journal writable (room on its disk, a folder the tool may "
        "write in, a file of its own at its place), then upload again. Nothing "
        "was stored.";
    bool locked = false;
};

// How the upload is run: plain, with its safety copy, or with the copy and the
// verification against a device that keeps another value than it is sent.
enum class UploadMode { plain, safetyCopy, verifyMisstore };

class CliUnwritableJournal : public testing::TestWithParam<std::tuple<UnwritableCase, UploadMode>> {
};

TEST_P(CliUnwritableJournal, StoresNothing) {
    const auto& [c, mode] = GetParam();
    const bool guarded = mode != UploadMode::plain;
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history", journal = history + "/journal.csv";
    std::filesystem::create_directories(history);
    Rows rows;
    for (int i = 1; i <= 5; ++i)
        rows.push_back({std::to_string(i), "7", "0", "0", "0", "0", "0", "", "30"});
    const std::string wb = dir + "/five.xlsx";
    ASSERT_TRUE(progs::writeXls(wb, rows));
    const std::string setup = c.make(history);
    SimProcess sim(mode == UploadMode::verifyMisstore ? std::vector<std::string>{"--misstore"}
                                                      : std::vector<std::string>{});
    std::vector<std::string> args{
        "env", "TALVEN_UNIT_HISTORY=" + history, TALVEN_CLI_PATH, "-p", sim.path(), "upload"};
    if (guarded) args.push_back("--safety-copy");
    if (mode == UploadMode::verifyMisstore) args.push_back("--verify");
    args.push_back(wb);
    if (!setup.empty()) {
        auto wrapped = inMountNamespace(setup, args);
        if (!wrapped) GTEST_SKIP() << "no mount namespace";
        args = *wrapped;
    }
    auto run = [&] {
        std::vector<std::string> rest(args.begin() + 1, args.end());
        return cli(rest, {}, nullptr, args[0] == "env" ? "/usr/bin/env" : "/usr/bin/unshare");
    };
    Outcome o = c.locked ? whileLocked(journal, run) : run();
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(sim.log(), guarded ? "P\n" : "") << "no store request";
    EXPECT_EQ(o.out.find("Program uploading done"), std::string::npos) << o.out;
    std::string why = c.why;
    why.replace(why.find("%s"), 2, journal);
    EXPECT_EQ(o.lastErrLines(2), "The journal could not be written: " + why + "\n" + c.step)
        << o.err;
}

const UnwritableCase kUnwritable[] = {
    {.name = "locked by another program past the wait",
     .make = [](const std::string&) { return std::string(); },
     .why = "%s is locked by another program: waited 10 seconds",
     .step = "Close the program that holds the journal open (a spreadsheet?), then upload "
             "again. Nothing was stored.",
     .locked = true},
    {.name = "on a full disk",
     .make =
         [](const std::string& h) {
             testsupport::writeFile(h + "/journal.csv", "");
             // The journal is a file of a full file system of its own.
             const std::string full = h + "/../full";
             std::filesystem::create_directories(full);
             return "mount -t tmpfs -o size=16k tmpfs " + full + "\n: > " + full +
                    "/journal.csv\ndd if=/dev/zero of=" + full +
                    "/fill bs=1k 2>/dev/null || true\nmount --bind " + full + "/journal.csv " + h +
                    "/journal.csv";
         },
     .why = "write %s: No space left on device"},
    {.name = "read-only",
     .make =
         [](const std::string& h) {
             testsupport::writeFile(h + "/journal.csv", "");
             return "mount --bind " + h + "/journal.csv " + h +
                    "/journal.csv\n"
                    "mount -o remount,bind,ro " +
                    h + "/journal.csv";
         },
     .why = "open %s: Read-only file system"},
    {.name = "a folder in its place",
     .make =
         [](const std::string& h) {
             std::filesystem::create_directory(h + "/journal.csv");
             return std::string();
         },
     .why = "open %s: Is a directory"},
    {.name = "a FIFO in its place",
     .make =
         [](const std::string& h) {
             EXPECT_EQ(::mkfifo((h + "/journal.csv").c_str(), 0666), 0);
             return std::string();
         },
     .why = "%s is not a regular file (a FIFO)"},
};
INSTANTIATE_TEST_SUITE_P(, CliUnwritableJournal,
                         testing::Combine(testing::ValuesIn(kUnwritable),
                                          testing::Values(UploadMode::plain, UploadMode::safetyCopy,
                                                          UploadMode::verifyMisstore)),
                         [](const auto& info) {
                             const UploadMode m = std::get<1>(info.param);
                             return testsupport::caseIdentifier(
                                 std::string(std::get<0>(info.param).name) +
                                 (m == UploadMode::plain        ? " plain"
                                  : m == UploadMode::safetyCopy ? " safety copy"
                                                                : " verify misstore"));
                         });

// A journal that takes the begun line and is then held locked past the bound: the
// upload's own words come first (the stores done, and with --verify the read-back of a
// device that keeps another value than it was sent), then the journal's failure, which
// says the record is incomplete and names the programs stored.
TEST(Cli, AJournalLockedAfterTheBegunLineIsToldAfterTheOutcome) {
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history", journal = history + "/journal.csv";
    Rows rows;
    for (int i = 1; i <= 3; ++i)
        rows.push_back({std::to_string(i), "7", "0", "0", "0", "0", "0", "", "30"});
    const std::string wb = dir + "/three.xlsx";
    ASSERT_TRUE(progs::writeXls(wb, rows));
    SimProcess sim({"--line-delay", "300", "--misstore"});
    // The lock is taken once the begun line is there, while the stores go on.
    testsupport::LockHolder held(journal, ",begun,");
    Outcome o =
        cliWithHistory(history, {"-p", sim.path(), "upload", "--safety-copy", "--verify", wb});
    held.release();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("Program uploading done\n"), std::string::npos) << o.out;
    std::vector<std::string> told = linesOf(o.err);
    if (!told.empty() && told.back().empty()) told.pop_back();
    ASSERT_GE(told.size(), 3u) << o.err;
    EXPECT_NE(o.err.find("programs differ from the workbook"), std::string::npos) << o.err;
    EXPECT_EQ(told[told.size() - 2], "The journal could not be written: " + journal +
                                         " is locked by another program: waited 10 seconds")
        << o.err;
    EXPECT_EQ(told.back(),
              "The journal's record of this upload is incomplete: it says the upload began, "
              "not how it ended; the device acknowledged programs 1, 2, 3.");
}

// Two devices on USB adapters backed up at once, each into the folder of its adapter's
// serial number, and the exit status a monitor reads: 0 unchanged, 3 changed, 1 failed.
TEST(Cli, BackupAllOfTwoDevices) {
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history";
    SimProcess a, b({"--programs", "7"});
    FakeSysfs sys;
    sys.addOnboard("ttyS0", "4");
    sys.addUsb("ttyUSB0", "0403", "6001", "FTDI A50285", a.path());
    sys.addUsb("ttyUSB1", "0403", "6001", "TU0002", b.path());
    const std::vector<std::string> all{"--sysfs-root", sys.sys(), "--dev-root",
                                       sys.dev(),      "backup",  "--all"};
    const std::string usb0 = sys.dev() + "/ttyUSB0", usb1 = sys.dev() + "/ttyUSB1";
    const std::string ftdi = "FTDI_A50285+d3fb56c5647da70c";  // its serial number, cleaned

    // Each summary ends with the journal's head, as journal --head prints it.
    auto head = [&] { return cliWithHistory(history, {"journal", "--head"}).out; };
    Outcome first = cliWithHistory(history, all);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, ftdi + "\t" + usb0 + "\t5 programs\tfirst version\n" + "TU0002\t" + usb1 +
                             "\t7 programs\tfirst version\n" + head());
    EXPECT_TRUE(head().starts_with(history + "/journal.csv: 2 lines, head ")) << head();
    Outcome again = cliWithHistory(history, all);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, ftdi + "\t" + usb0 + "\t5 programs\tunchanged\n" + "TU0002\t" + usb1 +
                             "\t7 programs\tunchanged\n" + head());

    // Program 1 changed on the panel of the second device.
    const std::string wb = dir + "/one.xlsx";
    ASSERT_TRUE(progs::writeXls(wb, {{"1", "99", "0", "0", "0", "0", "0", "", "30"}}));
    ASSERT_EQ(cliWithHistory(history, {"-p", b.path(), "upload", wb}).status, 0);
    Outcome changed = cliWithHistory(history, all);
    EXPECT_EQ(changed.status, 3) << changed.err;
    auto lines = linesOf(changed.out);
    ASSERT_EQ(lines.size(), 3u) << changed.out;
    EXPECT_EQ(lines[2] + "\n", head());
    EXPECT_EQ(lines[0], ftdi + "\t" + usb0 + "\t5 programs\tunchanged");
    EXPECT_TRUE(lines[1].starts_with("TU0002\t" + usb1 + "\t7 programs\tchanged since "))
        << lines[1];
    auto versions = cliWithHistory(history, {"history", "--device", "TU0002"});
    EXPECT_EQ(linesOf(versions.out).size(), 2u) << versions.out;

    Outcome journal = cliWithHistory(history, {"journal", "--verify"});
    EXPECT_EQ(journal.status, 0) << journal.err;
    // Six backups, and the plain upload's begun and end lines.
    EXPECT_EQ(journal.out, history + "/journal.csv: 8 lines, the chain holds\n");

    // A device whose listing never ends: the other is still backed up.
    SimProcess endless({"--no-ok"});
    FakeSysfs withEndless;
    withEndless.addUsb("ttyUSB0", "0403", "6001", "FTDI A50285", a.path());
    withEndless.addUsb("ttyUSB2", "0403", "6001", "TU0003", endless.path());
    Outcome failed = cliWithHistory(history, {"--sysfs-root", withEndless.sys(), "--dev-root",
                                              withEndless.dev(), "backup", "--all"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, ftdi + "\t" + withEndless.dev() + "/ttyUSB0\t5 programs\tunchanged\n" +
                              "TU0003\t" + withEndless.dev() +
                              "/ttyUSB2\tfailed: Read line timeout\n" +
                              "TU0002 was not found on this computer\n" + head());
    EXPECT_EQ(failed.lastErrLine(), "Not every device was backed up");
}

// Two devices whose adapters share a serial number (counterfeit FT232R chips all report
// A50285BI): each kept in a folder of its own, by its socket, run after run, so that no
// run after the first finds a change nor sends a notice.
TEST(Cli, BackupAllOfTwoDevicesSharingASerialNumber) {
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history", notices = dir + "/notices.txt";
    SimProcess three({"--programs", "3"}), seven({"--programs", "7"});
    FakeSysfs sys;
    sys.addUsb("ttyUSB0", "0403", "6001", "A50285BI", three.path(), "1-1.2");
    sys.addUsb("ttyUSB1", "0403", "6001", "A50285BI", seven.path(), "1-1.3");
    const std::vector<std::string> all{"--sysfs-root", sys.sys(), "--dev-root", sys.dev(),
                                       "backup",       "--all",   "--notify",   "cat >>" + notices};
    std::vector<std::string> folders;
    for (int run = 1; run <= 10; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Outcome o = cliWithHistory(history, all);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "");
        auto lines = linesOf(o.out);
        ASSERT_EQ(lines.size(), 3u) << o.out;
        const char* outcome = run == 1 ? "first version" : "unchanged";
        EXPECT_TRUE(lines[0].starts_with("A50285BI@")) << lines[0];
        EXPECT_TRUE(lines[0].ends_with("-1-1.2\t" + sys.dev() + "/ttyUSB0\t3 programs\t" + outcome))
            << lines[0];
        EXPECT_TRUE(lines[1].ends_with("-1-1.3\t" + sys.dev() + "/ttyUSB1\t7 programs\t" + outcome))
            << lines[1];
        if (run == 1)
            folders = {lines[0].substr(0, lines[0].find('\t')),
                       lines[1].substr(0, lines[1].find('\t'))};
    }
    EXPECT_FALSE(std::filesystem::exists(notices)) << testsupport::readFile(notices);
    for (const auto& f : folders) {
        Outcome versions = cliWithHistory(history, {"history", "--device", f});
        EXPECT_EQ(linesOf(versions.out).size(), 1u) << versions.out;
    }

    // A serial number the history knows on a second adapter: the first keeps its folder,
    // the second is kept by its place, and the run says so. A history of its own, where
    // the devices above are not expected.
    const std::string history2 = dir + "/history2";
    SimProcess first, second({"--programs", "7"});
    FakeSysfs one, two;
    one.addUsb("ttyUSB0", "0403", "6001", "TU0007", first.path(), "1-2");
    two.addUsb("ttyUSB0", "0403", "6001", "TU0007", first.path(), "1-2");
    two.addUsb("ttyUSB1", "0403", "6001", "TU0007", second.path(), "1-3");
    Outcome alone = cliWithHistory(
        history2, {"--sysfs-root", one.sys(), "--dev-root", one.dev(), "backup", "--all"});
    EXPECT_EQ(alone.status, 0) << alone.err;
    EXPECT_TRUE(alone.out.starts_with("TU0007\t")) << alone.out;
    Outcome both = cliWithHistory(
        history2, {"--sysfs-root", two.sys(), "--dev-root", two.dev(), "backup", "--all"});
    EXPECT_EQ(both.status, 0) << both.err;
    auto lines = linesOf(both.out);
    ASSERT_EQ(lines.size(), 3u) << both.out;
    EXPECT_EQ(lines[0], "TU0007\t" + two.dev() + "/ttyUSB0\t5 programs\tunchanged");
    const std::string kept = lines[1].substr(0, lines[1].find('\t'));
    EXPECT_TRUE(kept.starts_with("TU0007@") && kept.ends_with("-1-3")) << kept;
    EXPECT_TRUE(lines[1].ends_with("\t7 programs\tfirst version")) << lines[1];
    EXPECT_NE(both.err.find("Another adapter already uses the serial TU0007 (on "),
              std::string::npos)
        << both.err;
    EXPECT_NE(both.err.find(", USB 1-2); this one is kept as " + kept + "\n"), std::string::npos)
        << both.err;
}

// backup --all knows the devices it backed up here of late: one whose adapter is gone
// is a device that failed, in the summary, the notice, its environment, the journal and
// the exit status; one of another computer, or whose last good backup is older than the
// window, only when named by --expect.
TEST(Cli, BackupAllMissesAnExpectedDevice) {
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history", notices = dir + "/notices.txt";
    SimProcess a, b({"--programs", "7"});
    FakeSysfs both, onlyA;
    both.addUsb("ttyUSB0", "0403", "6001", "TU0001", a.path(), "1-2");
    both.addUsb("ttyUSB1", "0403", "6001", "TU0002", b.path(), "1-3");
    onlyA.addUsb("ttyUSB0", "0403", "6001", "TU0001", a.path(), "1-2");
    auto run = [&](const FakeSysfs& sys, std::vector<std::string> more = {}) {
        std::vector<std::string> args{
            "--sysfs-root", sys.sys(),
            "--dev-root",   sys.dev(),
            "backup",       "--all",
            "--notify",     "{ cat; echo failed=$TALVEN_UNIT_FAILED; } >" + notices};
        args.insert(args.end(), more.begin(), more.end());
        return cliWithHistory(history, args);
    };
    ASSERT_EQ(run(both).status, 0);
    // Two devices of the journal that are not expected by default: one backed up long
    // ago here, one of late on another computer of a shared history.
    progs::JournalEntry old;
    old.time = "2020-03-01T10:00:00Z";
    old.computer = progs::os::computerName();
    old.device = "OLD";
    old.action = "backup";
    old.outcome = "done";
    progs::JournalEntry elsewhere = old;
    elsewhere.time = progs::utcNow();
    elsewhere.computer = "another-pc";
    elsewhere.device = "ELSEWHERE";
    ASSERT_TRUE(progs::appendJournal(history + "/journal.csv", {old, elsewhere}));

    Outcome gone = run(onlyA);
    EXPECT_EQ(gone.status, 1);
    auto lines = linesOf(gone.out);
    ASSERT_EQ(lines.size(), 3u) << gone.out;
    EXPECT_EQ(lines[0], "TU0001\t" + onlyA.dev() + "/ttyUSB0\t5 programs\tunchanged");
    EXPECT_EQ(lines[1], "TU0002 was not found on this computer");
    EXPECT_EQ(gone.lastErrLine(), "Not every device was backed up");
    const std::string notice = testsupport::readFile(notices);
    EXPECT_TRUE(
        notice.starts_with("Talven Unit backup of every device: 0 changed, 1 failed.\n\n"
                           "Failed:\nTU0002 was not found on this computer\n\n"))
        << notice;
    EXPECT_TRUE(notice.ends_with("failed=1\n")) << notice;
    Outcome journal = cliWithHistory(history, {"journal", "--device", "TU0002"});
    EXPECT_NE(journal.out.find("\tTU0002\t\tbackup\t"), std::string::npos) << journal.out;
    EXPECT_NE(journal.out.find("\tfailed\twas not found on this computer\t"), std::string::npos)
        << journal.out;

    Outcome named = run(onlyA, {"--expect", "OLD", "--expect", "ELSEWHERE"});
    EXPECT_EQ(named.status, 1);
    EXPECT_EQ(linesOf(named.out),
              (std::vector<std::string>{
                  "TU0001\t" + onlyA.dev() + "/ttyUSB0\t5 programs\tunchanged",
                  "ELSEWHERE was not found on this computer", "OLD was not found on this computer",
                  "TU0002 was not found on this computer", linesOf(named.out).back()}));

    // A device backed up here three days ago: expected within the default 30 days, not
    // within two.
    progs::JournalEntry days = old;
    const std::time_t before = std::time(nullptr) - 3 * 86400;
    std::tm tm{};
    ::gmtime_r(&before, &tm);
    char at[32];
    std::strftime(at, sizeof at, "%Y-%m-%dT%H:%M:%SZ", &tm);
    days.time = at;
    days.device = "DAYS";
    ASSERT_TRUE(progs::keepIdentity(history + "/DAYS", {"DAYS", "0403", "6001", "1-4", "pc1"}));
    // A folder an earlier version of the tool kept, which identifies no adapter (its
    // device may have another name now): not expected.
    progs::JournalEntry earlier = days;
    earlier.device = "EARLIER";
    std::filesystem::create_directories(history + "/EARLIER");
    ASSERT_TRUE(progs::appendJournal(history + "/journal.csv", {days, earlier}));
    Outcome thirty = run(onlyA);
    EXPECT_EQ(thirty.status, 1);
    EXPECT_NE(thirty.out.find("\nDAYS was not found on this computer\n"), std::string::npos)
        << thirty.out;
    EXPECT_EQ(thirty.out.find("EARLIER"), std::string::npos) << thirty.out;
    Outcome two = run(onlyA, {"--expect-within", "2d"});
    EXPECT_EQ(two.status, 1);
    EXPECT_EQ(two.out.find("DAYS"), std::string::npos) << two.out;
    EXPECT_NE(two.out.find("\nTU0002 was not found on this computer\n"), std::string::npos)
        << two.out;
    Outcome wrong = run(onlyA, {"--expect-within", "a month"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.lastErrLine(),
              "backup --all --expect-within: \"a month\" is no duration (10s, 30m, 12h or 2d)");
}

// A FIFO named as the journal: every reader says so and ends, none waits for a writer.
TEST(Cli, AFifoJournalIsRefusedAtOnce) {
    const std::string history = testsupport::tempDir() + "/history";
    std::filesystem::create_directories(history);
    const std::string path = history + "/journal.csv";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const std::string refused = path + " is not a regular file (a FIFO)";
    const std::vector<std::vector<std::string>> commands = {
        {"journal"},           {"journal", "--json"},        {"journal", "--verify"},
        {"journal", "--head"}, {"history", "--stale", "1d"}, {"report", history + "/r.html"}};
    for (const auto& args : commands) {
        Outcome r = cliWithHistory(history, args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_NE(r.err.find(refused), std::string::npos) << args[0] << ": " << r.err;
    }
    // The versions are listed all the same, with why the journal is not read.
    Outcome versions = cliWithHistory(history, {"history"});
    EXPECT_EQ(versions.status, 0);
    EXPECT_EQ(versions.err, refused + "\n");
}

// The chain's head, kept away from the journal, finds a tail cut off, which the chain
// within the file cannot; journal and --json show every value as it was given, and
// pass over a broken line with a word on standard error.
TEST(Cli, JournalHeadAndValuesAsGiven) {
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history";
    const std::string path = history + "/journal.csv";
    std::filesystem::create_directories(history);
    progs::JournalEntry e;
    e.time = "2026-12-17T00:40:05Z";
    e.action = "upload";
    e.port = "=1+1";
    e.reason = "=HYPERLINK(\"http://x\",\"y\")";
    e.before = "-5";
    e.after = "'=2";
    ASSERT_TRUE(progs::appendJournal(path, {e, e}));

    Outcome head = cliWithHistory(history, {"journal", "--head"});
    ASSERT_EQ(head.status, 0) << head.err;
    const std::string prefix = path + ": 2 lines, head ";
    ASSERT_TRUE(head.out.starts_with(prefix)) << head.out;
    const std::string digest = head.out.substr(prefix.size(), 64);
    EXPECT_EQ(head.out, prefix + digest + "\n");
    EXPECT_TRUE(testsupport::readFile(path).ends_with("," + digest + "\r\n"));

    Outcome holds = cliWithHistory(history, {"journal", "--verify", "--head", digest});
    EXPECT_EQ(holds.status, 0) << holds.err;
    // The same count as journal --head's.
    EXPECT_EQ(holds.out, path + ": 2 lines, the chain holds; the journal holds the head " + digest +
                             " after 2 lines\n");

    Outcome json = cliWithHistory(history, {"journal", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find(R"("port":"=1+1",)"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"j("reason":"=HYPERLINK(\"http://x\",\"y\")",)j"), std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"("old_value":"-5","new_value":"'=2"})"), std::string::npos)
        << json.out;

    // The last line cut: the chain alone still holds, the head does not.
    std::string text = testsupport::readFile(path);
    text.resize(text.size() - 30);
    testsupport::writeFile(path, text);
    Outcome cut = cliWithHistory(history, {"journal", "--verify", "--head", digest});
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, path +
                           ": line 3 is broken: not a whole journal line: 22 fields, the last "
                           "no chain\n" +
                           path + ": the journal no longer holds the head " + digest +
                           ": it was rewritten or cut after line 2\n" + path +
                           ": the chain is broken at 1 of its lines\n");
    Outcome listed = cliWithHistory(history, {"journal"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(linesOf(listed.out).size(), 2u) << listed.out;
    EXPECT_EQ(listed.err, path +
                              ": line 3 is passed over: not a whole journal line: 22 fields, "
                              "the last no chain (journal --verify names every broken line)\n");

    // Every line written anew (another user, the chain recomputed), then a line that
    // ends with the head kept: the head is not taken at a line whose own chain fails.
    auto kept = progs::readJournal(path);
    ASSERT_TRUE(kept);
    std::vector<progs::JournalEntry> forged;
    for (auto l : *kept) forged.push_back((l.entry.user = "mallory", l.entry));
    std::string rewritten = progs::journalAppendix("", forged);
    const size_t lastLine = rewritten.rfind("\r\n", rewritten.size() - 3) + 2;
    rewritten += rewritten.substr(lastLine, rewritten.size() - lastLine - 66) + digest + "\r\n";
    testsupport::writeFile(path, rewritten);
    Outcome rewrite = cliWithHistory(history, {"journal", "--verify", "--head", digest});
    EXPECT_EQ(rewrite.status, 1);
    EXPECT_EQ(rewrite.err, path + ": line 3 is broken: " + progs::text::kChainBroken + "\n" + path +
                               ": the journal no longer holds the head " + digest +
                               ": it was rewritten or cut after line 2\n" + path +
                               ": the chain is broken at 1 of its lines\n");

    Outcome notOne = cliWithHistory(history, {"journal", "--verify", "--head", "abc"});
    EXPECT_EQ(notOne.status, 1);
    EXPECT_EQ(notOne.err, "journal --verify --head: \"abc\" is no chain's head (64 hex digits)\n");
    Outcome none = cliWithHistory(history, {"journal", "--verify", "--head"});
    EXPECT_EQ(none.status, 2);
    EXPECT_TRUE(none.err.starts_with("journal takes one argument: DIGEST\n")) << none.err;
}

// The files directly in a folder, by name, with their content.
std::map<std::string, std::string> filesOf(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.is_regular_file())
            files[e.path().filename().string()] = testsupport::readFile(e.path().string());
    }
    return files;
}

// Adapters whose serial numbers would lead a device's versions out of the history
// folder, or into another device's folder: each device gets a folder of its own inside
// the history, and the plant's folder above it, full of workbooks named as versions,
// stays as it was.
TEST(Cli, BackupAllKeepsEachAdapterInAFolderOfItsOwnInsideTheHistory) {
    const std::string plant = testsupport::tempDir();
    const std::string history = plant + "/history";
    for (int s = 0; s < 205; ++s) {
        char name[64];
        std::snprintf(name, sizeof name, "/2019-05-05_10%02d%02d_Payroll.xlsx", s / 60, s % 60);
        testsupport::writeFile(plant + name, "payroll " + std::to_string(s));
    }
    testsupport::writeFile(plant + "/2019-05-05_101010_...xlsx", "named as a version of ..");
    const auto before = filesOf(plant);
    const std::vector<std::string> serials = {"..",
                                              ".",
                                              "",
                                              "a/b",
                                              "a_b",
                                              std::string(32, 'A') + "1",
                                              std::string(32, 'A') + "2",
                                              "COM1",
                                              "nul.x",
                                              "a\tb"};
    std::vector<std::unique_ptr<SimProcess>> sims;
    FakeSysfs sys;
    for (size_t i = 0; i < serials.size(); ++i) {
        sims.push_back(std::make_unique<SimProcess>());
        sys.addUsb("ttyUSB" + std::to_string(i), "0403", "6001", serials[i], sims.back()->path(),
                   "1-" + std::to_string(i + 1));
    }
    const std::vector<std::string> roots{"--sysfs-root", sys.sys(), "--dev-root", sys.dev()};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), roots.begin(), roots.end());
        return more;
    };

    for (const char* outcome : {"\tfirst version", "\tunchanged"}) {
        Outcome o = cliWithHistory(history, with({"backup", "--all"}));
        EXPECT_EQ(o.status, 0) << o.err;
        auto lines = linesOf(o.out);
        // A line per device, then the journal's head.
        ASSERT_EQ(lines.size(), serials.size() + 1) << o.out;
        lines.pop_back();
        for (const auto& line : lines) EXPECT_TRUE(line.ends_with(outcome)) << line;
    }
    EXPECT_EQ(filesOf(plant), before) << "nothing written or removed above the history";

    // A version and what identified the device in each folder; the adapters without a
    // serial number, or with a control character in it, by their place on this
    // computer (written HOST here).
    std::vector<std::string> folders;
    for (const auto& e : std::filesystem::directory_iterator(history)) {
        if (!e.is_directory()) continue;
        std::string name = e.path().filename().string();
        if (const size_t at = name.find('@'); at != std::string::npos)
            name = name.substr(0, at + 1) + "HOST" + name.substr(name.rfind("-1-"));
        folders.push_back(name);
        const auto files = filesOf(e.path().string());
        EXPECT_EQ(files.size(), 2u) << folders.back();
        EXPECT_TRUE(files.contains("identity.txt")) << folders.back();
    }
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{
                           "@HOST-1-3", "AAAAAAAAAAAAAAAAAAAAAAAA+532aa9df26850579",
                           "AAAAAAAAAAAAAAAAAAAAAAAA+a943cd090a869832", "COM1_",
                           "_+cdb4ee2aea69cc6a", "__+5ec1f7e700f37c3d", "a_b",
                           "a_b+894891f8b78a9945@HOST-1-10", "a_b+c14cddc033f64b9d", "nul_.x"}));

    Outcome versions = cliWithHistory(history, {"history"});
    EXPECT_EQ(versions.status, 0) << versions.err;
    EXPECT_EQ(linesOf(versions.out).size(), serials.size()) << versions.out;

    // The listing of ports names each adapter as its history does.
    Outcome ports = cli(with({"ports"}));
    EXPECT_EQ(ports.status, 0) << ports.err;
    EXPECT_NE(ports.out.find(sys.dev() + "/ttyUSB3\tusb\t0403:6001\ta_b+c14cddc033f64b9d\n"),
              std::string::npos)
        << ports.out;
    EXPECT_NE(ports.out.find(sys.dev() + "/ttyUSB4\tusb\t0403:6001\ta_b\n"), std::string::npos)
        << ports.out;
}

// backup --all --notify: the notice command runs once per run that found a device
// changed or failed, or none, with the notice on its input and the counts in its
// environment; never when all were unchanged. Each run leaves its journal lines.
TEST(Cli, BackupAllNotifies) {
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history", notices = dir + "/notices.txt";
    // Each notice appended with its environment's counts, so that the runs are counted.
    const std::string command =
        "{ cat; echo \"changed=$TALVEN_UNIT_CHANGED "
        "failed=$TALVEN_UNIT_FAILED\"; echo ---; } >> '" +
        notices + "'";
    // A notice's head is the one before the notice's own journal line: the line before
    // the last.
    auto headBefore = [&] {
        const std::string text = testsupport::readFile(history + "/journal.csv");
        auto lines = linesOf(text);
        return history + "/journal.csv: " + std::to_string(lines.size() - 2) + " lines, head " +
               lines[lines.size() - 2].substr(lines[lines.size() - 2].size() - 65, 64) + "\n";
    };
    auto backupAll = [&](const FakeSysfs& sys, const std::string& notify = {}) {
        return cliWithHistory(
            history, {"--sysfs-root", sys.sys(), "--dev-root", sys.dev(), "backup", "--all",
                      "--notify", notify.empty() ? command : notify});
    };
    auto noticesSent = [&] {
        if (!std::filesystem::exists(notices)) return std::vector<std::string>{};
        std::vector<std::string> sent;
        const std::string all = testsupport::readFile(notices);
        for (size_t at = 0, end; (end = all.find("---\n", at)) != std::string::npos; at = end + 4)
            sent.push_back(all.substr(at, end - at));
        return sent;
    };

    SimProcess five;
    FakeSysfs sys;
    sys.addUsb("ttyUSB0", "0403", "6001", "TU0001", five.path());
    const std::string usb0 = sys.dev() + "/ttyUSB0";
    EXPECT_EQ(backupAll(sys).status, 0) << "a first version";
    Outcome same = backupAll(sys);
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_TRUE(noticesSent().empty()) << "nothing changed, nothing failed: nothing sent";
    Outcome confirmed = cliWithHistory(history, {"history", "--device", "TU0001"});
    ASSERT_EQ(linesOf(confirmed.out).size(), 1u) << confirmed.out;
    EXPECT_NE(confirmed.out.find(".xlsx\tunchanged since 20"), std::string::npos) << confirmed.out;
    EXPECT_NE(confirmed.out.find(", last confirmed 20"), std::string::npos) << confirmed.out;
    Outcome confirmedJson = cliWithHistory(history, {"history", "--json"});
    EXPECT_NE(confirmedJson.out.find(".xlsx\",\"confirmed\":\"20"), std::string::npos)
        << confirmedJson.out;

    // Another device on the same adapter: programs changed, new and gone.
    SimProcess seven({"--programs", "7"});
    FakeSysfs swapped;
    swapped.addUsb("ttyUSB0", "0403", "6001", "TU0001", seven.path());
    const std::string port = swapped.dev() + "/ttyUSB0";
    Outcome changed = backupAll(swapped);
    EXPECT_EQ(changed.status, 3) << changed.err;
    auto sent = noticesSent();
    ASSERT_EQ(sent.size(), 1u);
    const std::string& n = sent[0];
    EXPECT_TRUE(
        n.starts_with("Talven Unit backup of every device: 1 changed, 0 failed.\n\n"
                      "Changed since the last version:\nTU0001 on " +
                      port + ", 7 programs, changed since "))
        << n;
    for (const char* line :
         {"  program 1, Comp 1: 100 -> 28\n", "  program 1, Mix time, sec: 30 -> 42\n",
          "  program 4, New program: 11,39,67,95,22,50,0,153\n",
          "  program 42, No longer on the device: was 0,0,0,0,0,100,0,5\n",
          "changed=1 failed=0\n"}) {
        EXPECT_NE(n.find(line), std::string::npos) << line << "in\n" << n;
    }

    // Device data that a shell would run: it reaches the notice's input and nothing else.
    const std::string wb = dir + "/hostile.xlsx";
    // Short names: the question's words cut a long cell.
    const std::string mark = "/tmp/tu" + std::to_string(::getpid());
    const std::string marks[] = {mark + "a", mark + "b", mark + "c"};
    ASSERT_TRUE(progs::writeXls(wb, {{"1", "$(touch " + marks[0] + ")", "`touch " + marks[1] + "`",
                                      "';touch " + marks[2] + ";'", "\"&&", "|", ">x", "", "42"}}));
    ASSERT_EQ(cliWithHistory(history, {"-p", seven.path(), "upload", wb}).status, 0);
    EXPECT_EQ(backupAll(swapped).status, 3);
    sent = noticesSent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].find("  program 1, Comp 1: 28 -> $(touch " + marks[0] + ")\n"),
              std::string::npos)
        << sent[1];
    EXPECT_NE(sent[1].find("  program 1, Comp 3: 42 -> ';touch " + marks[2] + ";'\n"),
              std::string::npos)
        << sent[1];
    for (const auto& m : marks) EXPECT_FALSE(std::filesystem::exists(m)) << m;

    // A failing notice is said and journaled; the run's status stays.
    const std::string wb2 = dir + "/two.xlsx";
    ASSERT_TRUE(progs::writeXls(wb2, {{"2", "1", "2", "3", "4", "5", "6", "", "7"}}));
    ASSERT_EQ(cliWithHistory(history, {"-p", seven.path(), "upload", wb2}).status, 0);
    Outcome failing = backupAll(swapped, "cat >/dev/null; exit 7");
    EXPECT_EQ(failing.status, 3);
    EXPECT_EQ(failing.lastErrLine(), "The notice command failed with exit status 7");

    // The adapter is there, its device does not answer: a failed device.
    FakeSysfs silent;
    silent.addUsb("ttyUSB0", "0403", "6001", "TU0001", "/dev/null");
    Outcome gone = backupAll(silent);
    EXPECT_EQ(gone.status, 1);
    // The summary's head is the notice's: the run's own lines, before the notice's.
    EXPECT_EQ(gone.out, "TU0001\t" + silent.dev() +
                            "/ttyUSB0\tfailed: the adapter is there, but the device does not "
                            "answer\n" +
                            headBefore());
    sent = noticesSent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2],
              "Talven Unit backup of every device: 0 changed, 1 failed.\n\nFailed:\n"
              "TU0001 on " +
                  silent.dev() +
                  "/ttyUSB0: the adapter is there, but the device does not answer\n\n" +
                  headBefore() + "changed=0 failed=1\n");

    // No device at all.
    FakeSysfs none;
    none.addOnboard("ttyS0", "4");
    Outcome nothing = backupAll(none);
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.lastErrLine(), "Interface not found");
    sent = noticesSent();
    ASSERT_EQ(sent.size(), 4u);
    // The device backed up here of late is named.
    EXPECT_EQ(nothing.out, "TU0001 was not found on this computer\n");
    EXPECT_EQ(sent[3],
              "Talven Unit backup of every device: 0 changed, 1 failed.\n\n"
              "No device was backed up: Interface not found\n\n"
              "Failed:\nTU0001 was not found on this computer\n\n" +
                  headBefore() + "changed=0 failed=1\n");

    Outcome journal = cliWithHistory(history, {"journal"});
    auto lines = linesOf(journal.out);
    auto count = [&](const std::string& part) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(part) != std::string::npos;
        });
    };
    EXPECT_EQ(count("\t0\t0\t5\t5\t\tdone\t"), 1)
        << "confirmed unchanged, its counts and programs\n"
        << journal.out;
    EXPECT_EQ(count("\t5\t4\t0\t7\t\tdone\t"), 1)
        << "changed (also the two no longer there), new, unchanged\n"
        << journal.out;
    EXPECT_EQ(count("\tnotice\t"), 5) << "one a run that sent one";
    EXPECT_EQ(count("\tnotice\t\t\t\t\t\t\t\t\tfailed\tThe notice command failed with exit "
                    "status 7\t"),
              1)
        << journal.out;
    EXPECT_EQ(count("\tbackup\t\t\t\t\t\t\t\t\tfailed\tthe adapter is there, but the device does "
                    "not answer\t"),
              1)
        << journal.out;
    EXPECT_EQ(count("\t\t\tbackup\t\t\t\t\t\t\t\t\tfailed\tInterface not found\t"), 1)
        << "no device, no port\n"
        << journal.out;
    EXPECT_EQ(cliWithHistory(history, {"journal", "--verify"}).status, 0);
}

// The notice command runs after the run's summary and head are on standard output and
// its lines in the journal, under a time limit that ends it with what it started; its
// end is journaled in the words that fit.
struct NoticeEndCase {
    const char* name;
    std::string command;  // "{pid}": a file for the pid of a process it leaves running
    std::vector<std::string> limit = {};  // --notify-timeout DURATION, where given
    std::string outcome = "done";
    std::string error = "";  // the journal line's error field: "*..." for a prefix
};

class CliNoticeEnd : public testing::TestWithParam<NoticeEndCase> {};

TEST_P(CliNoticeEnd, IsBoundedAndJournaledInItsOwnWords) {
    const NoticeEndCase& c = GetParam();
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history", pidFile = dir + "/pid";
    {
        // A first version of TU0001, without a notice: nothing changed or failed.
        SimProcess sim;
        FakeSysfs sys;
        sys.addUsb("ttyUSB0", "0403", "6001", "TU0001", sim.path());
        ASSERT_EQ(cliWithHistory(history, {"--sysfs-root", sys.sys(), "--dev-root", sys.dev(),
                                           "backup", "--all", "--notify", "exit 9"})
                      .status,
                  0);
    }
    // Then its device does not answer.
    FakeSysfs silent;
    silent.addUsb("ttyUSB0", "0403", "6001", "TU0001", "/dev/null");
    std::string command = c.command;
    if (auto at = command.find("{pid}"); at != std::string::npos)
        command.replace(at, 5, "'" + pidFile + "'");
    std::vector<std::string> args{"--sysfs-root", silent.sys(), "--dev-root", silent.dev(),
                                  "backup",       "--all",      "--notify",   command};
    args.insert(args.end(), c.limit.begin(), c.limit.end());
    const auto t0 = std::chrono::steady_clock::now();
    Outcome o = cliWithHistory(history, args);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_EQ(o.status, 1) << "a failed device, whatever the notice did: " << o.err;
    EXPECT_LT(took, 20) << "held up by the notice command";

    // The header, the two backups' lines, the notice's line.
    const auto lines = linesOf(testsupport::readFile(history + "/journal.csv"));
    ASSERT_EQ(lines.size(), 4u);
    const std::string summary = "TU0001\t" + silent.dev() +
                                "/ttyUSB0\tfailed: the adapter is there, but the device does "
                                "not answer\n" +
                                history + "/journal.csv: 2 lines, head " +
                                lines[2].substr(lines[2].size() - 65, 64) + "\n";
    // A command that writes "ran" on talven-cli's standard output writes it after them.
    const bool ran = c.command.find("echo ran") != std::string::npos;
    EXPECT_EQ(o.out, summary + (ran ? "ran\n" : ""));
    auto journal = progs::readJournal(history + "/journal.csv");
    ASSERT_TRUE(journal) << journal.error().text;
    ASSERT_EQ(journal->size(), 3u);
    EXPECT_EQ((*journal)[1].entry.action, "backup") << "journaled before the notice";
    const progs::JournalEntry& notice = (*journal)[2].entry;
    EXPECT_EQ(notice.action, "notice");
    EXPECT_EQ(notice.outcome, c.outcome);
    EXPECT_EQ(notice.stored, "") << "a notice stores nothing";
    if (c.error.starts_with('*')) {
        EXPECT_TRUE(notice.error.starts_with(c.error.substr(1))) << notice.error;
    } else {
        EXPECT_EQ(notice.error, c.error);
    }
    if (c.outcome == "failed") {
        EXPECT_EQ(o.lastErrLines(2), c.error + "\n" + std::string("Not every device was backed up"))
            << o.err;
    } else {
        EXPECT_EQ(o.lastErrLine(), "Not every device was backed up") << o.err;
    }
    if (c.command.find("{pid}") == std::string::npos) return;
    // What the command left running went with it: gone, or a zombie nobody reaped yet.
    const std::string pid = testsupport::readFile(pidFile);
    ASSERT_FALSE(pid.empty());
    std::string state = "?";
    for (int i = 0; i < 200; ++i) {
        std::ifstream stat("/proc/" + pid.substr(0, pid.find('\n')) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            state = "gone";
            break;
        }
        state = line.substr(line.rfind(')') + 2, 1);
        if (state == "Z") break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(state == "gone" || state == "Z") << "its state: " << state;
}

const NoticeEndCase kNoticeEnds[] = {
    {.name = "reads its notice", .command = "cat >/dev/null"},
    {.name = "reads nothing", .command = "true", .error = "*the command left "},
    {.name = "fails",
     .command = "cat >/dev/null; exit 7",
     .outcome = "failed",
     .error = "The notice command failed with exit status 7"},
    {.name = "killed by a signal",
     .command = "cat >/dev/null; kill -9 $$",
     .outcome = "failed",
     .error = "The notice command was ended by signal 9 (SIGKILL)"},
    {.name = "never ends",
     .command = "echo ran; sleep 1000 & echo $! > {pid}; wait",
     .limit = {"--notify-timeout", "1s"},
     .outcome = "failed",
     .error = "The notice command was ended at its time limit of 1 second"},
    {.name = "ignores the end's first signal",
     .command = "trap '' TERM; echo ran; sleep 1000 & echo $! > {pid}; wait; sleep 1000",
     .limit = {"--notify-timeout", "1s"},
     .outcome = "failed",
     .error = "The notice command was ended at its time limit of 1 second"},
};
INSTANTIATE_TEST_SUITE_P(, CliNoticeEnd, testing::ValuesIn(kNoticeEnds), testsupport::CaseName{});

// Text from outside (a workbook's property, a device's refusal, a reason) reaches the
// terminal as text: its line breaks and escape sequences escaped, a long one cut.
TEST(Cli, OutsideTextIsShownAsText) {
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history", wb = dir + "/w.xlsx";
    const Rows one = {{"1", "1", "2", "3", "4", "5", "6", "", "9"}};
    ASSERT_TRUE(progs::writeXls(wb, one, progs::Origin{"TU\n0001\t", "2027-01-05 02:03:04"}));
    Outcome check = cli({"check", wb});
    EXPECT_TRUE(check.out.starts_with(
        "This workbook is a backup of device TU\\n0001\\t, taken 2027-01-05 02:03.\n"))
        << check.out;
    const std::string long_ = dir + "/long.xlsx";
    ASSERT_TRUE(progs::writeXls(long_, one, progs::Origin{std::string(100000, 'A'), ""}));
    check = cli({"check", long_});
    // (as much of it as a workbook keeps: 32,767 bytes)
    EXPECT_TRUE(check.out.starts_with("This workbook is a backup of device " +
                                      std::string(64, 'A') + "… (32,767 bytes).\n"))
        << check.out.substr(0, 200);

    SimProcess refusing({"--empty", "--refuse", "1:ERR \x1b[31mFULL"});
    Outcome refused = cliWithHistory(
        history, {"-p", refusing.path(), "upload", "--reason", "batch\x1b[2J\n7", wb});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(": ERR \\x1b[31mFULL\n"), std::string::npos) << refused.err;
    Outcome journal = cliWithHistory(history, {"journal"});
    EXPECT_EQ(journal.status, 0) << journal.err;
    EXPECT_NE(journal.out.find("\tbatch\\x1b[2J / 7\t"), std::string::npos) << journal.out;
    EXPECT_NE(journal.out.find("ERR \\x1b[31mFULL"), std::string::npos) << journal.out;
    for (const Outcome* o : {&check, &refused, &journal}) {
        EXPECT_EQ(o->out.find('\x1b'), std::string::npos) << o->out;
        EXPECT_EQ(o->err.find('\x1b'), std::string::npos) << o->err;
    }
}

// history --stale: the devices whose last good backup is older than the duration, for
// a monitor: exit status 1 when there is one.
TEST(Cli, HistoryStale) {
    const std::string history = testsupport::tempDir() + "/history";
    std::filesystem::create_directories(history);
    auto line = [](std::string time, std::string device, std::string outcome) {
        progs::JournalEntry e;
        e.time = std::move(time);
        e.device = std::move(device);
        e.action = "backup";
        e.outcome = std::move(outcome);
        return e;
    };
    const std::string now = progs::utcNow();
    // NEVER never answered (a port typed by mistake): no device. UPLOADED did, in an
    // upload, and was never backed up.
    progs::JournalEntry uploaded = line(now, "UPLOADED", "done");
    uploaded.action = "upload";
    ASSERT_TRUE(progs::appendJournal(
        history + "/journal.csv",
        {line("2020-03-01T10:00:00Z", "OLD", "done"), line(now, "OLD", "failed"),
         line(now, "FRESH", "done"), line(now, "NEVER", "failed"), uploaded}));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const std::string old = "OLD\tlast good backup 2020-03-01T10:00:00Z\n";
    const Case cases[] = {
        {{"--stale", "2d"}, 1, old + "UPLOADED\tno good backup\n"},
        {{"--stale", "100000d"}, 1, "UPLOADED\tno good backup\n"},
        {{"--device", "NEVER", "--stale", "2d"}, 0, ""},
        {{"--device", "FRESH", "--stale", "10s"}, 0, ""},
        {{"--device", "OLD", "--stale", "30m"}, 1, old},
        {{"--device", "OLD", "--stale", "100000d"}, 0, ""},
        {{"--device", "OLD", "--stale", "12h"}, 1, old},
        {{"--stale", "2w"}, 1, ""},
        {{"--stale", "d"}, 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"history"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = cliWithHistory(history, args);
        EXPECT_EQ(o.status, c.status) << c.args.back() << o.err;
        EXPECT_EQ(o.out, c.out) << c.args.back();
        if (c.out.empty() && c.status == 1) {
            EXPECT_TRUE(o.lastErrLine().starts_with("history --stale: \"" + c.args.back() +
                                                    "\" is no duration"))
                << o.err;
        }
    }
}

// A port typed by mistake is journaled and makes no device: the monitor stays quiet
// while every device that answered is fresh.
TEST(Cli, APortThatNeverAnsweredIsNoDevice) {
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history";
    SimProcess sim;
    Outcome good = cliWithHistory(history, {"-p", sim.path(), "backup", dir + "/a.xlsx"});
    ASSERT_EQ(good.status, 0) << good.err;
    Outcome typo = cliWithHistory(history, {"-p", dir + "/ttyUSB9", "backup", dir + "/b.xlsx"});
    EXPECT_EQ(typo.status, 1);
    Outcome journal = cliWithHistory(history, {"journal", "--device", "ttyUSB9"});
    EXPECT_EQ(linesOf(journal.out).size(), 2u) << "the header and its line\n" << journal.out;
    Outcome stale = cliWithHistory(history, {"history", "--stale", "2d"});
    EXPECT_EQ(stale.status, 0) << stale.out;
    EXPECT_EQ(stale.out, "");
}

// report: one page from the journal, every journal text escaped, nothing from outside.
TEST(Cli, ReportOfTheJournal) {
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history", page = dir + "/audit.html";
    std::filesystem::create_directories(history);
    auto entry = [](std::string time, std::string device, std::string action, std::string outcome) {
        progs::JournalEntry e;
        e.time = std::move(time);
        e.user = "anna";
        e.computer = "QA-7";
        e.device = std::move(device);
        e.port = "/dev/ttyUSB0";
        e.action = std::move(action);
        e.outcome = std::move(outcome);
        return e;
    };
    auto upload = entry("2026-12-17T08:00:00Z", "TU0001", "upload", "done");
    upload.reason = "<script>alert(\"x\")</script> & more water";
    upload.copy = "/h/TU0001/2026-12-17_090000_TU0001.xlsx";
    upload.check = "equal";
    upload.stored = "2";
    auto field = upload;
    field.program = "2";
    field.field = "Comp 1";
    field.before = "50";
    field.after = "<b>55</b>";
    auto added = upload;
    added.program = "12";
    added.field = "New program";
    added.after = "1,2,3,4,5,6,0,30";
    auto unchanged = entry("2026-12-18T02:00:00Z", "TU0001", "backup", "done");
    unchanged.changed = "0";
    unchanged.added = "0";
    unchanged.unchanged = "5";
    auto failed = entry("2026-12-18T02:00:00Z", "TU0002", "backup", "failed");
    failed.error = "Read line timeout";
    auto early = entry("2026-11-01T02:00:00Z", "TU0002", "backup", "failed");
    early.error = "before the period";
    ASSERT_TRUE(progs::appendJournal(history + "/journal.csv",
                                     {early, upload, field, added, unchanged, failed}));

    Outcome made = cliWithHistory(history, {"report", "--since", "2026-12-01", page});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "Report written to " + page + "\n");
    const std::string html = testsupport::readFile(page);
    for (const std::string& part :
         {std::string("The chain holds over 6 lines; head "),
          std::string("<dt>Period</dt><dd>2026-12-01 to 2026-12-18T02:00:00Z</dd>"),
          std::string("<dt>Devices</dt><dd>TU0001, TU0002</dd>"),
          std::string("<dt>Who</dt><dd>anna</dd><dt>Computer</dt><dd>QA-7</dd>"),
          std::string("<dd>&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; more "
                      "water</dd>"),
          std::string("<dt>Safety copy</dt><dd>/h/TU0001/2026-12-17_090000_TU0001.xlsx</dd>"),
          std::string("<dt>Outcome</dt><dd>done, 2 programs stored</dd><dt>Read-back</dt>"
                      "<dd>equal</dd>"),
          std::string("<tr><td>2</td><td>Comp 1</td><td>50</td><td>&lt;b&gt;55&lt;/b&gt;</td>"),
          std::string("<tr><td>12</td><td>New program</td><td></td><td>1,2,3,4,5,6,0,30</td>"),
          std::string("<td>TU0001 (/dev/ttyUSB0)</td><td>done</td><td>unchanged, 5 programs</td>"),
          std::string("<td>backup</td><td>TU0002 (/dev/ttyUSB0)</td><td>Read line timeout</td>"),
          std::string("@page{size:A4")}) {
        EXPECT_NE(html.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(html.find("before the period"), std::string::npos);
    // Nothing the page would fetch or run.
    for (const char* outside : {"<script", "<b>", "http:", "https:", "src=", "href=", "url(",
                                "@import", "<link", "<img", "<iframe", "<object"}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }

    Outcome one = cliWithHistory(history, {"report", "--device", "TU0002", page});
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string only = testsupport::readFile(page);
    EXPECT_NE(only.find("before the period"), std::string::npos);
    EXPECT_EQ(only.find("alert"), std::string::npos) << "TU0001's upload is not TU0002's";
    EXPECT_NE(only.find("No upload in this period."), std::string::npos);

    // A wrong date or a page that cannot be written: the page there stays as it was.
    Outcome wrong = cliWithHistory(history, {"report", "--since", "17.12.2026", page});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.lastErrLine(),
              "report --since: \"17.12.2026\" is no date (2026-12-17 or 2026-12-17T08:00:00Z)");
    EXPECT_EQ(testsupport::readFile(page), only);
    Outcome nowhere = cliWithHistory(history, {"report", dir + "/no/such/folder/a.html"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/no"));

    // An edited line: the verdict at the top says where the chain breaks.
    std::string text = testsupport::readFile(history + "/journal.csv");
    text.replace(text.find("Read line timeout"), 4, "Lead");
    testsupport::writeFile(history + "/journal.csv", text);
    ASSERT_EQ(cliWithHistory(history, {"report", page}).status, 0);
    EXPECT_NE(testsupport::readFile(page).find("<p class=\"verdict broken\">The chain is broken at "
                                               "line 7: "),
              std::string::npos);
}

// One history made by the tools themselves, as an auditor gets it: a guarded and a
// plain upload, a refused store, a device that keeps another value than the one sent,
// an upload killed mid-way, backups that find a change an upload made and one made at
// the device, a notice of each, a hand-edited line and a forged line with a field of
// 3,000 characters and control characters. The report tells each transfer once, in its
// section, and each failure again in Failures; `journal` marks the edited line too.
TEST(Cli, ReportTellsEachTransferOnceAndEachFailureAgain) {
    const std::string dir = testsupport::tempDir();
    const std::string history = dir + "/history", page = dir + "/audit.html";
    const std::string notices = dir + "/notices.txt";
    SimProcess five;
    FakeSysfs sys;
    sys.addUsb("ttyUSB0", "0403", "6001", "TU0001", five.path());
    const std::string usb0 = sys.dev() + "/ttyUSB0";
    auto onSys = [&](const FakeSysfs& s, std::vector<std::string> args) {
        args.insert(args.begin(), {"--sysfs-root", s.sys(), "--dev-root", s.dev()});
        return cliWithHistory(history, args);
    };
    auto backupAll = [&](const FakeSysfs& s) {
        return onSys(s, {"backup", "--all", "--notify",
                         "cat >> '" + notices + "'; echo --- >> '" + notices + "'"});
    };
    auto book = [&](const std::string& name, const Rows& rows) {
        const std::string wb = dir + "/" + name;
        EXPECT_TRUE(progs::writeXls(wb, rows));
        return wb;
    };
    ASSERT_EQ(backupAll(sys).status, 0) << "a first version";
    // A guarded upload to the adapter's device, then a backup that finds its change.
    const std::string guarded =
        book("guarded.xlsx", {{"1", "77", "0", "0", "0", "0", "0", "", "30"}});
    Outcome up =
        onSys(sys, {"-p", usb0, "upload", "--safety-copy", "--reason", "batch 7", guarded});
    ASSERT_EQ(up.status, 0) << up.err;
    ASSERT_EQ(backupAll(sys).status, 3);
    // Another device behind the same adapter: changed at the device.
    SimProcess seven({"--programs", "7"});
    FakeSysfs swapped;
    swapped.addUsb("ttyUSB0", "0403", "6001", "TU0001", seven.path());
    ASSERT_EQ(backupAll(swapped).status, 3);
    // A plain upload; a refused store; a device that keeps another mixing time.
    // The plain upload's workbook is a backup of another device.
    const std::string plain = dir + "/plain.xlsx";
    ASSERT_TRUE(progs::writeXls(plain, {{"2", "5", "5", "5", "5", "5", "5", "", "50"}},
                                progs::Origin{"TU0007", "2027-01-02 12:24:50"}));
    ASSERT_EQ(onSys(swapped, {"-p", swapped.dev() + "/ttyUSB0", "upload", plain}).status, 0);
    SimProcess refusing({"--refuse", "1:ERR MEMORY FULL"});
    Outcome refused = cliWithHistory(history, {"-p", refusing.path(), "upload", "--safety-copy",
                                               "--reason", "refused", guarded});
    ASSERT_EQ(refused.status, 1);
    SimProcess misstoring({"--misstore"});
    Outcome misstored = cliWithHistory(history, {"-p", misstoring.path(), "upload", "--safety-copy",
                                                 "--verify", "--reason", "misstored", guarded});
    ASSERT_EQ(misstored.status, 1) << misstored.err;
    // Killed after two stores of five.
    SimProcess slow({"--line-delay", "100"});
    Rows rows;
    for (int i = 1; i <= 5; ++i)
        rows.push_back({std::to_string(i), "7", "0", "0", "0", "0", "0", "", "30"});
    const std::string five_wb = book("five.xlsx", rows);
    Outcome killed = cli(
        {"TALVEN_UNIT_HISTORY=" + history, TALVEN_CLI_PATH, "-p", slow.path(), "upload",
         "--safety-copy", "--reason", "killed", five_wb},
        [&](pid_t pid) {
            for (int i = 0; i < 500 && storesIn(slow.log()) < 3; ++i)
                std::this_thread::sleep_for(10ms);
            std::this_thread::sleep_for(150ms);
            ::kill(pid, SIGKILL);
        },
        nullptr, "/usr/bin/env");
    ASSERT_EQ(killed.status, 128 + SIGKILL);
    // What the device holds after it, as the report's entry of the upload points to.
    ASSERT_EQ(cliWithHistory(history, {"-p", slow.path(), "backup", dir + "/after.xlsx"}).status,
              0);
    // A line forged whole (its chain holds): a time of 3,000 characters, a NUL and a
    // control character in its error.
    progs::JournalEntry forged = progs::newEntry();
    forged.time = std::string(3000, '9');
    forged.device = "TU0009";
    forged.action = "backup";
    forged.outcome = "failed";
    forged.error = std::string("bad\0line\x01", 9);
    ASSERT_TRUE(progs::appendJournal(history + "/journal.csv", {forged}));
    // A line edited by hand: the plain upload's end.
    std::string text = testsupport::readFile(history + "/journal.csv");
    const size_t plainAt = text.find(plain);
    ASSERT_NE(plainAt, std::string::npos);
    const size_t done = text.find(",done,", plainAt);
    const size_t lineNo =
        static_cast<size_t>(std::count(text.begin(), text.begin() + done, '\n')) + 1;
    text.replace(done, 6, ",DONE,");
    // And a line typed in after it, which is no journal line.
    text.insert(text.find('\n', done) + 1, "typed in\r\n");
    testsupport::writeFile(history + "/journal.csv", text);

    ASSERT_EQ(cliWithHistory(history, {"report", page}).status, 0);
    const std::string html = testsupport::readFile(page);
    auto count = [&](const std::string& part) {
        size_t n = 0;
        for (size_t at = html.find(part); at != std::string::npos; at = html.find(part, at + 1))
            ++n;
        return n;
    };
    auto section = [&](const std::string& name) {
        const size_t at = html.find("<h2>" + name + "</h2>");
        EXPECT_NE(at, std::string::npos) << name;
        const size_t end = html.find("<h2>", at + 1);
        return html.substr(at, end == std::string::npos ? std::string::npos : end - at);
    };
    // The guarded, plain, refused, misstored and killed uploads, once each.
    EXPECT_EQ(count("<div class=\"upload"), 5u) << section("Uploads");
    EXPECT_EQ(count("begun"), 0u) << "a begun line is no upload of its own";
    const std::string uploads = section("Uploads");
    EXPECT_EQ(count("<dd>interrupted: the device may hold some of the changes; a backup shows "
                    "what it holds (it was to store 5 programs); the backup of 20"),
              1u)
        << uploads;
    EXPECT_NE(uploads.find(" shows what the device held after it</dd>"), std::string::npos)
        << uploads;
    EXPECT_NE(uploads.find("<dt>SHA-256</dt><dd><span title=\""), std::string::npos);
    EXPECT_EQ(count("<dt>Other device</dt><dd>This workbook is a backup of device TU0007, taken "
                    "2027-01-02 12:24"),
              1u)
        << uploads;
    const std::string backups = section("Backups");
    EXPECT_NE(backups.find("<td>the upload of 20"), std::string::npos) << backups;
    EXPECT_NE(backups.find(" (program 1 Comp 1)</td>"), std::string::npos) << backups;
    EXPECT_EQ(
        count("<td>changed at the device: no upload by this tool since the last version</td>"), 1u)
        << backups;
    const std::string failures = section("Failures");
    for (const char* part :
         {"The device refused program 1 (row 2): ERR MEMORY FULL",
          "the read-back differs from the workbook: 1 of 1 programs differ from the workbook",
          "interrupted: the device",
          "bad<span class=\"ctl\">\\x00</span>line<span class=\"ctl\">\\x01</span>"})
        EXPECT_NE(failures.find(part), std::string::npos) << part << "\n" << failures;
    // Each failed upload names its safety copy.
    size_t copies = 0;
    for (size_t at = failures.find("</td><td>" + history + "/"); at != std::string::npos;
         at = failures.find("</td><td>" + history + "/", at + 1))
        ++copies;
    EXPECT_EQ(copies, 3u) << failures;
    // The edited line, in its place and in the list under the verdict.
    const std::string mark = tu::fmt("Journal line %d: its chain does not match", lineNo);
    EXPECT_NE(uploads.find(mark), std::string::npos) << uploads;
    EXPECT_NE(html.find(tu::fmt("<li>line %d (", lineNo)), std::string::npos);
    EXPECT_NE(html.find(tu::fmt("<li>line %d, passed over after line %d (", lineNo + 1, lineNo)),
              std::string::npos)
        << "the line typed in, where it stands";
    EXPECT_NE(
        html.find("<p class=\"verdict broken\">The chain is broken at 2 lines, first at line " +
                  std::to_string(lineNo)),
        std::string::npos);
    EXPECT_EQ(html.find('\0'), std::string::npos);
    EXPECT_EQ(html.find('\x01'), std::string::npos);
    EXPECT_NE(html.find("table-layout:fixed"), std::string::npos) << "a long field wraps";

    // journal marks the edited line in its own output.
    Outcome journal = cliWithHistory(history, {"journal"});
    auto lines = linesOf(journal.out);
    size_t marked = 0;
    for (const auto& l : lines)
        marked += l.ends_with(
            "\tbroken: its chain does not match: it, or "
            "the line before it, was changed, removed or "
            "moved");
    EXPECT_EQ(marked, 1u) << journal.out;
    Outcome json = cliWithHistory(history, {"journal", "--json"});
    EXPECT_NE(json.out.find(tu::fmt("{\"line\":%d,", lineNo)), std::string::npos);
    EXPECT_NE(json.out.find("\"new_value\":\"\",\"chain\":\"broken: its chain does not match"),
              std::string::npos)
        << json.out;

    // The notices: who made the change, or that no upload of this tool did.
    const std::string sent = testsupport::readFile(notices);
    const size_t second = sent.find("---\n");
    ASSERT_NE(second, std::string::npos) << sent;
    const std::string byUpload = sent.substr(0, second), atDevice = sent.substr(second);
    EXPECT_NE(byUpload.find("  program 1, Comp 1: 100 -> 77\n  by the upload of 20"),
              std::string::npos)
        << byUpload;
    EXPECT_NE(byUpload.find(", reason \"batch 7\": program 1 Comp 1\n"), std::string::npos)
        << byUpload;
    EXPECT_EQ(byUpload.find("changed at the device"), std::string::npos) << byUpload;
    EXPECT_NE(atDevice.find("  changed at the device, no upload by this tool since the last "
                            "version explains it: program 1 Comp 1, "),
              std::string::npos)
        << atDevice;
}

}  // namespace
