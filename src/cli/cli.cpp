#include "cli/cli.h"

#include <chrono>
#include <span>

#include "base/format.h"
#include "progs/portopt.h"
#include "progs/progs.h"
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
};

Result<void> findCmd(const Call& c) {
    Progress obs(c.o);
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

Result<void> uploadCmd(const Call& c) {
    Result<progs::JobEnd> r;
    {
        Progress obs(c.o);
        r = progs::setProgs(c.port, c.args[0], obs);
    }
    if (!r) return tu::fail(r.error());
    if (r->stopped) return tu::fail(progs::uploadStoppedText(*r));
    c.out += "Program uploading done\n";
    return {};
}

Result<void> dumpCmd(const Call& c) {
    auto rows = progs::readXls(c.args[0]);
    if (!rows) return tu::fail(rows.error());
    c.out += jsonRows(*rows) + "\n";
    return {};
}

// New commands go here; usage and argument checks follow from the table.
const Command kCommands[] = {
    {"find", nullptr, "choose the port as the window would (-p, or the search) and print it",
     findCmd},
    {"ports", nullptr, "list the serial ports: name, usb or -, VID:PID, serial number", portsCmd},
    {"backup", "FILE", "save the device's programs in FILE (.xlsx added unless there)", backupCmd},
    {"upload", "FILE", "store the programs of workbook FILE in the device", uploadCmd},
    {"dump", "FILE", "print the rows of workbook FILE's first sheet as JSON", dumpCmd},
};

const Command* findCommand(const std::string& name) {
    for (const auto& c : kCommands) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

std::string commandsUsage() {
    std::string u = "Commands (options go before the command):\n";
    for (const auto& c : kCommands) {
        std::string head =
            std::string("  ") + c.name + (c.operand ? std::string(" ") + c.operand : "");
        head.resize(std::max<size_t>(head.size() + 1, 16), ' ');
        u += head + c.what + "\n";
    }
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
    std::span<const std::string> operands(args.begin() + static_cast<std::ptrdiff_t>(pa.next) + 1,
                                          args.end());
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

    Result<void> r = cmd->run(Call{operands, lister, port, o, o.out});
    if (!r) {
        o.err += r.error().text + "\n";
        return 1;
    }
    return 0;
}

std::string jsonRows(const std::vector<std::vector<std::string>>& rows) {
    static const char kHex[] = "0123456789abcdef";
    std::string j = "[";
    for (size_t r = 0; r < rows.size(); ++r) {
        j += r ? ",[" : "[";
        for (size_t c = 0; c < rows[r].size(); ++c) {
            if (c) j += ',';
            j += '"';
            for (unsigned char ch : rows[r][c]) {
                switch (ch) {
                    case '"':
                        j += "\\\"";
                        break;
                    case '\\':
                        j += "\\\\";
                        break;
                    case '\b':
                        j += "\\b";
                        break;
                    case '\f':
                        j += "\\f";
                        break;
                    case '\n':
                        j += "\\n";
                        break;
                    case '\r':
                        j += "\\r";
                        break;
                    case '\t':
                        j += "\\t";
                        break;
                    default:
                        if (ch < 0x20) {
                            j += "\\u00";
                            j += kHex[ch >> 4];
                            j += kHex[ch & 15];
                        } else {
                            j += static_cast<char>(ch);
                        }
                }
            }
            j += '"';
        }
        j += ']';
    }
    return j + "]";
}

}  // namespace cli
