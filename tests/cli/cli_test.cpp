// talven-cli end to end: the real binary against talven-sim on a pseudo-terminal, and
// against fake sysfs trees for the port search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "progs/xls.h"
#include "search/fake_sysfs.h"
#include "support/pty.h"

#ifndef TALVEN_CLI_PATH
#error "TALVEN_CLI_PATH must name the talven-cli binary"
#endif

namespace {

using namespace std::chrono_literals;
using testsupport::FakeSysfs;
using testsupport::PtyPair;
using testsupport::SimProcess;

struct Outcome {
    int status = -1;
    std::string out, err;
    std::string lastErrLine() const {
        std::string e = err;
        if (!e.empty() && e.back() == '\n') e.pop_back();
        auto nl = e.rfind('\n');
        return nl == std::string::npos ? e : e.substr(nl + 1);
    }
};

// Runs talven-cli to its end; `during` is called with its process id once it runs.
// With `terminal`, its standard error is that terminal, and err what came out there.
Outcome cli(const std::vector<std::string>& args, const std::function<void(pid_t)>& during = {},
            PtyPair* terminal = nullptr) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> all{TALVEN_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    int errFd = err[1];
    if (terminal) errFd = ::open(terminal->path().c_str(), O_RDWR | O_NOCTTY);
    pid_t pid = testsupport::spawn(all, out[1], errFd, {out[0], out[1], err[0], err[1]});
    if (terminal) ::close(errFd);
    ::close(out[1]);
    ::close(err[1]);
    if (during) during(pid);
    Outcome o;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&o.out, &o.err};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, -1) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (terminal) o.err = terminal->received(200ms);
    return o;
}

int storesIn(const std::string& log) {
    return static_cast<int>(std::count(log.begin(), log.end(), 'P'));
}

TEST(Cli, ExitStatuses) {
    FakeSysfs none;  // a computer without serial ports
    const std::string usage = "serial port (/dev/ttyUSB0, etc)";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // exact standard output; "*" not checked
        std::string err;  // standard error's last line (status 0, 1) or first (2); "*" not checked
    } cases[] = {
        {{"--version"}, 0, "talven-cli " TU_VERSION "\n", ""},
        {{"-p", "COM7", "find"}, 0, "COM7\n", ""},
        {{"-p=", "find"}, 0, "\n", ""},
        {{"-p", "/nonexistent", "upload", "x"},
         1,
         "",
         "open /nonexistent: No such file or directory"},
        {{"-p", "/nonexistent", "backup", "x"},
         1,
         "",
         "open /nonexistent: No such file or directory"},
        {{"--sysfs-root", none.sys(), "--dev-root", none.dev(), "find"}, 1, "", "Port not found"},
        {{"--sysfs-root", "/nonexistent", "ports"},
         1,
         "",
         "Error while enumerating serial ports: open /nonexistent: No such file or directory"},
        {{"dump", "/nonexistent.xlsx"}, 1, "*", "*"},
        {{}, 2, "", "no command given"},
        {{"bogus"}, 2, "", "unknown command: bogus"},
        {{"backup"}, 2, "", "backup takes one argument: FILE"},
        {{"dump", "a", "b"}, 2, "", "dump takes one argument: FILE"},
        {{"find", "-p", "COM7"},
         2,
         "",
         "find takes no arguments"},  // options go before the command
        {{"-x", "find"}, 2, "", "flag provided but not defined: -x"},
        {{"-p"}, 2, "", "flag needs an argument: -p"},
        {{"--sysfs-root", "/sys"}, 2, "", "no command given"},
        {{"--sysfs-root"}, 2, "", "flag needs an argument: -sysfs-root"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += " " + a;
        SCOPED_TRACE("talven-cli" + line);
        Outcome o = cli(c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        if (c.out != "*") {
            EXPECT_EQ(o.out, c.out);
        }
        if (c.err != "*") {
            EXPECT_EQ(c.status == 2 ? o.err.substr(0, o.err.find('\n')) : o.lastErrLine(), c.err);
        }
        if (c.status == 2) {
            EXPECT_NE(o.err.find(usage), std::string::npos) << "the usage follows the complaint";
        }
        if (c.status != 0) {
            EXPECT_NE(o.err, "");
        }
    }
}

TEST(Cli, HelpListsTheCommandsOnStandardOutput) {
    for (const char* flag : {"-h", "--help"}) {
        Outcome o = cli({flag});
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.err, "");
        for (const char* want : {"find", "ports", "backup FILE", "upload FILE", "dump FILE",
                                 "serial port (/dev/ttyUSB0, etc)"}) {
            EXPECT_NE(o.out.find(want), std::string::npos) << flag << " lacks " << want;
        }
    }
}

