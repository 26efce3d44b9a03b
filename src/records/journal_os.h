// What the journal needs from the system: a locked append that is on disk when it
// returns, a locked read (journal_file.cpp, written once), over the hooks each OS's
// backend supplies (journal_posix.cpp, journal_win32.cpp): a file held under its lock,
// and who and where the tool runs. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace progs::os {

// Opens the file at `path`, creating it where it is missing, and waits for its lock,
// which every other appendLocked and openRead takes too (for at most
// text::kJournalLockWait, then an error naming the file): in other processes on this
// computer and, where the file system carries locks (NFS, SMB), on other computers.
// Under the lock it hands `make` the file's size and a way to read its last bytes
// (`tail(n)`: the last n, fewer when it is shorter), appends what `make` returns at the
// end, and flushes it to disk before the lock is let go. Within one process the caller
// keeps two threads apart.
using Tail = std::function<tu::Result<std::string>(uint64_t n)>;
using Append = std::function<tu::Result<std::string>(uint64_t size, const Tail& tail)>;
tu::Result<void> appendLocked(const std::string& path, const Append& make);

class LockedFile;
// The file opened to read under its lock; nothing when it does not exist.
tu::Result<std::unique_ptr<LockedFile>> openRead(const std::string& path);

// The backends' hooks. A file open and held under a lock on the whole of it while the
// object lives; errors carry the system's message and the file's path.
class LockedFile {
  public:
    virtual ~LockedFile() = default;
    virtual tu::Result<uint64_t> size() = 0;
    // Reads up to `n` bytes at `at` into `buf`: how many, 0 at the end.
    virtual tu::Result<size_t> readAt(uint64_t at, char* buf, size_t n) = 0;
    // Writes some of the `n` bytes at `p` at `at`: how many, at least one.
    virtual tu::Result<size_t> writeAt(uint64_t at, const char* p, size_t n) = 0;
    // Cuts the file to `size` bytes, as far as the system lets it.
    virtual void truncate(uint64_t size) = 0;
    // Flushes what was written to the disk.
    virtual tu::Result<void> sync() = 0;
};

// The last `n` bytes of the file of `size` bytes (fewer when it is shorter).
tu::Result<std::string> readTail(LockedFile& f, uint64_t size, uint64_t n);

enum class LockMode { read, append };

// Opens the file at `path` (for append, creating it where it is missing; never through
// a link, which is refused with text::linkRefused) and takes its lock, shared to read
// and exclusive to append, waiting for at most text::kJournalLockWait. It never waits to
// open: what is not a regular file (a FIFO, a device, a folder) is refused with
// text::notARegularFile.
tu::Result<std::unique_ptr<LockedFile>> openLocked(const std::string& path, LockMode mode);

// Whether nothing exists at `path`, itself (not what a link there points to).
bool missing(const std::string& path);

// The login name of the user the process runs as; "" when the system names none.
std::string loginName();
}  // namespace progs::os
