#include "cli/cli.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "base/format.h"
#include "hw/hw.h"
#include "progs/portopt.h"
#include "progs/progs.h"
#include "progs/verify.h"
#include "progs/xls.h"

namespace cli {

namespace {

using tu::Result;

// A job's progress as one line for the terminal, at most about 20 times a second, and
// its stop on Ctrl-C.
class Progress : public progs::Observer {
  public:
    explicit Progress(const Output& o) : o_(o) {}
    ~Progress() override {
        if (shown_) o_.progress("");
    }
    void searching(const std::string& port) override {
        show("Looking for the device... (asking " + port + ")", true);
    }
    void received(int count) override { show(tu::fmt("Programs received: %d", count), false); }
    void storing(int n, int total) override {
        show(tu::fmt("Storing program %d of %d", n, total), n == total);
    }
    bool stopRequested() override { return o_.interrupted && o_.interrupted(); }

  private:
    // `now`: a line that stays for a while (the port asked, the last store), shown
    // even when the last one was shown a moment ago.
    void show(const std::string& line, bool now) {
        if (!o_.progress) return;
        auto t = std::chrono::steady_clock::now();
        if (!now && shown_ && t - last_ < std::chrono::milliseconds(50)) return;
        last_ = t;
        shown_ = true;
        o_.progress(line);
    }

