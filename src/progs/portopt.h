// The command line's port option: -p PORT (or -p=PORT, --p), default "auto".
#pragma once

#include <string>
#include <vector>

namespace progs {

struct PortArgs {
    std::string port = "auto";
    size_t next = 0;    // index of the first argument that is not an option
    int exitCode = -1;  // >= 0: the process should end with this status
    std::string err;    // what to write to standard error before ending
};

// One option argument taken apart: "-name", "--name" or either with "=value".
struct Flag {
    std::string name;
    std::string value;
    bool hasValue = false;  // the value came after '=' in the same argument
};
Flag splitFlag(const std::string& arg);

// Parses args (without the program name). Parsing stops at the first argument that is
// not an option, or after "--"; of several -p the last counts; -h / -help / --help
// ask for the usage (status 0); any other option or -p without a value is an error
// (status 2).
PortArgs parsePortArgs(const std::vector<std::string>& args, const std::string& prog,
                       const std::string& extraUsage = {});

// The usage text for `prog`.
std::string portUsage(const std::string& prog, const std::string& extraUsage = {});

}  // namespace progs
