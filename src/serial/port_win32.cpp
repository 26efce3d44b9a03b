#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/syserr.h"
#include "base/utf.h"
#include "serial/port.h"

namespace serial {

namespace {

using tu::fail;
using tu::lastSysError;

// The longest a read may wait for its first byte before we cancel it ourselves. The
// time-outs set at open make the driver return after about 1 ms, but some drivers,
// and Wine on a pseudo-terminal, ignore them and would wait for the byte forever.
DWORD readBound(const Settings& s) {
    return std::max<DWORD>(s.interCharMs, 10);
}

// How long a cancelled read or write may take to come back before the port is given up.
constexpr DWORD kCancelWaitMs = 5000;

// A write's time-outs: the driver ends a write after a constant and a time per byte at
// least the byte's time on the wire; we wait that long and a constant more before we
// cancel it ourselves, for the drivers (and Wine) that ignore write time-outs.
constexpr DWORD kWriteConstantMs = 1000;
DWORD writeMsPerByte(const Settings& s) {
    // A start bit, the data bits, parity and stop bits: at most 12 bits a byte.
    return s.baud == 0 ? 1 : std::max<DWORD>(1, (12 * 1000 + s.baud - 1) / s.baud);
}

// A failed read or write whose code says the adapter is gone: what the USB serial
// drivers give once it was unplugged.
tu::Error sysFailure(DWORD e, std::string_view op, const std::string& name) {
    tu::Error err = tu::sysError(static_cast<long>(e), op, name);
    if (e == ERROR_BAD_COMMAND || e == ERROR_GEN_FAILURE || e == ERROR_ACCESS_DENIED ||
        e == ERROR_DEVICE_NOT_CONNECTED || e == ERROR_DEVICE_REMOVED || e == ERROR_FILE_NOT_FOUND)
        err.kind = tu::Error::Kind::portGone;
    return err;
}

// How a read or write on an OVERLAPPED record ended.
struct Completion {
    BOOL ok;
    DWORD err;  // when not ok
    DWORD n;    // bytes moved
};

// Right after ReadFile or WriteFile on `ov` gave `ok` and `n`: the outcome as the call
// gave it, or, while the request is pending, once it completes within `bound`
// milliseconds; past that it is cancelled and the cancel awaited. Nothing when the
// driver does not give the request back: `stuck` is set, and the record and its
// buffer must then outlive the port.
std::optional<Completion> complete(HANDLE h, OVERLAPPED& ov, BOOL ok, DWORD n, DWORD bound,
                                   bool& stuck) {
    DWORD err = ok ? ERROR_SUCCESS : GetLastError();
    if (!ok && err == ERROR_IO_PENDING) {
        if (WaitForSingleObject(ov.hEvent, bound) != WAIT_OBJECT_0) {
            CancelIoEx(h, &ov);
            if (WaitForSingleObject(ov.hEvent, kCancelWaitMs) != WAIT_OBJECT_0) {
                stuck = true;
                return std::nullopt;
            }
        }
        ok = GetOverlappedResult(h, &ov, &n, FALSE);
        err = ok ? ERROR_SUCCESS : GetLastError();
    }
    return Completion{ok, err, n};
}

// A read's OVERLAPPED record and buffer live on the heap: if a driver never finishes
// a cancelled read, it may still write into them after the port is gone, so they are
// then left allocated rather than freed under it.
struct ReadSlot {
    OVERLAPPED ov{};
    std::uint8_t buf[4096];
    bool stuck = false;
};

// The same for a write, with a copy of the bytes the driver reads from.
struct WriteSlot {
    OVERLAPPED ov{};
    std::vector<std::uint8_t> data;
    bool stuck = false;
};

class WinPort final : public Port {
  public:
    WinPort(HANDLE h, HANDLE readEvent, HANDLE writeEvent, std::string name, DWORD bound,
            DWORD writeMsPerByte)
        : h_(h),
          readEvent_(readEvent),
          writeEvent_(writeEvent),
          name_(std::move(name)),
          bound_(bound),
          writeMsPerByte_(writeMsPerByte),
          slot_(new ReadSlot),
          writeSlot_(new WriteSlot) {}
    ~WinPort() override { (void)close(); }

