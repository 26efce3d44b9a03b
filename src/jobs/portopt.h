// The command line's port option: -p PORT (or -p=PORT, --p), default "auto".
#pragma once

#include <string>
#include <vector>

#include "base/flags.h"
#include "serial/port.h"

namespace progs {

// The port option as a flag of a program's table (base/flags.h), its words naming a
// port as this system names them: "serial port (/dev/ttyUSB0, etc)", on Windows
// "serial port (COM3, etc)". Initialized before any table defined after this header.
inline const std::string kPortUsage =
    std::string("serial port (") + serial::kExamplePort + ", etc)";
inline const tu::Flag kPortFlag{"p", tu::FlagKind::text, kPortUsage, "string", "auto"};

struct PortArgs {
    std::string port = "auto";
    size_t next = 0;    // index of the first argument that is not an option
    int exitCode = -1;  // >= 0: the process should end with this status
    std::string err;    // what to write to standard error before ending
    // The hidden --sysfs-root DIR and --dev-root DIR, as talven-cli has them: the port
    // listing of a tree other than the system's (Linux), for tests of several adapters.
    // Empty when not given.
    std::string sysRoot{}, devRoot{};
};

// Parses args (without the program name), whose only listed flag is -p (tu::readFlags: of
// several -p the last counts; -h / -help / --help ask for the usage, status 0; any
// other option or -p without a value is an error, status 2, told with its reason and a
// line that points to --help).
PortArgs parsePortArgs(const std::vector<std::string>& args, const std::string& prog);

}  // namespace progs
