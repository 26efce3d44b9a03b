// What the journal needs from the system, one backend per OS (journal_posix.cpp,
// journal_win32.cpp): a locked append that is on disk when it returns, a locked read,
// and who and where the tool runs. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace progs::os {

// Opens the file at `path`, creating it where it is missing, and waits for its lock,
// which every other appendLocked and readLocked takes too (for at most
// text::kJournalLockWait, then an error naming the file): in other processes on this
// computer and, where the file system carries locks (NFS, SMB), on other computers.
// Under the lock it hands `make` the file's last `tail` bytes (fewer when it is
// shorter; none when it is empty), appends what `make` returns at the end, and flushes
// it to disk before the lock is let go. Within one process the caller keeps two
// threads apart.
using Append = std::function<std::string(std::string_view tail)>;
tu::Result<void> appendLocked(const std::string& path, size_t tail, const Append& make);

// The whole file, read under the lock; nothing when it does not exist.
tu::Result<std::optional<std::string>> readLocked(const std::string& path);

// The login name of the user the process runs as; "" when the system names none.
std::string loginName();
// The computer's name on the network; "" when unknown.
std::string computerName();

}  // namespace progs::os