    const std::string& name() const override { return name_; }

    Result<size_t> write(std::span<const std::uint8_t> data) override {
        if (h_ == INVALID_HANDLE_VALUE) return fail("write " + name_ + ": port is closed");
        if (writeSlot_->stuck) return stuckError("write");
        WriteSlot& w = *writeSlot_;
        w.data.assign(data.begin(), data.end());
        size_t done = 0;
        while (done < w.data.size()) {
            w.ov = OVERLAPPED{};
            w.ov.hEvent = writeEvent_;
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(w.data.size() - done, 1u << 20));
            DWORD n = 0;
            BOOL ok = WriteFile(h_, w.data.data() + done, chunk, &n, &w.ov);
            DWORD bound = 2 * kWriteConstantMs + chunk * writeMsPerByte_;
            auto c = complete(h_, w.ov, ok, n, bound, w.stuck);
            if (!c) return stuckError("write");
            if (!c->ok && c->err != ERROR_TIMEOUT && c->err != ERROR_OPERATION_ABORTED) {
                return fail(sysFailure(c->err, "write", name_));
            }
            // The driver's time-out (fewer bytes, or ERROR_TIMEOUT) or our cancel: the
            // line did not take the bytes in time.
            if (!c->ok || c->n < chunk) return fail(tu::sysError(ERROR_TIMEOUT, "write", name_));
            done += c->n;
        }
        return done;
    }

    Result<size_t> read(std::span<std::uint8_t> buf) override { return readFor(buf, bound_); }

    Result<size_t> readWithin(std::span<std::uint8_t> buf, std::chrono::nanoseconds wait) override {
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        return readFor(buf, static_cast<DWORD>(std::clamp<long long>(ms, 1, bound_)));
    }

    // A read whose pending request is cancelled after `bound` milliseconds.
    Result<size_t> readFor(std::span<std::uint8_t> buf, DWORD bound) {
        if (h_ == INVALID_HANDLE_VALUE) return fail("read " + name_ + ": port is closed");
        if (slot_->stuck) return stuckError("read");
        if (buf.empty()) return size_t{0};
        ReadSlot& s = *slot_;
        s.ov = OVERLAPPED{};
        s.ov.hEvent = readEvent_;
        DWORD want = static_cast<DWORD>(std::min(buf.size(), sizeof s.buf));
        DWORD n = 0;
        BOOL ok = ReadFile(h_, s.buf, want, &n, &s.ov);
        // Nothing within the bound is cancelled; a byte that arrived meanwhile is still
        // delivered below.
        auto c = complete(h_, s.ov, ok, n, bound, s.stuck);
        if (!c) return stuckError("read");
        if (!c->ok && c->err != ERROR_TIMEOUT && c->err != ERROR_OPERATION_ABORTED) {
            return fail(sysFailure(c->err, "read", name_));
        }
        // A time-out or our cancel means nothing arrived, or only the bytes counted.
        n = std::min(c->n, want);
        std::memcpy(buf.data(), s.buf, n);
        return static_cast<size_t>(n);
    }

    Result<size_t> discardInput() override {
        if (h_ == INVALID_HANDLE_VALUE) return fail("PurgeComm " + name_ + ": port is closed");
        DWORD errors = 0;
        COMSTAT stat{};
        if (!ClearCommError(h_, &errors, &stat)) return fail(lastSysError("ClearCommError", name_));
        if (!PurgeComm(h_, PURGE_RXCLEAR)) return fail(lastSysError("PurgeComm", name_));
        return static_cast<size_t>(stat.cbInQue);
    }

