// talven-sim: the device simulator on a pseudo-terminal. Prints the terminal's path
// as its first line of output and answers like a Talven Unit until SIGINT/SIGTERM.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/flags.h"
#include "program/rowfilter.h"
#include "program/xls.h"
#include "sim/device.h"

namespace {

volatile sig_atomic_t gStop = 0;
void onSignal(int) {
    gStop = 1;
}

const tu::Flag kFlags[] = {
    {"link", tu::FlagKind::text, "also make a symbolic link PATH to the terminal", "PATH"},
    {"empty", tu::FlagKind::boolean, "start with no programs (default: a few sample programs)"},
    {"crlf", tu::FlagKind::boolean, "end reply lines with CR LF (default: LF)"},
    {"line-delay", tu::FlagKind::number, "wait MS milliseconds before each reply line", "MS"},
    {"baud", tu::FlagKind::number, "pace replies at N baud (each byte takes its wire time)", "N"},
    {"no-ok", tu::FlagKind::boolean, "the listing never ends with +OK"},
    {"noise", tu::FlagKind::boolean, "odd extra lines among the listing"},
    {"refuse", tu::FlagKind::text, "answer the Nth store request with TEXT", "N:TEXT"},
    {"silent", tu::FlagKind::boolean, "answer nothing at all"},
    {"silent-stores", tu::FlagKind::boolean, "answer nothing to store requests"},
    {"misstore", tu::FlagKind::boolean,
     "answer +OK to store requests but keep a mixing time one more than sent"},
    {"id", tu::FlagKind::text, "identification reply", "TEXT", "TALVEN UNIT"},
    {"log", tu::FlagKind::text, "append every byte received to FILE", "FILE"},
    {"hangup-after", tu::FlagKind::number, "close the terminal after sending N reply lines", "N"},
    {"programs", tu::FlagKind::number, "start with programs 1..N of generated values", "N"},
    {"load", tu::FlagKind::text, "start with the programs of a workbook (rows as an upload sends)",
     "FILE.xlsx"},
    {"wire-baud", tu::FlagKind::number,
     "emulate a wire at N baud both ways: reply bytes leave back to\n"
     "back at their wire time, and a request is taken only once its\n"
     "bytes would have crossed the wire",
     "N"},
    {"turnaround", tu::FlagKind::text,
     "for each store request, write the nanoseconds from the last\n"
     "byte of its reply to the first byte of the next request",
     "FILE"},
    {"stats", tu::FlagKind::text, "on exit, write the bytes received and sent", "FILE"},
    {"adapter-latency", tu::FlagKind::number,
     "hold the replies as a USB adapter's chip does: its bytes go to the\n"
     "computer when 62 are waiting, or MS milliseconds after the first\n"
     "waiting byte",
     "MS"},
};

// What the command line asks of the simulator.
struct Config {
    sim::Options opt;
    std::string link, logPath, turnaroundPath, statsPath, loadPath;
    bool empty = false, crlf = false;
    long lineDelayMs = 0, baud = 0, hangupAfter = -1, generated = -1, wireBaud = 0,
         adapterLatencyMs = 0;
};

// Reads the command line into `c`; -1 when the simulator is to run, else the exit status
// (the usage on standard output for -h, the complaint and the usage on standard error).
int readConfig(const std::vector<std::string>& args, Config& c) {
    const std::string usage = "Usage of talven-sim:\n" + tu::flagsUsage(kFlags);
    tu::FlagRead f = tu::readFlags(kFlags, args);
    auto wrong = [&usage](const std::string& complaint) {
        std::fprintf(stderr, "%s\n%s", complaint.c_str(), usage.c_str());
        return 2;
    };
    if (f.exitCode == 0) {
        std::fputs(usage.c_str(), stdout);
        return 0;
    }
    if (f.exitCode > 0) return wrong(f.complaint);
    if (f.next < args.size()) return wrong("unexpected argument: " + args[f.next]);
    c.link = f.text("link");
    c.empty = f.isSet("empty");
    c.crlf = f.isSet("crlf");
    c.lineDelayMs = f.number("line-delay");
    c.baud = f.number("baud");
    c.opt.listingWithoutOk = f.isSet("no-ok");
    c.opt.noise = f.isSet("noise");
    c.opt.silent = f.isSet("silent");
    c.opt.silentStores = f.isSet("silent-stores");
    c.opt.misstore = f.isSet("misstore");
    c.opt.idReply = f.text("id", c.opt.idReply);
    c.logPath = f.text("log");
    c.hangupAfter = f.number("hangup-after", -1);
    c.generated = f.number("programs", -1);
    c.loadPath = f.text("load");
    c.wireBaud = f.number("wire-baud");
    c.turnaroundPath = f.text("turnaround");
    c.statsPath = f.text("stats");
    c.adapterLatencyMs = f.number("adapter-latency");
    if (f.has("refuse")) {
        const std::string v = f.text("refuse");
        const auto colon = v.find(':');
        const std::string n = v.substr(0, colon);
        long which = 0;
        auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), which);
        if (n.empty() || ec != std::errc{} || p != n.data() + n.size() || which < 1)
            return wrong("invalid value \"" + v + "\" for flag -refuse: parse error");
        c.opt.refuseStore = static_cast<int>(which);
        c.opt.refuseText = colon == std::string::npos ? "ERR REFUSED" : v.substr(colon + 1);
    }
    return -1;
}

void writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            // A full terminal nobody reads blocks the write until the stop's signal.
            if (gStop) return;
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// The terminal as the computer sees it. With --adapter-latency the reply bytes wait in
// the adapter's chip, as in an FTDI one: they go on in one packet when 62 are waiting
// (a USB packet of 64 bytes less its 2 status bytes), or when the latency timer runs out,
// MS milliseconds after the first waiting byte.
class Adapter {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kPacket = 62;

    Adapter(int fd, long latencyMs) : fd_(fd), latency_(latencyMs) {}

    void put(const char* p, size_t n) {
        if (latency_.count() <= 0) return writeAll(fd_, p, n);
        flushDue();
        for (; n > 0; ++p, --n) {
            if (waiting_.empty()) first_ = Clock::now();
            waiting_ += *p;
            if (waiting_.size() == kPacket) flush();
        }
    }
    // Sends what waits when its timer has run out.
    void flushDue() {
        if (!waiting_.empty() && Clock::now() >= first_ + latency_) flush();
    }
    void flush() {
        writeAll(fd_, waiting_.data(), waiting_.size());
        waiting_.clear();
    }
    // How long a wait for the next request may last: at most `ms`, and not past the
    // timer of what waits.
    int waitMs(int ms) const {
        if (waiting_.empty()) return ms;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(first_ + latency_ - Clock::now());
        return static_cast<int>(std::clamp<long>(left.count(), 0, ms));
    }

  private:
    int fd_;
    std::chrono::milliseconds latency_;
    std::string waiting_;
    Clock::time_point first_{};
};

// The programs the simulated device starts with; nothing when --load could not be read.
std::optional<std::vector<sim::Program>> startingPrograms(const Config& c) {
    if (c.empty) return std::vector<sim::Program>{};
    if (c.loadPath.empty()) {
        return c.generated >= 0 ? sim::Device::generatedPrograms(static_cast<int>(c.generated))
                                : sim::Device::samplePrograms();
    }
    auto rows = progs::readXls(c.loadPath);
    if (!rows) {
        std::fprintf(stderr, "talven-sim: %s\n", rows.error().text.c_str());
        return std::nullopt;
    }
    // The rows an upload would store, in device form.
    std::vector<sim::Program> loaded;
    for (auto& p : progs::uploadProgs(*rows)) loaded.push_back(std::move(p.prog));
    return loaded;
}

// The pseudo-terminal the programs talk to, and the link to it.
struct Terminal {
    int master = -1, slave = -1;
    std::string path;
    FILE* log = nullptr;  // --log: every byte received
};

bool openTerminal(const Config& c, Terminal& t) {
    t.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) {
        std::perror("talven-sim: pseudo-terminal");
        return false;
    }
    t.path = ::ptsname(t.master);
    // Keep the terminal's other end open ourselves, so that reads here do not fail
    // while no client has it open, and put it in raw mode at once: with the default
    // echo our replies would come back to us as commands.
    t.slave = ::open(t.path.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    if (t.slave < 0 || ::tcgetattr(t.slave, &tio) != 0) {
        std::perror("talven-sim: terminal");
        return false;
    }
    ::cfmakeraw(&tio);
    ::tcsetattr(t.slave, TCSANOW, &tio);
    if (!c.link.empty()) {
        ::unlink(c.link.c_str());
        if (::symlink(t.path.c_str(), c.link.c_str()) != 0) {
            std::perror("talven-sim: --link");
            return false;
        }
    }
    // Open before the path is printed: a client may write as soon as it has it.
    t.log = c.logPath.empty() ? nullptr : std::fopen(c.logPath.c_str(), "ab");
    return true;
}

