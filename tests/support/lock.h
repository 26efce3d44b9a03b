// Another process that holds a write lock on a file, as a spreadsheet program holds the
// journal it has open: for the journal's lock and its wait (POSIX).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace testsupport {

class LockHolder {
  public:
    // Takes the lock on `path` in a child process (made where missing) and returns once it
    // holds it. `after`: where given, the child first waits until the file holds that
    // text (up to 15 s) and the constructor returns at once. `hold`: how long the child
    // holds the lock before it lets go and ends; zero: until release().
    explicit LockHolder(const std::string& path, const std::string& after = {},
                        std::chrono::milliseconds hold = {});
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Ends the child, with its lock, and waits for it.
    void release();
    // Waits until the child has let go of the lock by itself and ended.
    void wait();

  private:
    pid_t child_ = -1;
};

}  // namespace testsupport