    const Output& o_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_;
};

// What a command gets: its own arguments, the port listing and the port choice in
// force, and what reports and stops a job.
struct Call {
    std::span<const std::string> args;
    bool flag;  // the command's flag was given
    const Lister& lister;
    progs::PortChoice& port;
    const Output& o;
    std::string& out;
};

struct Command {
    const char* name;
    const char* operand;  // "FILE", or nullptr for none
    const char* what;
    Result<void> (*run)(const Call&);
    const char* flag = nullptr;  // the one flag it may take after its name
    const char* flagWhat = nullptr;
};

Result<void> findCmd(const Call& c) {
    Progress obs(c.o);
    if (c.flag) {
        auto found = hw::findDevices(c.port.lister(), obs, c.port.opener);
        if (!found) return tu::fail(found.error());
        if (!*found) return tu::fail("Search stopped");
        if ((*found)->empty()) return tu::fail("Interface not found");
        for (const auto& p : **found)
            c.out += p.name + (p.serialNumber.empty() ? "" : "\t" + p.serialNumber) + "\n";
        return {};
    }
    auto name = progs::choosePort(c.port, obs);
    if (!name) return tu::fail(name.error());
    if (!*name) return tu::fail("Search stopped");
    c.out += **name + "\n";
    return {};
}

Result<void> portsCmd(const Call& c) {
    auto ports = c.lister();
    if (!ports) return tu::fail(ports.error());
    for (const auto& p : *ports) {
        c.out += p.name + (p.usb ? "\tusb" : "\t-");
        if (!p.vid.empty() || !p.pid.empty()) c.out += "\t" + p.vid + ":" + p.pid;
        if (!p.serialNumber.empty()) c.out += "\t" + p.serialNumber;
        c.out += "\n";
    }
    return {};
}

Result<void> backupCmd(const Call& c) {
    std::string path = progs::completeXlsxName(c.args[0]);
    Result<progs::JobEnd> r;
    {
        Progress obs(c.o);
        r = progs::getProgs(c.port, path, obs);
    }
    if (!r) return tu::fail(r.error());
    if (r->stopped) return tu::fail("Backup stopped; nothing written");
    c.out += "Programs seved to " + path + "\n";
    return {};
}

Result<void> verifyCmd(const Call& c) {
    Result<std::optional<progs::Verification>> v;
    {
        Progress obs(c.o);
        v = progs::verifyProgs(c.port, c.args[0], obs);
    }
    if (!v) return tu::fail(v.error());
    if (!*v) return tu::fail("Verification stopped");
    const progs::Verification& ver = **v;
    c.out += verifyText(ver);
    if (ver.differences() > 0)
        return tu::fail(
            tu::fmt("%d of %d programs differ from the workbook", ver.differences(), ver.compared));
    return {};
}

Result<void> uploadCmd(const Call& c) {
    Result<progs::JobEnd> r;
    {
        Progress obs(c.o);
        r = progs::setProgs(c.port, c.args[0], obs);
    }
    if (!r) return tu::fail(r.error());
    if (r->stopped) return tu::fail(progs::uploadStoppedText(*r));
    c.out += "Program uploading done\n";
    if (c.flag) return verifyCmd(c);
    return {};
}

Result<void> dumpCmd(const Call& c) {
    auto rows = progs::readXls(c.args[0]);
    if (!rows) return tu::fail(rows.error());
    // The texts can be far longer than the file (a shared string used by many cells):
    // the JSON goes out as it is made.
    auto put = [&](const std::string& piece) {
        if (!c.o.write) return void(c.out += piece);
        if (!c.out.empty()) c.o.write(c.out), c.out.clear();
        c.o.write(piece);
    };
    jsonRows(*rows, put);
    put("\n");
    return {};
}

Result<void> checkCmd(const Call& c) {
    auto rows = progs::readXls(c.args[0]);
    if (!rows) return tu::fail(rows.error());
    auto check = progs::checkRows(*rows);
    c.out += c.flag ? checkJson(check) : checkText(check);
    return {};
}

// New commands go here; usage and argument checks follow from the table.
const Command kCommands[] = {
    {"find", nullptr, "choose the port as the window would (-p, or the search) and print it",
     findCmd, "--all",
     "ask every USB serial port (not -p); print each where the device\n"
     "answers, with its USB serial number where it has one"},
    {"ports", nullptr, "list the serial ports: name, usb or -, VID:PID, serial number", portsCmd},
    {"backup", "FILE", "save the device's programs in FILE (.xlsx added unless there)", backupCmd},
    {"upload", "FILE", "store the programs of workbook FILE in the device", uploadCmd, "--verify",
     "the same, then verify FILE as below"},
    {"dump", "FILE", "print the rows of workbook FILE's first sheet as JSON", dumpCmd},
    {"check", "FILE",
     "what an upload of FILE would do with each row (no device needed):\n"
     "store and the request sent, or skip and why; warnings for a program\n"
     "stored by several rows and for cells after the ninth",
     checkCmd, "--json", "the same as one JSON document"},
    {"verify", "FILE",
     "compare the device's programs with the rows an upload of FILE stores;\n"
     "exit status 1 when one differs or is missing from the device",
     verifyCmd},
};

const Command* findCommand(const std::string& name) {
    for (const auto& c : kCommands) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

std::string commandsUsage() {
    constexpr size_t kIndent = 26;
    std::string u = "Commands (options go before the command):\n";
    auto line = [&](const Command& c, const char* flag, std::string what) {
        std::string head = std::string("  ") + c.name;
        if (flag) head += std::string(" ") + flag;
        if (c.operand) head += std::string(" ") + c.operand;
        head.resize(std::max(head.size() + 1, kIndent), ' ');
        for (size_t nl = what.find('\n'); nl != std::string::npos; nl = what.find('\n', nl + 1))
            what.insert(nl + 1, kIndent, ' ');
        u += head + what + "\n";
    };
    for (const auto& c : kCommands) {
        line(c, nullptr, c.what);
        if (c.flag) line(c, c.flag, c.flagWhat);
    }
    u += "Examples:\n"
         "  talven-cli check progs.xlsx\n"
         "  talven-cli -p /dev/ttyUSB0 verify progs.xlsx\n"
         "  talven-cli upload --verify progs.xlsx\n"
         "  talven-cli find --all\n";
    u += "Options:\n";
    u += "  --version\n    \tprint the version\n";
    u += sysfsOptionsUsage();
    return u;
}

// The options talven-cli has beyond the window's -p. They are taken out before the
// shared parser sees the rest, so -p and -h behave exactly as in the window.
struct OwnOptions {
    bool version = false;
    std::string sysRoot, devRoot;
    bool rootsGiven = false;
    std::string complaint;  // non-empty: the command line is wrong
};

OwnOptions takeOwnOptions(std::vector<std::string>& args) {
    OwnOptions o;
    std::vector<std::string> kept;
    size_t i = 0;
    while (i < args.size()) {
        const std::string& a = args[i];
        if (a.size() < 2 || a[0] != '-' || a == "--") break;  // the options end here
        auto [name, value, hasValue] = progs::splitFlag(a);
        if (name == "version" && !hasValue) {
            o.version = true;
            ++i;
        } else if (name == "sysfs-root" || name == "dev-root") {
            ++i;
            if (!hasValue) {
                if (i >= args.size()) {
                    o.complaint = "flag needs an argument: -" + name;
                    return o;
                }
                value = args[i++];
            }
            (name == "sysfs-root" ? o.sysRoot : o.devRoot) = value;
            o.rootsGiven = true;
        } else {
            kept.push_back(a);
            ++i;
            if (name == "p" && !hasValue && i < args.size()) kept.push_back(args[i++]);
        }
    }
    kept.insert(kept.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    args = std::move(kept);
    return o;
}

}  // namespace

int run(const std::vector<std::string>& argsIn, const std::string& prog, Output& o) {
    std::vector<std::string> args = argsIn;
    const std::string extra = commandsUsage();
    auto wrong = [&](const std::string& complaint) {
        o.err += complaint + "\n" + progs::portUsage(prog, extra);
        return 2;
    };

    OwnOptions own = takeOwnOptions(args);
    if (!own.complaint.empty()) return wrong(own.complaint);
    progs::PortArgs pa = progs::parsePortArgs(args, prog, extra);
    if (pa.exitCode == 0) {
        // -h: the shared parser gives the usage as its standard error text; it was
        // asked for, so here it goes to standard output.
        o.out += pa.err;
        return 0;
    }
    if (pa.exitCode > 0) {
        o.err += pa.err;
        return pa.exitCode;
    }
    if (own.version) {
        o.out += "talven-cli " TU_VERSION "\n";
        return 0;
    }

    if (pa.next >= args.size()) return wrong("no command given");
    const Command* cmd = findCommand(args[pa.next]);
    if (cmd == nullptr) return wrong("unknown command: " + args[pa.next]);
    std::vector<std::string> operands(args.begin() + static_cast<std::ptrdiff_t>(pa.next) + 1,
                                      args.end());
    bool flag = false;
    if (cmd->flag) {
        auto f = std::find(operands.begin(), operands.end(), cmd->flag);
        flag = f != operands.end();
        if (flag) operands.erase(f);
    }
    const size_t want = cmd->operand ? 1 : 0;
    if (operands.size() != want) {
        if (want == 0) return wrong(std::string(cmd->name) + " takes no arguments");
        return wrong(std::string(cmd->name) + " takes one argument: " + cmd->operand);
    }

    Lister lister = serial::listPorts;
    if (own.rootsGiven) {
        lister = sysfsLister(own.sysRoot.empty() ? "/sys" : own.sysRoot,
                             own.devRoot.empty() ? "/dev" : own.devRoot);
    }
    const std::string option = pa.port;
    progs::PortChoice port{.optionSource = [option] { return option; }, .lister = lister};

    Result<void> r = cmd->run(Call{operands, flag, lister, port, o, o.out});
    if (!r) {
        o.err += r.error().text + "\n";
        return 1;
    }
    return 0;
}

}  // namespace cli
