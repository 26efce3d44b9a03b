#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include "base/utf.h"
#include "cli/cli.h"

namespace cli {

// argv holds the ANSI code page's idea of the arguments, which loses any file name
// outside it; the wide command line has them whole.
std::vector<std::string> commandLine(int argc, char** argv) {
    int n = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(tu::toUtf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

Lister sysfsLister(const std::string&, const std::string&) {
    return [] {
        return tu::Result<std::vector<serial::PortEntry>>(
            tu::fail("--sysfs-root and --dev-root work only on Linux"));
    };
}

}  // namespace cli
