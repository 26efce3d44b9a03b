#include "progs/portopt.h"

#include <cstdio>
#include <cstdlib>

namespace progs {

std::string usageOf(const std::string& prog, std::span<const tu::FlagSpec> flags,
                    const std::string& extraUsage) {
    return "Usage of " + prog + ":\n" + extraUsage + tu::flagsUsage(flags);
}

PortArgs parsePortArgs(const std::vector<std::string>& args, const std::string& prog) {
    const tu::FlagSpec table[] = {kPortFlag};
    tu::FlagRead f = tu::readFlags(table, args);
    PortArgs r;
    r.exitCode = f.exitCode;
    if (f.exitCode == 0) r.err = usageOf(prog, table);
    if (f.exitCode > 0) r.err = f.complaint + "\n" + usageOf(prog, table);
    r.port = f.text("p", r.port);
    r.next = f.next;
    return r;
}

std::string parsePortOption(int argc, char** argv) {
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string prog = argc > 0 ? argv[0] : "talven-unit";
    PortArgs r = parsePortArgs(args, prog);
    if (r.exitCode >= 0) {
        std::fputs(r.err.c_str(), stderr);
        std::fflush(nullptr);
        std::exit(r.exitCode);
    }
    return r.port;
}

}  // namespace progs