TEST(Cli, FindsTheDeviceBehindAUsbAdapter) {
    SimProcess sim;
    FakeSysfs sys;
    sys.addOnboard("ttyS0", "4");  // not USB: must not be asked
    sys.addUsb("ttyUSB0", "0403", "6001", "TU0001", sim.path());
    const std::vector<std::string> roots{"--sysfs-root", sys.sys(), "--dev-root", sys.dev()};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), roots.begin(), roots.end());
        return more;
    };

    Outcome ports = cli(with({"ports"}));
    EXPECT_EQ(ports.status, 0) << ports.err;
    EXPECT_EQ(ports.out,
              sys.dev() + "/ttyS0\t-\n" + sys.dev() + "/ttyUSB0\tusb\t0403:6001\tTU0001\n");
    EXPECT_EQ(sim.log(), "") << "listing opens nothing";

    Outcome find = cli(with({"find"}));
    EXPECT_EQ(find.status, 0) << find.err;
    EXPECT_EQ(find.out, sys.dev() + "/ttyUSB0\n");
    EXPECT_EQ(sim.log(), "HELLO\n");

    // The whole road: search, then the listing into a workbook.
    std::string file = testsupport::tempDir() + "/progs";
    Outcome backup = cli(with({"backup", file}));
    EXPECT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(backup.out, "Programs seved to " + file + ".xlsx\n");
    EXPECT_TRUE(testsupport::fileExists(file + ".xlsx"));
}

TEST(Cli, BackupDumpUpload) {
    const std::string dir = testsupport::tempDir();
    SimProcess full;
    Outcome backup = cli({"-p", full.path(), "backup", dir + "/saved.xlsx"});
    ASSERT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(backup.out, "Programs seved to " + dir + "/saved.xlsx\n");

    Outcome dump = cli({"dump", dir + "/saved.xlsx"});
    ASSERT_EQ(dump.status, 0) << dump.err;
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
    EXPECT_EQ(upload.lastErrLine(), "ERR FULL");

    SimProcess endless({"--no-ok"});
    Outcome backup = cli({"-p", endless.path(), "backup", dir + "/never"});
    EXPECT_EQ(backup.status, 1);
    EXPECT_EQ(backup.lastErrLine(), "Read line timeout");
    EXPECT_FALSE(testsupport::fileExists(dir + "/never.xlsx"));
}

TEST(Cli, ProgressShowsOnATerminalOnly) {
    const std::string dir = testsupport::tempDir();
    SimProcess full;
    Outcome backup = cli({"-p", full.path(), "backup", dir + "/saved.xlsx"});
    ASSERT_EQ(backup.status, 0) << backup.err;
    EXPECT_EQ(backup.err, "") << "nothing on a standard error that is no terminal";

    SimProcess empty({"--empty", "--line-delay", "60"});
    PtyPair terminal;
    Outcome upload = cli({"-p", empty.path(), "upload", dir + "/saved.xlsx"}, {}, &terminal);
    ASSERT_EQ(upload.status, 0) << upload.err;
    EXPECT_EQ(upload.out, "Program uploading done\n");
    EXPECT_NE(upload.err.find("\rStoring program 5 of 5"), std::string::npos) << upload.err;
    EXPECT_EQ(upload.err.find('\n'), std::string::npos) << "one line, rewritten in place";
    ASSERT_FALSE(upload.err.empty());
    EXPECT_EQ(upload.err.back(), '\r') << "the line is cleared at the end";
}

TEST(Cli, CtrlCStopsAtASafePoint) {
    const std::string dir = testsupport::tempDir();
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 30; ++i)
        rows.push_back({std::to_string(i), "1", "2", "3", "4", "5", "6", "", "9"});
    ASSERT_TRUE(progs::writeXls(dir + "/thirty.xlsx", rows));
    // Ctrl-C once the device has seen three store requests, or the listing request.
    auto interruptAt = [](const SimProcess& sim, int stores) {
        return [&sim, stores](pid_t pid) {
            for (int i = 0; i < 500 && storesIn(sim.log()) < stores; ++i) {
                std::this_thread::sleep_for(10ms);
            }
            std::this_thread::sleep_for(150ms);
            ::kill(pid, SIGINT);
        };
    };

    SimProcess slow({"--empty", "--line-delay", "100"});
    Outcome upload = cli({"-p", slow.path(), "upload", dir + "/thirty.xlsx"}, interruptAt(slow, 3));
    EXPECT_EQ(upload.status, 1);
    EXPECT_EQ(upload.out, "");
    const int stored = storesIn(slow.log());
    EXPECT_EQ(upload.lastErrLine(),
              "Upload stopped after " + std::to_string(stored) + " of 30 programs.");
    EXPECT_GE(stored, 3);
    EXPECT_LT(stored, 30);
    EXPECT_EQ(slow.log().back(), '\n') << "the last store request went whole";

    SimProcess listing({"--programs", "50", "--line-delay", "50"});
    Outcome backup = cli({"-p", listing.path(), "backup", dir + "/never"}, interruptAt(listing, 1));
    EXPECT_EQ(backup.status, 1);
    EXPECT_EQ(backup.lastErrLine(), "Backup stopped; nothing written");
    EXPECT_FALSE(testsupport::fileExists(dir + "/never.xlsx"));
}

}  // namespace
