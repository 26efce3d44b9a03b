/*
 * Reads whole files and replaces files through the Win32 calls, with paths converted to UTF-16 on
 * the way in. A save goes through openTemp, which probes the target and creates the temporary
 * file, then writes, flushes, closes and renames it over the target. checkReplace runs the same
 * openTemp and removes the result, so both refuse for the same reasons. Error text comes from the
 * thread's last error, so it is taken before any clean-up call can change it.
 */
#include <windows.h>

#include <algorithm>
#include <string>

#include "base/syserr.h"
#include "base/utf.h"
#include "xlsx/fs.h"
#include "xlsx/fs_os.h"

namespace xlsx {

unsigned long processId() {
    return GetCurrentProcessId();
}

namespace {

// Owns one handle and closes it on every return. INVALID_HANDLE_VALUE means empty, as that is what
// CreateFileW returns on failure; code that closes h itself must set it back, or it would be
// closed twice.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

tu::Result<std::string> readFile(const std::string& path) {
    Handle f;
    // Sharing for writing lets a file be read while another program has it open to write.
    f.h = CreateFileW(tu::toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f.h == INVALID_HANDLE_VALUE) return tu::fail(tu::lastFileError("open", path));
    // Only a file on a disk: a pipe or a device could keep the reader waiting.
    if (const DWORD type = GetFileType(f.h); type != FILE_TYPE_DISK) {
        return tu::fail(tu::notARegularFile(path, type == FILE_TYPE_PIPE ? "a pipe" : "a device"));
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f.h, &size)) return tu::fail(tu::lastFileError("read", path));
    if (static_cast<unsigned long long>(size.QuadPart) > kMaxFileSize) {
        return tu::fail(tu::fileError(ERROR_FILE_TOO_LARGE, "read", path));
    }
    std::string data;
    data.reserve(static_cast<size_t>(size.QuadPart));
    char buf[64 * 1024];
    while (true) {
        DWORD n = 0;
        if (!ReadFile(f.h, buf, sizeof buf, &n, nullptr)) {
            return tu::fail(tu::lastFileError("read", path));
        }
        if (n == 0) break;
        // Checked again for each piece, since the file may have grown after its size was taken.
        if (data.size() + n > kMaxFileSize) {
            return tu::fail(tu::fileError(ERROR_FILE_TOO_LARGE, "read", path));
        }
        data.append(buf, n);
    }
    return data;
}

namespace {

// Refuses what a plain open for writing would refuse (a folder, a read-only file, a
// file another program holds without sharing), with the open's own message, then
// creates a new temporary file beside the target, open for writing; its name in `tmp`.
tu::Result<void> openTemp(const std::string& path, const std::wstring& target, std::wstring& tmp,
                          Handle& f) {
    {
        // Opening with OPEN_EXISTING changes nothing in the target. A missing file is fine, as the
        // save will create it, but a missing folder gives another error and is refused here. The
        // block closes the probe before the temporary file is made.
        Handle probe;
        probe.h = CreateFileW(target.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (probe.h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND) {
            return tu::fail(tu::lastFileError("open", path));
        }
    }
    return createTemp(path, [&](const std::string& suffix) {
        tmp = target + tu::toWide(suffix);
        f.h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
        if (f.h != INVALID_HANDLE_VALUE) return TempOpen::made;
        // CREATE_NEW never opens an existing file, so a name in use is reported as taken and
        // createTemp moves on to its next number.
        return GetLastError() == ERROR_FILE_EXISTS ? TempOpen::taken : TempOpen::failed;
    });
}

}  // namespace

tu::Result<void> checkReplace(const std::string& path) {
    std::wstring tmp;
    Handle f;
    if (auto r = openTemp(path, tu::toWide(path), tmp, f); !r) return r;
    // The file was opened with no sharing, so it could not be deleted while this handle is open.
    CloseHandle(f.h);
    f.h = INVALID_HANDLE_VALUE;
    DeleteFileW(tmp.c_str());
    return {};
}

tu::Result<void> replaceFile(const std::string& path, std::string_view data) {
    std::wstring target = tu::toWide(path);
    std::wstring tmp;
    Handle f;
    if (auto r = openTemp(path, target, tmp, f); !r) return r;
    auto failWith = [&](const char* op) {
        tu::Error e = tu::lastFileError(op, path);
        CloseHandle(f.h);
        f.h = INVALID_HANDLE_VALUE;
        DeleteFileW(tmp.c_str());
        return tu::fail(e);
    };
    for (size_t done = 0; done < data.size();) {
        // WriteFile takes a 32-bit count, so large data goes in parts: 2.5 GiB is written as 1, 1
        // and 0.5 GiB. Empty data skips the loop and leaves an empty file.
        DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(f.h, data.data() + done, want, &n, nullptr)) return failWith("write");
        done += n;
    }
    // The content is forced to disk before the rename, so the target's name does not come to stand
    // for data still in the cache.
    if (!FlushFileBuffers(f.h)) return failWith("write");
    // Must come before the move, which the unshared handle would block.
    CloseHandle(f.h);
    f.h = INVALID_HANDLE_VALUE;
    if (!MoveFileExW(tmp.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        tu::Error e = tu::lastFileError("rename", path);
        DeleteFileW(tmp.c_str());
        return tu::fail(e);
    }
    return {};
}

void prefault(void*, size_t) {}

}  // namespace xlsx
