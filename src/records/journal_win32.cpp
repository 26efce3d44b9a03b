#include <lmcons.h>
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "base/syserr.h"
#include "base/utf.h"
#include "records/journal.h"
#include "records/journal_os.h"
#include "records/texts.h"

namespace progs::os {

namespace {

// A handle that holds a lock on its whole file (LockFileEx, which SMB carries) for as
// long as it is open.
class Locked : public LockedFile {
  public:
    ~Locked() override {
        if (h_ == INVALID_HANDLE_VALUE) return;
        if (locked_) {
            OVERLAPPED ov{};
            UnlockFileEx(h_, 0, MAXDWORD, MAXDWORD, &ov);
        }
        CloseHandle(h_);
    }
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
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return tu::fail(tu::notARegularFile(path, "a folder"));
        if (const DWORD type = GetFileType(h_); type != FILE_TYPE_DISK)
            return tu::fail(
                tu::notARegularFile(path, type == FILE_TYPE_PIPE ? "a FIFO" : "a device"));
        // Another program may hold it for ever (a hung backup on a shared folder): the
        // wait is bounded.
        const auto until = std::chrono::steady_clock::now() + text::kJournalLockWait;
        for (;;) {
            OVERLAPPED ov{};
            if (LockFileEx(h_,
                           (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0,
                           MAXDWORD, MAXDWORD, &ov))
                break;
            if (GetLastError() != ERROR_LOCK_VIOLATION)
                return tu::fail(tu::lastFileError("lock", path));
            if (std::chrono::steady_clock::now() >= until)
                return tu::fail(
                    tu::Error{.text = text::journalLocked(path), .kind = tu::Error::Kind::locked});
            Sleep(20);
        }
        locked_ = true;
        return {};
    }

    tu::Result<uint64_t> size() override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(h_, &size)) return tu::fail(tu::lastFileError("read", path_));
        return static_cast<uint64_t>(size.QuadPart);
    }
    tu::Result<size_t> readAt(uint64_t at, char* buf, size_t n) override {
        if (!seek(at)) return tu::fail(tu::lastFileError("read", path_));
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<size_t>(n, 1 << 20));
        if (!ReadFile(h_, buf, want, &got, nullptr))
            return tu::fail(tu::lastFileError("read", path_));
        return got;
    }
    tu::Result<size_t> writeAt(uint64_t at, const char* p, size_t n) override {
        if (!seek(at)) return tu::fail(tu::lastFileError("write", path_));
        DWORD put = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(n, 1 << 20));
        if (!WriteFile(h_, p, chunk, &put, nullptr) || put == 0)
            return tu::fail(tu::lastFileError("write", path_));
        return put;
    }
    void truncate(uint64_t size) override {
        if (seek(size)) SetEndOfFile(h_);
    }
    tu::Result<void> sync() override {
        if (!FlushFileBuffers(h_)) return tu::fail(tu::lastFileError("sync", path_));
        return {};
    }

  private:
    bool seek(uint64_t at) {
        LARGE_INTEGER pos{};
        pos.QuadPart = static_cast<LONGLONG>(at);
        return SetFilePointerEx(h_, pos, nullptr, FILE_BEGIN);
    }

    std::string path_;
    HANDLE h_ = INVALID_HANDLE_VALUE;
    bool locked_ = false;
};

}  // namespace

tu::Result<std::unique_ptr<LockedFile>> openLocked(const std::string& path, LockMode mode) {
    auto f = std::make_unique<Locked>();
    const bool append = mode == LockMode::append;
    if (auto r = f->open(path, append ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                         append ? OPEN_ALWAYS : OPEN_EXISTING, append);
        !r)
        return tu::fail(r.error());
    return std::unique_ptr<LockedFile>(std::move(f));
}

bool missing(const std::string& path) {
    if (GetFileAttributesW(tu::toWide(path).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    // Only the file: a folder on the way that is not there (an unmapped drive, a share
    // that is gone) is no journal yet, but an error of the open that follows.
    return GetLastError() == ERROR_FILE_NOT_FOUND;
}

std::string loginName() {
    wchar_t name[UNLEN + 1];
    DWORD n = UNLEN + 1;
    if (!GetUserNameW(name, &n)) return "";
    return tu::toUtf8(name);
}

}  // namespace progs::os
