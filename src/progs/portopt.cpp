/*
 * Reads the options in front of a command's arguments and builds its usage text. Help and errors
 * set exitCode, so a caller looks at that before it uses port or next.
 */
#include "progs/portopt.h"

namespace progs {

namespace {

constexpr const char* kPortUsage = "serial port (/dev/ttyUSB0, etc)";

}  // namespace

std::string portUsage(const std::string& prog, const std::string& extraUsage) {
    std::string u = "Usage of " + prog + ":\n" + extraUsage;
    u += "  -p string\n    \t";
    u += kPortUsage;
    u += " (default \"auto\")\n";
    return u;
}

// "--p=COM3" loses two dashes, then splits at the first '=' into "p" and "COM3". `arg` must not be
// empty, since substr(1) would throw.
Flag splitFlag(const std::string& arg) {
    Flag f;
    f.name = arg.substr(arg.size() > 1 && arg[1] == '-' ? 2 : 1);
    if (auto eq = f.name.find('='); eq != std::string::npos) {
        f.value = f.name.substr(eq + 1);
        f.name.resize(eq);
        f.hasValue = true;
    }
    return f;
}

PortArgs parsePortArgs(const std::vector<std::string>& args, const std::string& prog,
                       const std::string& extraUsage) {
    PortArgs r;
    auto bad = [&](const std::string& complaint) {
        r.exitCode = 2;
        r.err = complaint + "\n" + portUsage(prog, extraUsage);
        return r;
    };
    size_t i = 0;
    while (i < args.size()) {
        const std::string& a = args[i];
        // An empty argument or a lone "-" is no option and ends the parsing.
        if (a.size() < 2 || a[0] != '-') break;
        if (a == "--") {  // ends the options
            ++i;
            break;
        }
        auto [name, value, hasValue] = splitFlag(a);
        // Catches "-=x", whose name is empty, and "---p", which still starts with a dash.
        if (name.empty() || name[0] == '-') return bad("bad flag syntax: " + a);
        ++i;
        if (name == "h" || name == "help") {
            r.exitCode = 0;
            r.err = portUsage(prog, extraUsage);
            return r;
        }
        if (name != "p") return bad("flag provided but not defined: -" + name);
        if (!hasValue) {
            if (i >= args.size()) return bad("flag needs an argument: -p");
            // Taken as it stands, even when it starts with a dash.
            value = args[i++];
        }
        r.port = value;
    }
    r.next = i;
    return r;
}

}  // namespace progs
