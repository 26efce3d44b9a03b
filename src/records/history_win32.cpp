/*
 * Provides the same hooks through the Win32 API, turning UTF-8 paths into wide strings for each
 * call and names back again. Folder's handle is not what its files are reached by: files,
 * writeNew, moveNew and remove join path_ with a name each time, and the handle, held from open to
 * the destructor, keeps the folder from being renamed or deleted meanwhile. GetLastError is read
 * before any clean-up call, which could overwrite it.
 */
#include <windows.h>
// The shell's folders need the types of windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>

#include "base/syserr.h"
#include "base/utf.h"
#include "records/history.h"
#include "records/history_os.h"
#include "records/texts.h"

namespace progs {

// SYSTEMTIME holds the full year and months from 1, so nothing is added as with a tm.
LocalTime localNow() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

LocalTime localTimeOf(long long utcSeconds) {
    // FILETIME counts 100 ns since 1601-01-01.
    constexpr long long kEpochTo1970 = 11644473600LL;
    // Shifts to 1601 first, then scales: second 0 becomes 116444736000000000 ticks, the number
    // unixSeconds takes off again. FILETIME wants them as two 32-bit halves.
    const auto ticks = static_cast<unsigned long long>(utcSeconds + kEpochTo1970) * 10000000ULL;
    FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc{}, st{};
    // Where the conversion to local time fails, the UTC time stands in for it.
    if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &st))
        st = utc;
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

// The history's own variable comes first, taken as it stands, then LOCALAPPDATA, then the shell's
// folder. namedBy follows the source that gave the path. With C:\Local as the base the result is
// C:\Local\talven-unit\history. Nothing is created here.
tu::Result<HistoryPlace> historyPlace() {
    const std::string own(kHistoryVariable);
    if (const wchar_t* set = _wgetenv(tu::toWide(own).c_str()); set != nullptr && set[0] != L'\0')
        return HistoryPlace{tu::toUtf8(set), own};
    std::string base, namedBy = "LOCALAPPDATA";
    if (const wchar_t* env = _wgetenv(L"LOCALAPPDATA"); env != nullptr && env[0] != L'\0') {
        base = tu::toUtf8(env);
    } else {
        PWSTR p = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &p))) {
            base = tu::toUtf8(p);
        }
        // Freed after a failure as well; a null pointer is fine for CoTaskMemFree.
        CoTaskMemFree(p);
        namedBy = "the shell's LocalAppData folder";
    }
    if (base.empty()) {
        return tu::fail(text::kNoHistoryWindows);
    }
    return HistoryPlace{os::inFolder(os::inFolder(base, "talven-unit"), "history"), namedBy};
}

tu::Result<std::string> stateFolder() {
    // The default history's parent, also where TALVEN_UNIT_HISTORY names another place.
    std::string base;
    // Finds its base as historyPlace does; a change to one belongs in the other, or the two
    // folders part.
    if (const wchar_t* env = _wgetenv(L"LOCALAPPDATA"); env != nullptr && env[0] != L'\0') {
        base = tu::toUtf8(env);
    } else {
        PWSTR p = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &p)))
            base = tu::toUtf8(p);
        CoTaskMemFree(p);
    }
    if (base.empty()) return tu::fail(text::kNoHistoryWindows);
    return os::inFolder(base, "talven-unit");
}

namespace os {

std::string inFolder(const std::string& folder, std::string_view name) {
    std::string p = folder;
    // Either slash counts as a separator already there: "C:\" and "a" give "C:\a", "C:/x" and "a"
    // give "C:/x\a". An empty folder leaves the bare name.
    if (!p.empty() && p.back() != '\\' && p.back() != '/') p += '\\';
    return p.append(name);
}

tu::Result<bool> folderExists(const std::string& path) {
    // These are the attributes of the path's last element itself; a link to a folder carries the
    // directory flag too and so counts as a folder.
    const DWORD attrs = GetFileAttributesW(tu::toWide(path).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = GetLastError();
        // A drive that is not mapped, a share's server that does not know the name.
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_INVALID_DRIVE ||
            e == ERROR_BAD_NETPATH || e == ERROR_BAD_NET_NAME)
            return false;
        return tu::fail(tu::fileError(e, "open folder", path));
    }
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY))
        return tu::fail(tu::fileError(ERROR_DIRECTORY, "open folder", path));
    return true;
}

tu::Result<void> makeFolders(const std::string& path) {
    // The shell takes backslashes only.
    std::wstring w = tu::toWide(path);
    std::replace(w.begin(), w.end(), L'/', L'\\');
    int rc = SHCreateDirectoryExW(nullptr, w.c_str(), nullptr);
    // The function returns its error code, so rc is used rather than GetLastError. "Already
    // exists" does not tell a folder from a file, hence the attributes below.
    if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS) {
        return tu::fail(tu::fileError(rc, "create folder", path));
    }
    DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return tu::fail(tu::lastFileError("create folder", path));
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        return tu::fail(tu::fileError(ERROR_DIRECTORY, "create folder", path));
    }
    return {};
}