    Result<void> close() override {
        if (h_ == INVALID_HANDLE_VALUE) return {};
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        BOOL ok = CloseHandle(h);
        DWORD err = ok ? ERROR_SUCCESS : GetLastError();
        if (slot_->stuck) {
            // The driver may still complete the read into the slot and signal the event.
            (void)slot_.release();
        } else {
            CloseHandle(readEvent_);
        }
        if (writeSlot_->stuck) {
            (void)writeSlot_.release();
        } else {
            CloseHandle(writeEvent_);
        }
        if (!ok) return fail(tu::sysError(static_cast<long>(err), "close", name_));
        return {};
    }

  private:
    std::unexpected<tu::Error> stuckError(const std::string& op) const {
        return fail(op + " " + name_ + ": the serial driver does not give up a cancelled " + op);
    }

    HANDLE h_;
    HANDLE readEvent_;
    HANDLE writeEvent_;
    std::string name_;
    DWORD bound_;
    DWORD writeMsPerByte_;
    std::unique_ptr<ReadSlot> slot_;
    std::unique_ptr<WriteSlot> writeSlot_;
};

// The device-control record from zero: only what the settings name is set, so nothing
// of the port's earlier state is inherited.
DCB makeDcb(const Settings& s) {
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = s.baud;
    dcb.fBinary = TRUE;
    dcb.fDtrControl = s.dtr ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = s.rts ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (s.flow == Flow::RtsCts) {
        dcb.fOutxCtsFlow = TRUE;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    } else if (s.flow == Flow::XonXoff) {
        dcb.fOutX = TRUE;
        dcb.fInX = TRUE;
        dcb.XonChar = 0x11;
        dcb.XoffChar = 0x13;
    }
    dcb.ByteSize = static_cast<BYTE>(s.dataBits);
    switch (s.parity) {
        case Parity::None:
            dcb.Parity = NOPARITY;
            break;
        case Parity::Odd:
            dcb.fParity = TRUE;
            dcb.Parity = ODDPARITY;
            break;
        case Parity::Even:
            dcb.fParity = TRUE;
            dcb.Parity = EVENPARITY;
            break;
    }
    dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    return dcb;
}

// Return at once with what has arrived; with nothing there, return with the first
// byte or after the constant. The constant is the inter-character timeout in tenths
// of a second, taken as milliseconds: 1 ms for 100 ms, so the caller polls quickly.
// A write ends after kWriteConstantMs and writeMsPerByte for each byte.
COMMTIMEOUTS makeTimeouts(const Settings& s) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(s.interCharMs / 100.0 + 0.5);
    t.WriteTotalTimeoutMultiplier = writeMsPerByte(s);
    t.WriteTotalTimeoutConstant = kWriteConstantMs;
    return t;
}

}  // namespace

Result<std::unique_ptr<Port>> open(const std::string& name, const Settings& s) {
    // COM1 to COM9 would open without the device namespace too, COM10 and above not.
    std::wstring path = tu::toWide(name);
    if (!path.empty() && path[0] != L'\\') path.insert(0, L"\\\\.\\");
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        tu::Error err = tu::sysError(static_cast<long>(e), "open", name);
        // No such port: unplugged, or never there.
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            err.kind = tu::Error::Kind::portGone;
        return fail(err);
    }

    auto bail = [&](const char* op) {
        tu::Error err = lastSysError(op, name);
        CloseHandle(h);
        return fail(err);
    };
    DCB dcb = makeDcb(s);
    if (!SetCommState(h, &dcb)) return bail("SetCommState");
    if (!SetupComm(h, 64, 64)) return bail("SetupComm");
    COMMTIMEOUTS t = makeTimeouts(s);
    if (!SetCommTimeouts(h, &t)) return bail("SetCommTimeouts");

    // Manual-reset events for the overlapped reads and writes.
    HANDLE readEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (readEvent == nullptr) return bail("CreateEvent");
    HANDLE writeEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (writeEvent == nullptr) {
        tu::Error err = lastSysError("CreateEvent", name);
        CloseHandle(readEvent);
        CloseHandle(h);
        return fail(err);
    }
    return std::make_unique<WinPort>(h, readEvent, writeEvent, name, readBound(s),
                                     writeMsPerByte(s));
}

}  // namespace serial
