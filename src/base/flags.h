// Command-line flags, read the same way by the window, talven-cli and talven-sim. Each
// program declares its flags in a table; the reader follows the conventions of Go's
// flag package, which the window's -p option has always had:
//   - a flag is "-name" or "--name"; its value is the next argument, or follows "="
//     in the same one ("-p=COM3"); a boolean flag takes no value but may be given
//     one after "=" (true, false, 1, 0);
//   - of several occurrences the last one counts, unless the flag is repeated;
//   - reading stops at the first argument that is not a flag ("-" alone is none), or
//     after "--";
//   - -h, -help and --help ask for the usage; an unknown flag, a missing value or a
//     number that is not one make the command line malformed.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tu {

enum class FlagKind { boolean, text, number };

struct Flag {
    std::string_view name;  // without dashes
    FlagKind kind;
    std::string_view usage;          // what it does; may hold line breaks
    std::string_view valueName{};    // in the usage: "-p string", "-log FILE"
    std::string_view defaultText{};  // shown as (default "auto") when not empty
    bool hidden = false;             // accepted, not listed in the usage
    // Another flag of the table that this one is given only with (its name). The usage
    // names them together; readFlags refuses this one set without that one set (a text
    // flag given, a boolean one given as true).
    std::string_view needs{};
    // Each occurrence counts (a text flag): FlagRead::all gives every value in order.
    bool repeated = false;
};

struct FlagRead {
    // The flags given, by name: the last occurrence's value; "true" or "false" for a
    // boolean flag.
    std::map<std::string, std::string, std::less<>> values;
    // Of a repeated flag, every value given, in order.
    std::map<std::string, std::vector<std::string>, std::less<>> lists;
    size_t next = 0;        // index of the first argument that is not a flag
    int exitCode = -1;      // 0: the usage was asked for; 2: the line is malformed
    std::string complaint;  // with exitCode 2: what is wrong, one line

    bool has(std::string_view name) const { return values.find(name) != values.end(); }
    bool isSet(std::string_view name) const;  // a boolean flag given as true
    std::string text(std::string_view name, std::string fallback = {}) const;
    long number(std::string_view name, long fallback = 0) const;  // checked when read
    std::vector<std::string> all(std::string_view name) const;
};

// `owner`: the command whose flags the table holds, if any ("upload"), which the
// complaint about a flag set without the one it needs names first:
// "upload --all-rows needs --safety-copy".
FlagRead readFlags(std::span<const Flag> table, const std::vector<std::string>& args,
                   std::string_view owner = {});

// The usage lines of the table's flags, as Go prints them:
//   "  -p string\n    \tserial port (/dev/ttyUSB0, etc) (default \"auto\")\n".
std::string flagsUsage(std::span<const Flag> table);

// The usage text for `prog`: "Usage of PROG:\n", `extraUsage`, then its flags.
std::string usageOf(const std::string& prog, std::span<const Flag> flags,
                    const std::string& extraUsage = {});

}  // namespace tu
