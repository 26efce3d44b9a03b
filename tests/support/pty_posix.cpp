/*
 * Gives the serial tests a far end to talk to: a pseudo-terminal held at both ends, or a simulator
 * process started with fork and exec. PtyPair keeps its own descriptor on the slave, so the line
 * stays up while the code under test opens and closes it by path. SimProcess learns its path from
 * the first line the child prints, and later reads what the child received from a log file.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "support/pty.h"

#ifndef TALVEN_SIM_PATH
#error "TALVEN_SIM_PATH must name the simulator binary"
#endif

namespace testsupport {

namespace {

void rawMode(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
}

}  // namespace

PtyPair::PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    path_ = ::ptsname(master_);
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    // The mode belongs to the terminal, not the descriptor, so a later open of the path finds no
    // echo, line buffering or newline translation.
    rawMode(slave_);
}

PtyPair::~PtyPair() {
    hangUp();
}

void PtyPair::hangUp() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    // Makes a second call do nothing, as when the destructor follows a test's own hangUp.
    slave_ = master_ = -1;
}

void PtyPair::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0) throw std::runtime_error("pty write");
        done += static_cast<size_t>(n);
    }
}

std::string PtyPair::received(std::chrono::milliseconds wait) {
    std::string out;
    auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // Taken anew each round, so that `wait` bounds the whole call and not each gap between
        // bytes.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[512];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

int spawn(std::vector<std::string> all, int outFd, int errFd, std::vector<int> closeInChild) {
    int pid = ::fork();
    if (pid == 0) {
        if (outFd >= 0) ::dup2(outFd, 1);
        if (errFd >= 0) ::dup2(errFd, 2);
        // Must follow dup2, whose copies on 1 and 2 stay open.
        for (int fd : closeInChild) ::close(fd);
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

SimProcess::SimProcess(const std::vector<std::string>& args) {
    log_ = tempDir() + "/received.log";
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> all{TALVEN_SIM_PATH, "--log", log_};
    all.insert(all.end(), args.begin(), args.end());
    pid_ = spawn(all, out[1], -1, {out[0], out[1]});
    ::close(out[1]);
    // The parent's write end is closed by now; otherwise a child that died before its newline
    // would leave this read waiting for ever.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') path_ += c;
    ::close(out[0]);
    if (path_.empty()) throw std::runtime_error("talven-sim did not start");
}

SimProcess::~SimProcess() {
    stop();
}

void SimProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int st;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
}

std::string SimProcess::log() const {
    return fileExists(log_) ? readFile(log_) : std::string();
}

}  // namespace testsupport