// Answers what comes in on the terminal like the device, until a signal or a hang-up.
int serve(const Config& c, Terminal& t, sim::Device& dev) {
    // The wire emulation: byte k of a burst is written when its frame would have ended.
    using Clock = std::chrono::steady_clock;
    auto wireByte = std::chrono::nanoseconds(c.wireBaud > 0 ? 10'000'000'000LL / c.wireBaud : 0);
    if (c.wireBaud > 0) ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);  // wake on time, not 50 us late
    Clock::time_point txFree{}, rxFree{};
    Adapter adapter(t.master, c.adapterLatencyMs);
    auto sendWire = [&](const std::string& out) {
        if (out.empty()) return;
        txFree = std::max(txFree, Clock::now());
        size_t done = 0;
        while (done < out.size()) {
            auto due = txFree + wireByte * static_cast<long>(done + 1);
            std::this_thread::sleep_until(due);
            // Everything whose time has come goes in one write: a late wake catches up.
            auto late = Clock::now() - due;
            size_t n = 1 + static_cast<size_t>(late / wireByte);
            n = std::min(n, out.size() - done);
            adapter.put(out.data() + done, n);
            done += n;
        }
        txFree += wireByte * static_cast<long>(out.size());
    };
    FILE* turnaround =
        c.turnaroundPath.empty() ? nullptr : std::fopen(c.turnaroundPath.c_str(), "w");
    Clock::time_point lastStoreReply{};
    bool storeReplied = false;  // a store reply went out and no request has come since
    unsigned long long rxBytes = 0, txBytes = 0;
    const char* eol = c.crlf ? "\r\n" : "\n";
    long sent = 0;
    std::vector<char> buf(4096);
    while (!gStop) {
        pollfd p{t.master, POLLIN, 0};
        int r = ::poll(&p, 1, adapter.waitMs(100));
        adapter.flushDue();
        if (r <= 0) continue;
        auto arrived = Clock::now();
        ssize_t n = ::read(t.master, buf.data(), buf.size());
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            break;
        }
        if (t.log) {
            std::fwrite(buf.data(), 1, static_cast<size_t>(n), t.log);
            std::fflush(t.log);
        }
        rxBytes += static_cast<unsigned long long>(n);
        if (turnaround && storeReplied) {
            std::fprintf(
                turnaround, "%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(arrived - lastStoreReply)
                        .count()));
            std::fflush(turnaround);
            storeReplied = false;
        }
        if (c.wireBaud > 0) {
            // The request's bytes cross the wire one after the other.
            rxFree = std::max(rxFree, arrived) + wireByte * n;
            std::this_thread::sleep_until(rxFree);
        }
        int storesBefore = dev.storeRequests();
        auto replies = dev.feed({buf.data(), static_cast<size_t>(n)});
        bool storeReply = dev.storeRequests() != storesBefore;
        if (c.wireBaud > 0 && c.lineDelayMs == 0 && c.hangupAfter < 0) {
            // All the replies to what came in leave as one burst, back to back: a line
            // that goes out late does not push the lines after it.
            std::string burst;
            for (const std::string& line : replies) burst += line + eol;
            txBytes += burst.size();
            sendWire(burst);
            if (storeReply) {
                lastStoreReply = Clock::now();
                storeReplied = true;
            }
            continue;
        }
        for (const std::string& line : replies) {
            // A slow listing nobody reads any more still ends on the stop's signal.
            if (gStop) break;
            if (c.lineDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(c.lineDelayMs));
            std::string out = line + eol;
            txBytes += out.size();
            if (c.wireBaud > 0) {
                sendWire(out);
            } else if (c.baud > 0) {
                // Each byte takes its wire time: a start bit, 8 data bits, a stop bit.
                auto perByte = std::chrono::nanoseconds(10'000'000'000LL / c.baud);
                auto next = std::chrono::steady_clock::now();
                for (char ch : out) {
                    std::this_thread::sleep_until(next);
                    adapter.put(&ch, 1);
                    next += perByte;
                }
            } else {
                adapter.put(out.data(), out.size());
            }
            if (storeReply && &line == &replies.back()) {
                lastStoreReply = Clock::now();
                storeReplied = true;
            }
            if (c.hangupAfter >= 0 && ++sent >= c.hangupAfter) {
                // The adapter is pulled: both ends of the terminal go away.
                adapter.flush();
                ::close(t.slave);
                ::close(t.master);
                if (!c.link.empty()) ::unlink(c.link.c_str());
                return 0;
            }
        }
    }
    if (!c.link.empty()) ::unlink(c.link.c_str());
    if (t.log) std::fclose(t.log);
    if (turnaround) std::fclose(turnaround);
    if (FILE* st = c.statsPath.empty() ? nullptr : std::fopen(c.statsPath.c_str(), "w")) {
        std::fprintf(st, "rx %llu\ntx %llu\nstores %d\n", rxBytes, txBytes, dev.storeRequests());
        std::fclose(st);
    }
    ::close(t.slave);
    ::close(t.master);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Config c;
    if (int status = readConfig(std::vector<std::string>(argv + 1, argv + argc), c); status >= 0)
        return status;
    auto programs = startingPrograms(c);
    if (!programs) return 1;
    Terminal t;
    if (!openTerminal(c, t)) return 1;

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::printf("%s\n", t.path.c_str());
    std::fflush(stdout);

    sim::Device dev(c.opt, std::move(*programs));
    return serve(c, t, dev);
}
