/*
 * Provides the POSIX side of the history: local time, the default folder and the file operations.
 * A save makes the folder, claims a free name in it and has the workbook written there; listing
 * and pruning then find the copies by reading the folder's names. Nothing is held between calls,
 * so the file system is the only shared state.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "base/syserr.h"
#include "progs/history.h"
#include "progs/history_os.h"

namespace progs {

LocalTime localNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

tu::Result<std::string> historyFolder() {
    // An empty variable counts as unset, here and for HOME below.
    if (const char* set = std::getenv("TALVEN_UNIT_HISTORY"); set != nullptr && set[0] != '\0')
        return std::string(set);
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative path is passed over, since it would move the history with the working directory.
    if (state != nullptr && state[0] == '/') return std::string(state) + "/talven-unit/history";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        return tu::fail("no folder for the safety copies: neither XDG_STATE_HOME nor HOME is set");
    }
    return std::string(home) + "/.local/state/talven-unit/history";
}

namespace os {

std::string inFolder(const std::string& folder, std::string_view name) {
    std::string p = folder;
    if (!p.empty() && p.back() != '/') p += '/';
    return p.append(name);
}

tu::Result<void> makeFolders(const std::string& path) {
    // Each parent in turn, from the root down. The first that cannot be made is what
    // the error names, unless the folder turns out to be there after all.
    std::optional<tu::Error> first;
    // Searching from 1 skips the leading slash: "/a/b" makes "/a", then "/a/b" in the last round,
    // where sep is npos.
    for (size_t sep = path.find('/', 1);; sep = path.find('/', sep + 1)) {
        const std::string part = path.substr(0, sep);
        if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST && !first) {
            first = tu::lastFileError("create folder", part);
        }
        if (sep == std::string::npos) break;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return tu::fail(first ? *first : tu::lastFileError("create folder", path));
    }
    // mkdir reports EEXIST for a plain file too, so the type has to be checked here.
    if (!S_ISDIR(st.st_mode)) return tu::fail(tu::fileError(ENOTDIR, "create folder", path));
    return {};
}

tu::Result<bool> claimFile(const std::string& path) {
    // O_EXCL makes the test and the creation one step, so two saves running at once cannot both
    // claim a name; on false keepSafetyCopy tries the next number.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        return tu::fail(tu::lastFileError("open", path));
    }
    ::close(fd);
    return true;
}

namespace {

tu::Result<std::vector<std::string>> entryNames(const std::string& folder, bool folders) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) {
        // Before a device's first backup its folder is not there yet: an empty list lets
        // keepVersion go on to save the first copy.
        if (errno == ENOENT) return names;
        return tu::fail(tu::lastFileError("open folder", folder));
    }
    while (const dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        struct stat st {};
        if (name == "." || name == "..") continue;
        // stat follows symbolic links, so a link counts as what it points to; an entry that cannot
        // be examined is left out.
        if (::stat(inFolder(folder, name).c_str(), &st) == 0 &&
            (folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode))) {
            names.push_back(std::move(name));
        }
    }
    ::closedir(d);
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
    return ::unlink(path.c_str()) == 0;
}

}  // namespace os

}  // namespace progs
