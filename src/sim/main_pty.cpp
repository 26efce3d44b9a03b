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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "progs/progs.h"
#include "progs/xls.h"
#include "sim/device.h"

namespace {

volatile sig_atomic_t gStop = 0;
void onSignal(int) {
    gStop = 1;
}

const char* kUsage =
    "Usage: talven-sim [options]\n"
    "  --link PATH        also make a symbolic link PATH to the terminal\n"
    "  --empty            start with no programs (default: a few sample programs)\n"
    "  --crlf             end reply lines with CR LF (default: LF)\n"
    "  --line-delay MS    wait MS milliseconds before each reply line\n"
    "  --baud N           pace replies at N baud (each byte takes its wire time)\n"
    "  --no-ok            the listing never ends with +OK\n"
    "  --noise            odd extra lines among the listing\n"
    "  --refuse N:TEXT    answer the Nth store request with TEXT\n"
    "  --silent           answer nothing at all\n"
    "  --silent-stores    answer nothing to store requests\n"
    "  --id TEXT          identification reply (default: TALVEN UNIT)\n"
    "  --log FILE         append every byte received to FILE\n"
    "  --hangup-after N   close the terminal after sending N reply lines\n"
    "  --programs N       start with programs 1..N of generated values\n"
    "  --load FILE.xlsx   start with the programs of a workbook (rows as an upload sends)\n"
    "  --wire-baud N      emulate a wire at N baud both ways: reply bytes leave back to\n"
    "                     back at their wire time, and a request is taken only once its\n"
    "                     bytes would have crossed the wire\n"
    "  --turnaround FILE  for each store request, write the nanoseconds from the last\n"
    "                     byte of its reply to the first byte of the next request\n"
    "  --stats FILE       on exit, write the bytes received and sent\n";

void writeAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

}  // namespace

