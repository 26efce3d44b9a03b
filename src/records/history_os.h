// What the history folder needs from the system, one backend per OS
// (history_posix.cpp, history_win32.cpp), the listings above them written once
// (history_folder.cpp): the clock in local time, the default folder
// (history.h), the listing of its folders, a device's folder held open while its
// versions are written and removed, and whether a process runs. Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace progs::os {

// `name` in `folder`, joined with the system's separator.
std::string inFolder(const std::string& folder, std::string_view name);

// Whether `name` names an entry of a folder itself: not empty, not "." or "..", and
// without a separator of any system or a NUL. Every name the history writes, moves or
// removes in a device's folder is checked so first.
inline bool plainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// Whether a folder is at `path` (through a link too): false where nothing is, an error
// where the system cannot tell (a share that does not answer) or something else is.
tu::Result<bool> folderExists(const std::string& path);

// Creates the folder and any parent it lacks; a folder that exists already is fine.
// Links on the way are followed: the history folder may be a share mounted elsewhere.
tu::Result<void> makeFolders(const std::string& path);

// A file of a folder, as the folder's listing tells.
struct FileEntry {
    std::string name;
    uint64_t size = 0;
    int64_t modified = 0;  // seconds since 1970 by the file system's clock
};

// The backend's hook: the entries of one kind in `folder` (which may be a link), links
// left out; none when the folder does not exist.
enum class Entries { files, folders };
tu::Result<std::vector<FileEntry>> listing(const std::string& folder, Entries kind);

// The regular files in `folder`: not its folders, nor links (a symbolic link, on
// Windows a reparse point); none when the folder does not exist.
tu::Result<std::vector<FileEntry>> files(const std::string& folder);

// The names of the folders in `folder`, links to folders left out; none when it does
// not exist.
tu::Result<std::vector<std::string>> folderNames(const std::string& folder);

// The error for a name that is not plainName's, naming it and `folder`.
tu::Error notPlain(const std::string& folder, std::string_view name);

// One device's folder of the history, held open while its versions are written and
// removed. It is never a link: a folder that is one is refused with an error naming it,
// and no file in it is written, moved or removed through one. Names are plainName's.
class Folder {
  public:
    // Opens the folder at `path`, making it where it is missing, and its parents
    // (makeFolders) before it.
    static tu::Result<Folder> open(const std::string& path);
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&&) = delete;
    ~Folder();

    const std::string& path() const { return path_; }
    // The folder's regular files, as os::files.
    tu::Result<std::vector<FileEntry>> files() const;
    // Writes `data` into a new file `name` and flushes it to disk; fails where anything
    // is at `name` already. A write that fails removes what it wrote.
    tu::Result<void> writeNew(std::string_view name, std::string_view data) const;
    // Renames the file `from` to `to`, flushed to disk, unless something is at `to`:
    // false then, and nothing changed.
    tu::Result<bool> moveNew(std::string_view from, std::string_view to) const;
    // Removes the file `name` (where it is a link, the link itself); false when it could
    // not.
    bool remove(std::string_view name) const;

  private:
    Folder(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    std::string path_;
    std::intptr_t handle_;  // the descriptor, or on Windows the HANDLE, of the folder
};

// This process's id, and whether the process `pid` of this computer runs (one that
// runs but may not be asked counts as running).
unsigned long processId();
bool processRuns(unsigned long pid);

// The computer's name on the network; "" when unknown.
std::string computerName();

}  // namespace progs::os
