#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/syserr.h"
#include "cli/cli.h"
#include "serial/sysfs.h"

extern char** environ;  // the process's environment, as POSIX declares it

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
    // Restartable system calls resume after the first Ctrl-C instead of failing with EINTR.
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
}

namespace {

// What a notice command ended at its limit is given to end in its own time.
constexpr auto kEndGrace = std::chrono::seconds(2);

// The signal's name as the shell's kill -l has it, "SIG" before it: SIGKILL.
std::string signalName(int sig) {
    const char* abbrev = ::sigabbrev_np(sig);
    return abbrev ? std::string("SIG") + abbrev : "signal " + std::to_string(sig);
}

// Waits at most `wait` for the child to end: true with its status once it has.
tu::Result<bool> ended(pid_t pid, int& status, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return tu::fail(tu::sysMessage(errno));
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        ::poll(nullptr, 0, static_cast<int>(std::min<long long>(rest.count() + 1, 10)));
    }
}

}  // namespace

tu::Result<CommandEnd> runShell(const std::string& command, const std::string& input,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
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
    if (::pipe2(fds, O_CLOEXEC) != 0) return tu::fail(tu::sysMessage(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    // A process group of its own, which its limit ends as a whole: the shell and every
    // command it started.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    std::string sh = "sh", dashC = "-c", cmd = command;
    char* argv[] = {sh.data(), dashC.data(), cmd.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return tu::fail(tu::sysMessage(spawned));
    }
    // The reading end stays open here too: what is left in the pipe when the command
    // ends is what it did not read, and a write never meets a closed pipe (SIGPIPE).
    const int unreadFd = fds[0];
    int wr = fds[1];
    ::fcntl(wr, F_SETFL, ::fcntl(wr, F_GETFL) | O_NONBLOCK);
    size_t at = 0;
    int status = 0;
    bool forwarded = false;
    auto finish = [&](CommandEnd end) {
        if (wr >= 0) ::close(wr);
        int held = 0;
        if (::ioctl(unreadFd, FIONREAD, &held) != 0) held = 0;
        end.unread = input.size() - at + static_cast<size_t>(held);
        ::close(unreadFd);
        return end;
    };
    for (;;) {
        // Written as the command takes it, so that one that reads nothing cannot hold
        // us past its limit.
        if (wr >= 0 && at < input.size()) {
            const ssize_t n = ::write(wr, input.data() + at, input.size() - at);
            if (n > 0) at += static_cast<size_t>(n);
        }
        if (wr >= 0 && at == input.size()) {
            ::close(wr);  // the end of its input
            wr = -1;
        }
        auto done = ended(pid, status, std::chrono::milliseconds(10));
        if (!done) {
            ::kill(-pid, SIGKILL);
            (void)ended(pid, status, kEndGrace);
            return tu::fail(done.error());
        }
        if (*done) break;
        // Ctrl-C reaches only the terminal's own process group: pass it on once.
        if (!forwarded && interrupted()) {
            forwarded = true;
            ::kill(-pid, SIGINT);
        }
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(-pid, SIGTERM);
            auto gone = ended(pid, status, kEndGrace);
            if (!gone || !*gone) {
                ::kill(-pid, SIGKILL);
                (void)ended(pid, status, std::chrono::hours(1));
            } else {
                // The shell went; what it started goes with it.
                ::kill(-pid, SIGKILL);
            }
            return finish({.how = CommandEnd::How::timedOut});
        }
    }
    if (WIFEXITED(status))
        return finish({.how = CommandEnd::How::exited, .code = WEXITSTATUS(status)});
    return finish({.how = CommandEnd::How::signalled,
                   .code = WTERMSIG(status),
                   .signal = signalName(WTERMSIG(status))});
}

bool interrupted() {
    return gInterrupted.load();
}

Lister sysfsLister(const std::string& sysRoot, const std::string& devRoot) {
    // Captured by copy, because the lister can outlive both arguments.
    return [sysRoot, devRoot] { return serial::listPortsIn(sysRoot, devRoot); };
}

}  // namespace cli
