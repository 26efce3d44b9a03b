/*
 * Gives the journal its Windows backing: a locked append, a locked read, and the names of user and
 * computer. Both file operations put a Locked on the stack, whose destructor lets the lock go on
 * every way out. appendLocked takes the exclusive lock before it measures the file, so the size,
 * the tail handed to `make` and the place of writing all belong to one state of the file.
 */
#include <lmcons.h>
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "base/syserr.h"
#include "base/utf.h"
#include "progs/journal_os.h"
#include "progs/texts.h"

namespace progs::os {

namespace {

// A handle that holds a lock on its whole file (LockFileEx, which SMB carries) for as
// long as it is open.
class Locked {
  public:
    ~Locked() {
        if (h_ == INVALID_HANDLE_VALUE) return;
        // The lock is let go by hand, as Windows gives no fixed moment for dropping the locks of a
        // handle that is merely closed.
        if (locked_) {
            OVERLAPPED ov{};
            UnlockFileEx(h_, 0, MAXDWORD, MAXDWORD, &ov);
        }
        CloseHandle(h_);
    }
    // To be called once per object. Sharing for read and write lets several processes hold the
    // file open, so that they meet at the lock and not in a failed open.
    tu::Result<void> open(const std::string& path, DWORD access, DWORD disposition,
                          bool exclusive) {
        path_ = path;
        // The file itself, where it is a reparse point (a link) too, which is refused:
        // the lines would go wherever it points.
        h_ = CreateFileW(tu::toWide(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
        if (h_ == INVALID_HANDLE_VALUE) return tu::fail(tu::lastFileError("open", path));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(h_, &info))
            return tu::fail(tu::lastFileError("open", path));
        if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return tu::fail(text::linkRefused(path));
        // Another program may hold it for ever (a hung backup on a shared folder): the
        // wait is bounded.
        const auto until = std::chrono::steady_clock::now() + text::kJournalLockWait;
        // LOCKFILE_FAIL_IMMEDIATELY makes each try return at once, so the wait is a poll every 20
        // ms; the deadline is looked at only after a try has failed.
        for (;;) {
            // A zeroed OVERLAPPED starts the range at offset 0, and the two MAXDWORD halves
            // stretch it over any file size. The destructor has to name the same range.
            OVERLAPPED ov{};
            if (LockFileEx(h_,
                           (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           MAXDWORD, MAXDWORD, &ov))
                break;
            if (GetLastError() != ERROR_LOCK_VIOLATION)
                return tu::fail(tu::lastFileError("lock", path));
            if (std::chrono::steady_clock::now() >= until)
                return tu::fail(text::journalLocked(path));
            Sleep(20);
        }
        locked_ = true;
        return {};
    }
    HANDLE handle() const { return h_; }

    // Reads from `at` to the end and leaves the file pointer there, so a writer must set it again.
    tu::Result<std::string> readFrom(LONGLONG at) {
        LARGE_INTEGER pos{};
        pos.QuadPart = at;
        if (!SetFilePointerEx(h_, pos, nullptr, FILE_BEGIN))
            return tu::fail(tu::lastFileError("read", path_));
        std::string data;
        char buf[65536];
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(h_, buf, sizeof buf, &n, nullptr))
                return tu::fail(tu::lastFileError("read", path_));
            // A read that succeeds with no bytes is the end of the file.
            if (n == 0) return data;
            data.append(buf, n);
        }
    }

  private:
    std::string path_;
    HANDLE h_ = INVALID_HANDLE_VALUE;
    bool locked_ = false;
};

}  // namespace

tu::Result<void> appendLocked(const std::string& path, size_t tail, const Append& make) {
    Locked f;
    if (auto r = f.open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, true); !r) return r;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f.handle(), &size)) return tu::fail(tu::lastFileError("read", path));
    const LONGLONG want = static_cast<LONGLONG>(tail);
    // With a tail of 300, a file of 1000 bytes is read from 700, and one of 200 bytes from 0.
    auto last = f.readFrom(size.QuadPart > want ? size.QuadPart - want : 0);
    if (!last) return tu::fail(last.error());
    // `make` runs with the lock held: if it opened this journal itself, it would wait for its own
    // caller until the deadline.
    const std::string text = make(*last);
    if (!SetFilePointerEx(f.handle(), size, nullptr, FILE_BEGIN))
        return tu::fail(tu::lastFileError("write", path));
    for (size_t done = 0; done < text.size();) {
        DWORD n = 0;
        // WriteFile counts in a DWORD, so a piece is held to 1 MiB before the cast.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1 << 20));
        // A write that succeeds with no bytes counts as failed too, or the loop would not end.
        if (!WriteFile(f.handle(), text.data() + done, chunk, &n, nullptr) || n == 0) {
            // Taken before the cut below, whose own calls may replace the thread's last error.
            tu::Error e = tu::lastFileError("write", path);
            // What went out of a line cut short is taken back, so that the next line
            // does not start inside it.
            if (SetFilePointerEx(f.handle(), size, nullptr, FILE_BEGIN)) SetEndOfFile(f.handle());
            return tu::fail(e);
        }
        done += n;
    }
    if (!FlushFileBuffers(f.handle())) return tu::fail(tu::lastFileError("sync", path));
    return {};
}

tu::Result<std::optional<std::string>> readLocked(const std::string& path) {
    const std::wstring w = tu::toWide(path);
    // Only a missing file or folder means "no journal"; after another failure the open below
    // reports what is wrong.
    if (GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return std::nullopt;
    }
    Locked f;
    // A shared lock: readers do not hold each other up, but an append waits for them and they for
    // it.
    if (auto r = f.open(path, GENERIC_READ, OPEN_EXISTING, false); !r) return tu::fail(r.error());
    auto data = f.readFrom(0);
    if (!data) return tu::fail(data.error());
    return std::optional<std::string>(std::move(*data));
}

std::string loginName() {
    wchar_t name[UNLEN + 1];
    DWORD n = UNLEN + 1;
    if (!GetUserNameW(name, &n)) return "";
    return tu::toUtf8(name);
}

std::string computerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &n)) return "";
    return tu::toUtf8(name);
}

}  // namespace progs::os