namespace {

struct Handle {
    // The value CreateFileW fails with. OpenProcess fails with null instead, so its handles do not
    // fit this type.
    HANDLE h = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

// The reverse of localTimeOf's shift, from 100 ns ticks to whole seconds: 116444736010000000 gives
// 1.
int64_t unixSeconds(const FILETIME& ft) {
    const uint64_t ticks = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return (static_cast<int64_t>(ticks) - 116444736000000000LL) / 10000000;
}

}  // namespace

// The folder's entries of one kind, reparse points (links, junctions) left out.
tu::Result<std::vector<FileEntry>> listing(const std::string& folder, Entries kind) {
    const bool folders = kind == Entries::folders;
    std::vector<FileEntry> entries;
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW(tu::toWide(inFolder(folder, "*")).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        // A missing folder is an empty listing, not an error.
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return entries;
        return tu::fail(tu::fileError(e, "open folder", folder));
    }
    do {
        const bool folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const bool link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        const std::wstring name = fd.cFileName;
        // Here `folder` is the entry's kind and hides the path parameter; comparing it with
        // `folders` lets one test serve both kinds. "." and ".." come with the listing and are
        // dropped.
        if (folder == folders && !link && name != L"." && name != L"..") {
            // The size comes in two halves: high 1 and low 5 make 4294967301 bytes.
            entries.push_back({tu::toUtf8(name),
                               (static_cast<uint64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow,
                               unixSeconds(fd.ftLastWriteTime)});
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return entries;
}

// Makes the parents, then the folder, then opens it and checks what was opened. Links among the
// parents are followed; the last element must be a real folder. Until Folder takes the raw handle
// at the end, each early return has to close it.
tu::Result<Folder> Folder::open(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    if (size_t sep = p.find_last_of("\\/"); sep != std::string::npos && sep > 0) {
        if (auto r = makeFolders(p.substr(0, sep)); !r) return tu::fail(r.error());
    }
    const std::wstring w = tu::toWide(p);
    // A file or a link with this name also gives ERROR_ALREADY_EXISTS; the handle's attributes
    // sort that out below.
    if (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return tu::fail(tu::lastFileError("create folder", p));
    }
    // The folder itself, not what a reparse point leads to; held without sharing its
    // deletion, so that it cannot be renamed or replaced while it is open.
    HANDLE h = CreateFileW(w.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return tu::fail(tu::lastFileError("create folder", p));
    // Asked of the handle, not the path, so what is checked is what is held.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) {
        tu::Error e = tu::lastFileError("create folder", p);
        CloseHandle(h);
        return tu::fail(e);
    }
    // Comes before the directory check, because a link to a folder has both flags and would pass
    // that one.
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        CloseHandle(h);
        return tu::fail(text::linkRefused(p));
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return tu::fail(tu::fileError(ERROR_DIRECTORY, "create folder", p));
    }
    return Folder(p, reinterpret_cast<std::intptr_t>(h));
}

Folder::Folder(Folder&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
    // Leaves one owner, so the handle is closed once and the folder stays held until the new owner
    // goes.
    other.handle_ = reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

Folder::~Folder() {
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

tu::Result<std::vector<FileEntry>> Folder::files() const {
    return listing(path_, Entries::files);
}

// CREATE_NEW makes the file this call's own, so a failure may delete it without losing an earlier
// version. With share mode 0 nobody else opens it while it is being written.
tu::Result<void> Folder::writeNew(std::string_view name, std::string_view data) const {
    if (!plainName(name)) return tu::fail(notPlain(path_, name));
    const std::string full = inFolder(path_, name);
    const std::wstring w = tu::toWide(full);
    Handle f;
    // CREATE_NEW: never through a reparse point, nor over anything that is there.
    f.h = CreateFileW(w.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    if (f.h == INVALID_HANDLE_VALUE) return tu::fail(tu::lastFileError("open", full));
    // The order matters: the error first, then the close, then the deletion, which the unshared
    // handle would block while open. Resetting f.h keeps ~Handle from closing twice.
    auto failWith = [&](const char* op) {
        tu::Error e = tu::lastFileError(op, full);
        CloseHandle(f.h);
        f.h = INVALID_HANDLE_VALUE;
        DeleteFileW(w.c_str());
        return tu::fail(e);
    };
    for (size_t done = 0; done < data.size();) {
        // WriteFile counts in 32 bits, so at most 1 GiB goes at once: 2.5 GiB take three rounds. A
        // write of 0 bytes is a failure, or the loop would not end.
        DWORD want = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 30));
        DWORD n = 0;
        if (!WriteFile(f.h, data.data() + done, want, &n, nullptr) || n == 0) {
            return failWith("write");
        }
        done += n;
    }
    if (!FlushFileBuffers(f.h)) return failWith("write");
    return {};
}

// One call does what takes the POSIX side up to three: it refuses a taken name itself, and
// MOVEFILE_WRITE_THROUGH makes it return only once the move is on disk.
tu::Result<bool> Folder::moveNew(std::string_view from, std::string_view to) const {
    if (!plainName(from)) return tu::fail(notPlain(path_, from));
    if (!plainName(to)) return tu::fail(notPlain(path_, to));
    // Without MOVEFILE_REPLACE_EXISTING the move never replaces what is at `to`.
    if (MoveFileExW(tu::toWide(inFolder(path_, from)).c_str(),
                    tu::toWide(inFolder(path_, to)).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    const DWORD e = GetLastError();
    if (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS) return false;
    return tu::fail(tu::fileError(e, "rename", inFolder(path_, to)));
}

// DeleteFileW removes a link itself, not its target, and no folders. A missing file gives false as
// well.
bool Folder::remove(std::string_view name) const {
    if (!plainName(name)) return false;
    return DeleteFileW(tu::toWide(inFolder(path_, name)).c_str()) != 0;
}

unsigned long processId() {
    return GetCurrentProcessId();
}

bool processRuns(unsigned long pid) {
    if (pid == 0 || pid > MAXDWORD) return false;
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    // Being refused access shows that there is such a process.
    if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // An ended process can still be opened while someone holds a handle to it, so opening it is
    // not enough.
    const bool runs = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    CloseHandle(h);
    return runs;
}

std::string computerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
    // Goes in as the buffer's size, with room for the closing NUL.
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &n)) return "";
    return tu::toUtf8(name);
}

}  // namespace os

}  // namespace progs
