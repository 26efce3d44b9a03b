/*
 * Provides the history's system hooks through POSIX and Linux calls: local time, the default
 * folders, listings, process checks, and a device's folder held as an open descriptor.
 * Folder::open resolves the path once and refuses a link as its last element; files, writeNew,
 * moveNew and remove then work relative to that descriptor, so renaming the folder meanwhile does
 * not divert them. The path kept beside it only serves messages here. Errors come from errno, so
 * each is taken before any clean-up call that could change it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "base/syserr.h"
#include "records/history.h"
#include "records/history_os.h"
#include "records/texts.h"

namespace progs {

// tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3. localtime_r fills
// the caller's own tm, so threads share no buffer.
LocalTime localNow() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The offset is the one in force at that moment, not today's: a summer time shown in winter keeps
// its summer hour.
LocalTime localTimeOf(long long utcSeconds) {
    const auto at = static_cast<std::time_t>(utcSeconds);
    std::tm tm{};
    ::localtime_r(&at, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// The first source that is set wins: the history's own variable, taken as it stands, then
// XDG_STATE_HOME, then HOME. The source's name goes along with the path. With
// XDG_STATE_HOME=/data/state the result is /data/state/talven-unit/history. Nothing is created
// here.
tu::Result<HistoryPlace> historyPlace() {
    const std::string own(kHistoryVariable);
    if (const char* set = std::getenv(own.c_str()); set != nullptr && set[0] != '\0')
        return HistoryPlace{set, own};
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is passed over, as it would mean another folder for each working directory.
    if (state != nullptr && state[0] == '/')
        return HistoryPlace{std::string(state) + "/talven-unit/history", "XDG_STATE_HOME"};
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') {
        return tu::fail(text::kNoHistoryPosix);
    }
    return HistoryPlace{std::string(home) + "/.local/state/talven-unit/history", "HOME"};
}

// Follows historyPlace's choice without the history's own variable, so both must change together
// to keep this the parent of the default history.
tu::Result<std::string> stateFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return std::string(state) + "/talven-unit";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0') return tu::fail(text::kNoHistoryPosix);
    return std::string(home) + "/.local/state/talven-unit";
}

namespace os {

std::string inFolder(const std::string& folder, std::string_view name) {
    std::string p = folder;
    // "/" and "a" give "/a", not "//a"; an empty folder leaves the bare name, relative to the
    // working directory.
    if (!p.empty() && p.back() != '/') p += '/';
    return p.append(name);
}

tu::Result<bool> folderExists(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // A link whose target is gone ends here too, since stat follows it.
        if (errno == ENOENT) return false;
        return tu::fail(tu::lastFileError("open folder", path));
    }
    if (!S_ISDIR(st.st_mode)) return tu::fail(tu::fileError(ENOTDIR, "open folder", path));
    return true;
}

tu::Result<void> makeFolders(const std::string& path) {
    // Each parent in turn, from the root down. The first that cannot be made is what
    // the error names, unless the folder turns out to be there after all.
    std::optional<tu::Error> first;
    // Starting at 1 skips the root's slash: "/a/b" gives "/a", then, with sep at npos, the whole
    // path.
    for (size_t sep = path.find('/', 1);; sep = path.find('/', sep + 1)) {
        const std::string part = path.substr(0, sep);
        if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST && !first) {
            first = tu::lastFileError("create folder", part);
        }
        if (sep == std::string::npos) break;
    }
    // This look decides, not the mkdir results: EEXIST is also the answer where a plain file has
    // the name.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return tu::fail(first ? *first : tu::lastFileError("create folder", path));
    }
    if (!S_ISDIR(st.st_mode)) return tu::fail(tu::fileError(ENOTDIR, "create folder", path));
    return {};
}

namespace {

// A descriptor closed when it goes.
struct Fd {
    // -1 means nothing to close. Code that closes fd itself must set it back to -1, or the
    // destructor would close a number that may by then belong to another file.
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The entries of the open folder `dirFd` (at `folder`) of one kind, links left out:
// `folders` for its folders, else its regular files.
tu::Result<std::vector<FileEntry>> entriesAt(int dirFd, const std::string& folder, bool folders) {
    std::vector<FileEntry> entries;
    // fdopendir takes the descriptor it is given: a second one of the same folder.
    int own = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Opening "." anew, rather than duplicating dirFd, gives each listing its own read position,
    // so a held Folder can be listed repeatedly. After success closedir closes the descriptor;
    // after a failure it is still ours.
    DIR* d = own >= 0 ? ::fdopendir(own) : nullptr;
    if (d == nullptr) {
        tu::Error e = tu::lastFileError("open folder", folder);
        if (own >= 0) ::close(own);
        return tu::fail(e);
    }
    while (const dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        struct stat st {};
        if (name == "." || name == "..") continue;
        // Asks about the entry itself, so a link counts as neither kind. An entry removed since
        // readdir named it is skipped.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) {
            entries.push_back({std::move(name), static_cast<uint64_t>(st.st_size),
                               static_cast<int64_t>(st.st_mtime)});
        }
    }
    ::closedir(d);
    return entries;
}

}  // namespace

// The entries of the folder at `folder`, which may be a link; none when it is missing.
tu::Result<std::vector<FileEntry>> listing(const std::string& folder, Entries kind) {
    const bool folders = kind == Entries::folders;
    Fd f;
    f.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (f.fd < 0) {
        if (errno == ENOENT) return std::vector<FileEntry>{};
        return tu::fail(tu::lastFileError("open folder", folder));
    }
    return entriesAt(f.fd, folder, folders);
}

tu::Result<Folder> Folder::open(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();  // a trailing '/' follows links
    // No parents to make for a relative name without a slash, nor for "/dev1", where sep is 0.
    if (size_t sep = p.rfind('/'); sep != std::string::npos && sep > 0) {
        if (auto r = makeFolders(p.substr(0, sep)); !r) return tu::fail(r.error());
    }
    // EEXIST may also mean a file or a link; the open below tells them apart.
    if (::mkdir(p.c_str(), 0777) != 0 && errno != EEXIST) {
        return tu::fail(tu::lastFileError("create folder", p));
    }
    int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        struct stat st {};
        // With O_DIRECTORY beside O_NOFOLLOW a link may be reported as ENOTDIR instead of ELOOP,
        // so lstat settles it.
        if (errno == ELOOP || (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode))) {
            return tu::fail(text::linkRefused(p));
        }
        return tu::fail(tu::lastFileError("create folder", p));
    }
    return Folder(p, fd);
}

Folder::Folder(Folder&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
    // Leaves one owner, so the descriptor is closed once.
    other.handle_ = -1;
}

Folder::~Folder() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

tu::Result<std::vector<FileEntry>> Folder::files() const {
    return entriesAt(static_cast<int>(handle_), path_, false);
}

// O_EXCL makes the file this call's own, which is why a later failure may unlink it without losing
// an earlier version. Empty data still yields a flushed, empty file.
tu::Result<void> Folder::writeNew(std::string_view name, std::string_view data) const {
    if (!plainName(name)) return tu::fail(notPlain(path_, name));
    const int dir = static_cast<int>(handle_);
    const std::string n(name), full = inFolder(path_, name);
    Fd f;
    // O_EXCL: never through a link, nor over anything that is there.
    f.fd = ::openat(dir, n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (f.fd < 0) return tu::fail(tu::lastFileError("open", full));
    auto failWith = [&](const char* op) {
        tu::Error e = tu::lastFileError(op, full);
        ::close(f.fd);
        f.fd = -1;
        ::unlinkat(dir, n.c_str(), 0);
        return tu::fail(e);
    };
    // write may take less than it is given: of 10 bytes with 4 taken, the next round offers the
    // last 6. An interrupted call is repeated.
    for (size_t done = 0; done < data.size();) {
        ssize_t w = ::write(f.fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return failWith("write");
        done += static_cast<size_t>(w);
    }
    if (::fsync(f.fd) != 0) return failWith("write");
    // Some file systems report a failed write only at close. failWith would close a second time,
    // so this case cleans up by itself.
    const int closed = ::close(f.fd);
    f.fd = -1;
    if (closed != 0) {
        tu::Error e = tu::lastFileError("write", full);
        ::unlinkat(dir, n.c_str(), 0);
        return tu::fail(e);
    }
    return {};
}

// Tries three ways in turn, going on only where the file system lacks the one before. A taken name
// gives false in each.
tu::Result<bool> Folder::moveNew(std::string_view from, std::string_view to) const {
    if (!plainName(from)) return tu::fail(notPlain(path_, from));
    if (!plainName(to)) return tu::fail(notPlain(path_, to));
    const int dir = static_cast<int>(handle_);
    const std::string f(from), t(to);
    auto moved = [&]() -> tu::Result<bool> {
        (void)::fsync(dir);  // the new name on disk too
        return true;
    };
    auto failed = [&] { return tu::fail(tu::lastFileError("rename", inFolder(path_, to))); };
    if (::renameat2(dir, f.c_str(), dir, t.c_str(), RENAME_NOREPLACE) == 0) return moved();
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
        return failed();
    }
    // A file system without the rename that never replaces (NFS): a second link, which
    // is never made over a name that is taken, then the first one removed.
    if (::linkat(dir, f.c_str(), dir, t.c_str(), 0) == 0) {
        ::unlinkat(dir, f.c_str(), 0);
        return moved();
    }
    if (errno == EEXIST) return false;
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) return failed();
    // Nor links (a share of a Windows server): the rename where the name is free, which
    // leaves a moment between the look and the rename.
    struct stat st {};
    if (::fstatat(dir, t.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return false;
    // Only ENOENT shows the name to be free; after any other failure the plain rename could
    // replace a file.
    if (errno != ENOENT) return failed();
    if (::renameat(dir, f.c_str(), dir, t.c_str()) != 0) return failed();
    return moved();
}

bool Folder::remove(std::string_view name) const {
    if (!plainName(name)) return false;
    return ::unlinkat(static_cast<int>(handle_), std::string(name).c_str(), 0) == 0;
}

unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}

// Signal 0 only checks, and EPERM means that the process exists under another user. To kill, 0 or
// a negative number means a group or more: 4294967295 would turn into -1, so the range is checked
// first.
bool processRuns(unsigned long pid) {
    if (pid == 0 || pid > static_cast<unsigned long>(INT_MAX)) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string computerName() {
    // Zeroed and one byte longer than gethostname is told, so a cut name still ends in a NUL.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace os

}  // namespace progs
