/*
 * Implements the per-OS functions for POSIX systems. Ctrl-C reaches a running job through one
 * shared flag: catchInterrupt installs the handler, the handler sets gInterrupted, and the job
 * polls it through interrupted(). The remaining functions hold no state.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "cli/cli.h"
#include "serial/sysfs.h"

namespace cli {

namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// exchange() returns the old value, so the first signal just sets the flag. SIGINT is blocked
// while its handler runs: the one raised here stays pending until the return, and then the default
// action ends the process.
void onInterrupt(int) {
    if (gInterrupted.exchange(true)) {
        // The second Ctrl-C: the usual end, saying what it leaves behind.
        (void)!::write(STDERR_FILENO, kInterruptedTwice.data(), kInterruptedTwice.size());
        ::signal(SIGINT, SIG_DFL);
        ::raise(SIGINT);
    }
}

}  // namespace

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

std::string lowerLatencyHint() {
    return "A latency timer above 1 ms slows uploads; a udev rule lowers it: "
           "ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
           "ATTR{latency_timer}=\"1\"";
}

bool stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void catchInterrupt() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    // Restartable system calls resume after the first Ctrl-C instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
}

bool interrupted() {
    return gInterrupted.load();
}

Lister sysfsLister(const std::string& sysRoot, const std::string& devRoot) {
    // Captured by copy, because the lister can outlive both arguments.
    return [sysRoot, devRoot] { return serial::listPortsIn(sysRoot, devRoot); };
}

}  // namespace cli
