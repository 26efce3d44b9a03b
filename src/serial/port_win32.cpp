#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>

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

// How long a cancelled read may take to come back before the port is given up.
constexpr DWORD kCancelWaitMs = 5000;

// A read's OVERLAPPED record and buffer live on the heap: if a driver never finishes
// a cancelled read, it may still write into them after the port is gone, so they are
// then left allocated rather than freed under it.
struct ReadSlot {
    OVERLAPPED ov{};
    std::uint8_t buf[4096];
    bool stuck = false;
};

class WinPort final : public Port {
  public:
    WinPort(HANDLE h, HANDLE readEvent, HANDLE writeEvent, std::string name, DWORD bound)
        : h_(h),
          readEvent_(readEvent),
          writeEvent_(writeEvent),
          name_(std::move(name)),
          bound_(bound),
          slot_(new ReadSlot) {}
    ~WinPort() override { (void)close(); }

    const std::string& name() const override { return name_; }

    Result<size_t> write(std::span<const std::uint8_t> data) override {
        if (h_ == INVALID_HANDLE_VALUE) return fail("write " + name_ + ": port is closed");
        size_t done = 0;
        while (done < data.size()) {
            OVERLAPPED ov{};
            ov.hEvent = writeEvent_;
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
            DWORD n = 0;
            if (!WriteFile(h_, data.data() + done, chunk, &n, &ov)) {
                if (GetLastError() != ERROR_IO_PENDING) return fail(lastSysError("write", name_));
                // No write time-out is set: the write ends when the driver has the bytes.
                if (!GetOverlappedResult(h_, &ov, &n, TRUE)) {
                    return fail(lastSysError("write", name_));
                }
            }
            if (n == 0) break;
            done += n;
        }
        return done;
    }

    Result<size_t> read(std::span<std::uint8_t> buf) override {
        if (h_ == INVALID_HANDLE_VALUE) return fail("read " + name_ + ": port is closed");
        if (slot_->stuck) return stuckError();
        if (buf.empty()) return size_t{0};
        ReadSlot& s = *slot_;
        s.ov = OVERLAPPED{};
        s.ov.hEvent = readEvent_;
        DWORD want = static_cast<DWORD>(std::min(buf.size(), sizeof s.buf));
        DWORD n = 0;
        BOOL ok = ReadFile(h_, s.buf, want, &n, &s.ov);
        DWORD err = ok ? ERROR_SUCCESS : GetLastError();
        if (!ok && err == ERROR_IO_PENDING) {
            if (WaitForSingleObject(readEvent_, bound_) != WAIT_OBJECT_0) {
                // Nothing came within the bound: cancel, and wait for the cancel to land;
                // a byte that arrived meanwhile is still delivered below.
                CancelIoEx(h_, &s.ov);
                if (WaitForSingleObject(readEvent_, kCancelWaitMs) != WAIT_OBJECT_0) {
                    s.stuck = true;
                    return stuckError();
                }
            }
            ok = GetOverlappedResult(h_, &s.ov, &n, FALSE);
            err = ok ? ERROR_SUCCESS : GetLastError();
        }
        if (!ok && err != ERROR_TIMEOUT && err != ERROR_OPERATION_ABORTED) {
            return fail(tu::sysError(static_cast<long>(err), "read", name_));
        }
        // A time-out or our cancel means nothing arrived, or only the bytes counted.
        n = std::min(n, want);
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
        CloseHandle(writeEvent_);
        if (!ok) return fail(tu::sysError(static_cast<long>(err), "close", name_));
        return {};
    }

  private:
    std::unexpected<tu::Error> stuckError() const {
        return fail("read " + name_ + ": the serial driver does not give up a cancelled read");
    }

    HANDLE h_;
    HANDLE readEvent_;
    HANDLE writeEvent_;
    std::string name_;
    DWORD bound_;
    std::unique_ptr<ReadSlot> slot_;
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
COMMTIMEOUTS makeTimeouts(const Settings& s) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = static_cast<DWORD>(s.interCharMs / 100.0 + 0.5);
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = 0;
    return t;
}

}  // namespace

Result<std::unique_ptr<Port>> open(const std::string& name, const Settings& s) {
    // COM1 to COM9 would open without the device namespace too, COM10 and above not.
    std::wstring path = tu::toWide(name);
    if (!path.empty() && path[0] != L'\\') path.insert(0, L"\\\\.\\");
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(lastSysError("open", name));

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
    return std::make_unique<WinPort>(h, readEvent, writeEvent, name, readBound(s));
}

}  // namespace serial
