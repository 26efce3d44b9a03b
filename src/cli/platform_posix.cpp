#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "base/syserr.h"
#include "cli/cli.h"
#include "serial/sysfs.h"

extern char** environ;  // the process's environment, as POSIX declares it

namespace cli {

namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onInterrupt(int) {
    if (gInterrupted.exchange(true)) {
        // The second Ctrl-C: the usual end, saying what it leaves behind.
        (void)!::write(STDERR_FILENO, kInterruptedTwice.data(), kInterruptedTwice.size());
        ::signal(SIGINT, SIG_DFL);
        ::raise(SIGINT);
    }
}

}  // namespace

std::string personName(std::string_view login) {
    const std::string name(login);
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        found->pw_gecos == nullptr)
        return "";
    // The GECOS field's first part is the full name; "&" in it stands for the login,
    // capitalised.
    std::string gecos = found->pw_gecos;
    gecos = gecos.substr(0, gecos.find(','));
    std::string full;
    for (char ch : gecos) {
        if (ch != '&') {
            full += ch;
            continue;
        }
        std::string cap = name;
        if (!cap.empty() && cap[0] >= 'a' && cap[0] <= 'z') cap[0] = static_cast<char>(cap[0] - 32);
        full += cap;
    }
    return full;
}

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
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
}

tu::Result<int> runShell(const std::string& command, const std::string& input,
                         const std::vector<std::pair<std::string, std::string>>& env) {
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view v(*e);
        const bool replaced = std::any_of(
            env.begin(), env.end(), [&](const auto& kv) { return v.starts_with(kv.first + "="); });
        if (!replaced) vars.emplace_back(v);
    }
    for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);

    int fds[2];
    if (::pipe(fds) != 0) return tu::fail(tu::sysMessage(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    std::string sh = "sh", dashC = "-c", cmd = command;
    char* argv[] = {sh.data(), dashC.data(), cmd.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (spawned != 0) {
        ::close(fds[1]);
        return tu::fail(tu::sysMessage(spawned));
    }
    // A command that ends without reading all of it makes the write fail, not end us.
    struct sigaction ignore {
    }, before{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &before);
    for (size_t at = 0; at < input.size();) {
        const ssize_t n = ::write(fds[1], input.data() + at, input.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<size_t>(n);
    }
    ::close(fds[1]);
    ::sigaction(SIGPIPE, &before, nullptr);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return tu::fail(tu::sysMessage(errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

bool interrupted() {
    return gInterrupted.load();
}

Lister sysfsLister(const std::string& sysRoot, const std::string& devRoot) {
    return [sysRoot, devRoot] { return serial::listPortsIn(sysRoot, devRoot); };
}

}  // namespace cli
