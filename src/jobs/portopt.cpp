/*
 * Reads the command line against a small flag table and copies the outcome into a PortArgs.
 * Nothing is printed here: the caller writes err and ends the process when exitCode is zero or
 * more.
 */
#include "jobs/portopt.h"

#include "jobs/texts.h"

namespace progs {

PortArgs parsePortArgs(const std::vector<std::string>& args, const std::string& prog) {
    const tu::Flag table[] = {
        kPortFlag,
        {"sysfs-root", tu::FlagKind::text, "", "DIR", "", true},
        {"dev-root", tu::FlagKind::text, "", "DIR", "", true},
    };
    tu::FlagRead f = tu::readFlags(table, args);
    PortArgs r;
    r.exitCode = f.exitCode;
    if (f.exitCode == 0) r.err = tu::usageOf(prog, table);
    if (f.exitCode > 0) r.err = f.complaint + "\n" + text::seeHelp(prog) + "\n";
    r.port = f.text("p", r.port);
    r.next = f.next;
    r.sysRoot = f.text("sysfs-root");
    r.devRoot = f.text("dev-root");
    return r;
}

}  // namespace progs
