#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/syserr.h"
#include "serial/port.h"

namespace serial {

namespace {

using tu::fail;
using tu::lastSysError;

// What a failed open, read or write says when the port or its adapter is gone: the
// device node was removed (unplugged, or never there), or the driver has lost it.
bool goneCode(int e) {
    return e == ENOENT || e == ENODEV || e == ENXIO || e == EIO;
}
tu::Error sysFailure(int e, std::string_view op, const std::string& name) {
    tu::Error err = tu::sysError(e, op, name);
    if (goneCode(e)) err.kind = tu::Error::Kind::portGone;
    return err;
}
tu::Error disconnected(const std::string& name) {
    return tu::Error{.text = "read " + name + ": device disconnected",
                     .kind = tu::Error::Kind::portGone};
}

speed_t speedFor(unsigned baud) {
    switch (baud) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
        default:
            return 0;
    }
}

class PosixPort final : public Port {
  public:
    PosixPort(int fd, std::string name, int waitMs)
        : fd_(fd), name_(std::move(name)), waitMs_(waitMs) {}
    ~PosixPort() override { (void)close(); }

    const std::string& name() const override { return name_; }

    Result<size_t> write(std::span<const std::uint8_t> data) override {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(sysFailure(errno, "write", name_));
            }
            done += static_cast<size_t>(n);
        }
        return done;
    }

    Result<size_t> read(std::span<std::uint8_t> buf) override { return readFor(buf, waitMs_); }

    Result<size_t> readWithin(std::span<std::uint8_t> buf, std::chrono::nanoseconds wait) override {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        return readFor(buf, static_cast<int>(std::clamp<long long>(ms, 0, waitMs_)));
    }

    Result<size_t> readFor(std::span<std::uint8_t> buf, int waitMs) {
        if (fd_ < 0) return fail("read " + name_ + ": port is closed");
        pollfd p{fd_, POLLIN, 0};
        int r;
        do {
            r = ::poll(&p, 1, waitMs);
        } while (r < 0 && errno == EINTR);
        if (r < 0) return fail(sysFailure(errno, "read", name_));
        if (r == 0) return size_t{0};
        if ((p.revents & POLLIN) == 0) {
            // POLLHUP / POLLERR without data: the adapter is gone.
            return fail(disconnected(name_));
        }
        ssize_t n;
        do {
            n = ::read(fd_, buf.data(), buf.size());
        } while (n < 0 && errno == EINTR);
        if (n < 0) {
            if (errno == EAGAIN) return size_t{0};
            return fail(sysFailure(errno, "read", name_));
        }
        if (n == 0 && !buf.empty()) {
            // Readable but end of file: the other end hung up.
            return fail(disconnected(name_));
        }
        return static_cast<size_t>(n);
    }

    Result<size_t> discardInput() override {
        if (fd_ < 0) return fail("tcflush " + name_ + ": port is closed");
        int waiting = 0;
        if (::ioctl(fd_, FIONREAD, &waiting) != 0) return fail(lastSysError("ioctl", name_));
        if (::tcflush(fd_, TCIFLUSH) != 0) return fail(lastSysError("tcflush", name_));
        return static_cast<size_t>(waiting);
    }

    Result<void> close() override {
        if (fd_ < 0) return {};
        int fd = fd_;
        fd_ = -1;
        // TIOCEXCL marks the terminal, not this descriptor: while another process keeps
        // it open (a pseudo-terminal's server does), every later open but root's would
        // fail with EBUSY. Its errors are ignored like TIOCEXCL's.
        (void)::ioctl(fd, TIOCNXCL);
        if (::close(fd) != 0) return fail(lastSysError("close", name_));
        return {};
    }

  private:
    int fd_;
    std::string name_;
    int waitMs_;
};

// Modem-control lines: a pseudo-terminal has none, which is not an error.
bool setModemLine(int fd, int bit, bool on) {
    int req = on ? TIOCMBIS : TIOCMBIC;
    if (::ioctl(fd, req, &bit) == 0) return true;
    return errno == ENOTTY || errno == EINVAL;
}

// Low-latency mode: the driver hands received bytes on at once. A USB adapter's driver
// otherwise holds a short reply until its own timer runs out (FTDI's latency timer, 16 ms
// by default), which an upload pays once for every program. A port that has no such
// mode (a pseudo-terminal, a mainboard port: ENOTTY, EINVAL) or may not change it is
// used as it is; nothing else depends on it.
void askLowLatency(int fd) {
    serial_struct ss{};
    if (::ioctl(fd, TIOCGSERIAL, &ss) != 0 || (ss.flags & ASYNC_LOW_LATENCY) != 0) return;
    ss.flags |= ASYNC_LOW_LATENCY;
    (void)::ioctl(fd, TIOCSSERIAL, &ss);
}

}  // namespace

Result<std::unique_ptr<Port>> open(const std::string& name, const Settings& s) {
    if (name.empty()) {
        errno = ENOENT;
        return fail(lastSysError("open", name));
    }
    int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        tu::Error err = sysFailure(e, "open", name);
        if (e == EACCES) {
            err.text +=
                " (add the user to the dialout group: sudo usermod -aG dialout $USER, then log in "
                "again)";
        }
        return fail(err);
    }
    auto bail = [&](const char* op) {
        tu::Error err = lastSysError(op, name);
        ::close(fd);
        return fail(err);
    };
    // Exclusive use: a port that another program holds is not opened a second time.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            ::close(fd);
            return fail("open " + name + ": port is in use by another program");
        }
        return bail("flock");
    }
    (void)::ioctl(fd, TIOCEXCL);

    termios t{};
    if (::tcgetattr(fd, &t) != 0) return bail("tcgetattr");
    // From scratch: raw bytes, nothing inherited from the port's earlier state.
    ::cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | ISTRIP | IGNCR | ICRNL | INLCR);
    t.c_iflag |= IGNBRK;
    t.c_oflag &= ~OPOST;
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CLOCAL | CREAD;
    switch (s.dataBits) {
        case 5:
            t.c_cflag |= CS5;
            break;
        case 6:
            t.c_cflag |= CS6;
            break;
        case 7:
            t.c_cflag |= CS7;
            break;
        default:
            t.c_cflag |= CS8;
    }
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    if (s.parity != Parity::None) t.c_cflag |= PARENB | (s.parity == Parity::Odd ? PARODD : 0);
    if (s.flow == Flow::RtsCts) t.c_cflag |= CRTSCTS;
    if (s.flow == Flow::XonXoff) t.c_iflag |= IXON | IXOFF;
    t.c_cc[VMIN] = static_cast<cc_t>(s.minRead);
    t.c_cc[VTIME] = static_cast<cc_t>((s.interCharMs + 50) / 100);
    speed_t sp = speedFor(s.baud);
    if (sp == 0) {
        ::close(fd);
        return fail("open " + name + ": unsupported baud rate");
    }
    ::cfsetispeed(&t, sp);
    ::cfsetospeed(&t, sp);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return bail("tcsetattr");
    askLowLatency(fd);
    if (!setModemLine(fd, TIOCM_DTR, s.dtr) || !setModemLine(fd, TIOCM_RTS, s.rts)) {
        return bail("ioctl");
    }
    int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return bail("fcntl");
    int waitMs = static_cast<int>(s.interCharMs == 0 ? 1 : s.interCharMs);
    return std::make_unique<PosixPort>(fd, name, waitMs);
}

}  // namespace serial
