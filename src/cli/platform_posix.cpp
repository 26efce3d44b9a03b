#include "cli/cli.h"
#include "serial/sysfs.h"

namespace cli {

std::vector<std::string> commandLine(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

void writeText(std::FILE* stream, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::string sysfsOptionsUsage() {
    return "  --sysfs-root DIR, --dev-root DIR\n"
           "    \ttechnician and test option: list ports from another sysfs tree and /dev\n"
           "    \t(default /sys and /dev)\n";
}

Lister sysfsLister(const std::string& sysRoot, const std::string& devRoot) {
    return [sysRoot, devRoot] { return serial::listPortsIn(sysRoot, devRoot); };
}

}  // namespace cli
