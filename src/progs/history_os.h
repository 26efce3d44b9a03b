// What the history folder needs from the system, one backend per OS
// (history_posix.cpp, history_win32.cpp): the clock in local time, the default folder
// (history.h) and four file operations. Paths are UTF-8.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace progs::os {

// `name` in `folder`, joined with the system's separator.
std::string inFolder(const std::string& folder, std::string_view name);

// Creates the folder and any parent it lacks; a folder that exists already is fine.
tu::Result<void> makeFolders(const std::string& path);

// Creates a new empty file at `path`; false, and nothing changed, when something is
// there already.
tu::Result<bool> claimFile(const std::string& path);

// The names of the files in `folder` (not its subfolders); none when it does not exist.
tu::Result<std::vector<std::string>> fileNames(const std::string& folder);

// The names of the folders in `folder`; none when it does not exist.
tu::Result<std::vector<std::string>> folderNames(const std::string& folder);

// Removes the file; false when it could not.
bool removeFile(const std::string& path);

}  // namespace progs::os
