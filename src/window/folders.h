// The folder the window's file dialogs start in: the one the operator last saved in or
// opened from, remembered for the user in the program's state folder (beside the
// default history), so that the next dialog, in this run or the next, starts there.
#pragma once

#include <string>

#include "base/error.h"

namespace window {

// The file in `state` (the state folder) that holds the folder last used.
inline constexpr const char* kLastFolderFile = "last-folder.txt";

// The folder last used, where it is remembered in `state` and still there; empty
// otherwise (the dialogs then start in the user's Documents).
std::string lastFolder(const std::string& state);
// Remembers the folder of the file at `path` in `state`, made where it is missing. The
// file is replaced whole: a failed write leaves the folder remembered before.
tu::Result<void> rememberFolder(const std::string& state, const std::string& path);

}  // namespace window
