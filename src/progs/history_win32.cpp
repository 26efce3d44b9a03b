/*
 * Locates the history folder and does its file work through the Win32 API. Paths arrive as UTF-8
 * and are widened for each system call, and names found go back out as UTF-8. The default folder
 * is built step by step with the same joining function that the listing uses for its search
 * pattern. A folder that does not exist lists as empty; other failures to open it are errors.
 */
#include <windows.h>
// The shell's folders need the types of windows.h first.
#include <knownfolders.h>
#include <shlobj.h>

#include <algorithm>

#include "base/syserr.h"
#include "base/utf.h"
#include "progs/history.h"
#include "progs/history_os.h"

namespace progs {

LocalTime localNow() {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

tu::Result<std::string> historyFolder() {
    // A value set here is the history folder itself: nothing is appended to it, unlike the default
    // below.
    if (const wchar_t* set = _wgetenv(L"TALVEN_UNIT_HISTORY"); set != nullptr && set[0] != L'\0')
        return tu::toUtf8(set);
    std::string base;
    if (const wchar_t* env = _wgetenv(L"LOCALAPPDATA"); env != nullptr && env[0] != L'\0') {
        base = tu::toUtf8(env);
    } else {
        PWSTR p = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &p))) {
            base = tu::toUtf8(p);
        }
        // Freed on both paths: the shell asks for this even after a failed call, and a null
        // pointer is ignored.
        CoTaskMemFree(p);
    }
    if (base.empty()) {
        return tu::fail(
            "no folder for the safety copies: the local application data folder is unknown");
    }
    return os::inFolder(os::inFolder(base, "talven-unit"), "history");
}

namespace os {

std::string inFolder(const std::string& folder, std::string_view name) {
    std::string p = folder;
    // Either slash counts as a separator: "C:/a/" with "b" gives "C:/a/b". An empty folder gives
    // the bare name.
    if (!p.empty() && p.back() != '\\' && p.back() != '/') p += '\\';
    return p.append(name);
}

tu::Result<void> makeFolders(const std::string& path) {
    // The shell takes backslashes only.
    std::wstring w = tu::toWide(path);
    std::replace(w.begin(), w.end(), L'/', L'\\');
    int rc = SHCreateDirectoryExW(nullptr, w.c_str(), nullptr);
    if (rc != ERROR_SUCCESS && rc != ERROR_ALREADY_EXISTS) {
        return tu::fail(tu::fileError(rc, "create folder", path));
    }
    // ERROR_ALREADY_EXISTS passes the test above, and what exists may be a file, so the attributes
    // decide.
    DWORD attrs = GetFileAttributesW(w.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return tu::fail(tu::lastFileError("create folder", path));
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) {
        return tu::fail(tu::fileError(ERROR_DIRECTORY, "create folder", path));
    }
    return {};
}

tu::Result<bool> claimFile(const std::string& path) {
    // CREATE_NEW tests and creates in one step, so of two processes claiming the same name just
    // one gets true. The empty file stays as the claim.
    HANDLE h = CreateFileW(tu::toWide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS) return false;
        return tu::fail(tu::lastFileError("open", path));
    }
    CloseHandle(h);
    return true;
}

namespace {

tu::Result<std::vector<std::string>> entryNames(const std::string& folder, bool folders) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileW(tu::toWide(inFolder(folder, "*")).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return names;
        return tu::fail(tu::fileError(e, "open folder", folder));
    }
    do {
        const bool folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const std::wstring name = fd.cFileName;
        // The "." and ".." entries are folders too and would otherwise be listed. Names keep the
        // order the system gives them in.
        if (folder == folders && name != L"." && name != L"..") names.push_back(tu::toUtf8(name));
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

}  // namespace

tu::Result<std::vector<std::string>> fileNames(const std::string& folder) {
    return entryNames(folder, false);
}

tu::Result<std::vector<std::string>> folderNames(const std::string& folder) {
    return entryNames(folder, true);
}

bool removeFile(const std::string& path) {
    return DeleteFileW(tu::toWide(path).c_str()) != 0;
}

}  // namespace os

}  // namespace progs