int main(int argc, char** argv) {
    sim::Options opt;
    std::string link, logPath;
    bool empty = false, crlf = false;
    long lineDelayMs = 0, baud = 0, hangupAfter = -1, generated = -1, wireBaud = 0;
    std::string turnaroundPath, statsPath, loadPath;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "talven-sim: %s needs a value\n%s", a.c_str(), kUsage);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--link")
            link = value();
        else if (a == "--empty")
            empty = true;
        else if (a == "--crlf")
            crlf = true;
        else if (a == "--line-delay")
            lineDelayMs = std::atol(value().c_str());
        else if (a == "--baud")
            baud = std::atol(value().c_str());
        else if (a == "--no-ok")
            opt.listingWithoutOk = true;
        else if (a == "--noise")
            opt.noise = true;
        else if (a == "--silent")
            opt.silent = true;
        else if (a == "--silent-stores")
            opt.silentStores = true;
        else if (a == "--id")
            opt.idReply = value();
        else if (a == "--log")
            logPath = value();
        else if (a == "--hangup-after")
            hangupAfter = std::atol(value().c_str());
        else if (a == "--programs")
            generated = std::atol(value().c_str());
        else if (a == "--load")
            loadPath = value();
        else if (a == "--wire-baud")
            wireBaud = std::atol(value().c_str());
        else if (a == "--turnaround")
            turnaroundPath = value();
        else if (a == "--stats")
            statsPath = value();
        else if (a == "--refuse") {
            std::string v = value();
            auto colon = v.find(':');
            opt.refuseStore = std::atoi(v.substr(0, colon).c_str());
            opt.refuseText = colon == std::string::npos ? "ERR REFUSED" : v.substr(colon + 1);
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            std::fprintf(stderr, "talven-sim: unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }

    std::vector<sim::Program> loaded;
    if (!loadPath.empty()) {
        auto rows = progs::readXls(loadPath);
        if (!rows) {
            std::fprintf(stderr, "talven-sim: %s\n", rows.error().text.c_str());
            return 1;
        }
        // The rows an upload would store, in device form.
        for (const auto cells : *rows) {
            if (auto row = progs::uploadRow(cells))
                loaded.push_back(progs::deviceForm(std::move(*row)));
        }
    }

    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("talven-sim: pseudo-terminal");
        return 1;
    }
    std::string slavePath = ::ptsname(master);
    // Keep the terminal's other end open ourselves, so that reads here do not fail
    // while no client has it open, and put it in raw mode at once: with the default
    // echo our replies would come back to us as commands.
    int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (slave < 0 || ::tcgetattr(slave, &t) != 0) {
        std::perror("talven-sim: terminal");
        return 1;
    }
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    if (!link.empty()) {
        ::unlink(link.c_str());
        if (::symlink(slavePath.c_str(), link.c_str()) != 0) {
            std::perror("talven-sim: --link");
            return 1;
        }
    }
    FILE* log = logPath.empty() ? nullptr : std::fopen(logPath.c_str(), "ab");

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);

    sim::Device dev(opt, empty               ? std::vector<sim::Program>{}
                         : !loadPath.empty() ? loaded
                         : generated >= 0
                             ? sim::Device::generatedPrograms(static_cast<int>(generated))
                             : sim::Device::samplePrograms());
    // The wire emulation: byte k of a burst is written when its frame would have ended.
    using Clock = std::chrono::steady_clock;
    auto wireByte = std::chrono::nanoseconds(wireBaud > 0 ? 10'000'000'000LL / wireBaud : 0);
    if (wireBaud > 0) ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);  // wake on time, not 50 us late
    Clock::time_point txFree{}, rxFree{};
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
            writeAll(master, out.data() + done, n);
            done += n;
        }
        txFree += wireByte * static_cast<long>(out.size());
    };
    FILE* turnaround = turnaroundPath.empty() ? nullptr : std::fopen(turnaroundPath.c_str(), "w");
    Clock::time_point lastStoreReply{};
    bool storeReplied = false;  // a store reply went out and no request has come since
    unsigned long long rxBytes = 0, txBytes = 0;
    const char* eol = crlf ? "\r\n" : "\n";
    long sent = 0;
    std::vector<char> buf(4096);
    while (!gStop) {
        pollfd p{master, POLLIN, 0};
        int r = ::poll(&p, 1, 100);
        if (r <= 0) continue;
        auto arrived = Clock::now();
        ssize_t n = ::read(master, buf.data(), buf.size());
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            break;
        }
        if (log) {
            std::fwrite(buf.data(), 1, static_cast<size_t>(n), log);
            std::fflush(log);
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
        if (wireBaud > 0) {
            // The request's bytes cross the wire one after the other.
            rxFree = std::max(rxFree, arrived) + wireByte * n;
            std::this_thread::sleep_until(rxFree);
        }
        int storesBefore = dev.storeRequests();
        auto replies = dev.feed({buf.data(), static_cast<size_t>(n)});
        bool storeReply = dev.storeRequests() != storesBefore;
        if (wireBaud > 0 && lineDelayMs == 0 && hangupAfter < 0) {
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
            if (lineDelayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(lineDelayMs));
            std::string out = line + eol;
            txBytes += out.size();
            if (wireBaud > 0) {
                sendWire(out);
            } else if (baud > 0) {
                // Each byte takes its wire time: a start bit, 8 data bits, a stop bit.
                auto perByte = std::chrono::nanoseconds(10'000'000'000LL / baud);
                auto next = std::chrono::steady_clock::now();
                for (char c : out) {
                    std::this_thread::sleep_until(next);
                    writeAll(master, &c, 1);
                    next += perByte;
                }
            } else {
                writeAll(master, out.data(), out.size());
            }
            if (storeReply && &line == &replies.back()) {
                lastStoreReply = Clock::now();
                storeReplied = true;
            }
            if (hangupAfter >= 0 && ++sent >= hangupAfter) {
                // The adapter is pulled: both ends of the terminal go away.
                ::close(slave);
                ::close(master);
                if (!link.empty()) ::unlink(link.c_str());
                return 0;
            }
        }
    }
    if (!link.empty()) ::unlink(link.c_str());
    if (log) std::fclose(log);
    if (turnaround) std::fclose(turnaround);
    if (FILE* st = statsPath.empty() ? nullptr : std::fopen(statsPath.c_str(), "w")) {
        std::fprintf(st, "rx %llu\ntx %llu\nstores %d\n", rxBytes, txBytes, dev.storeRequests());
        std::fclose(st);
    }
    ::close(slave);
    ::close(master);
    return 0;
}
