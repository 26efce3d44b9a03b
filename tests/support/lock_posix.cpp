/*
 * Forks a child that takes a POSIX write lock on a file, because such locks belong to a process
 * and one taken in the test's own process would not block the code under test there. A pipe byte
 * tells the constructor that the lock is held. Release kills the child and lets wait collect it,
 * and the kernel drops the lock with the process.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "support/files.h"
#include "support/lock.h"

namespace testsupport {

LockHolder::LockHolder(const std::string& path, const std::string& after,
                       std::chrono::milliseconds hold) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("fork");
    if (child_ == 0) {
        using namespace std::chrono_literals;
        for (int i = 0; !after.empty() && i < 3000; ++i) {
            if (readFile(path).find(after) != std::string::npos) break;
            std::this_thread::sleep_for(5ms);
        }
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_SETLKW, &fl) != 0) ::_exit(1);
        if (after.empty()) (void)!::write(ready[1], "x", 1);
        if (hold.count() > 0) {
            std::this_thread::sleep_for(hold);
            ::_exit(0);
        }
        ::pause();
        ::_exit(0);
    }
    char x = 0;
    if (after.empty() && ::read(ready[0], &x, 1) != 1) throw std::runtime_error("no lock taken");
    ::close(ready[0]);
    ::close(ready[1]);
}

void LockHolder::release() {
    if (child_ <= 0) return;
    ::kill(child_, SIGKILL);
    wait();
}

void LockHolder::wait() {
    if (child_ <= 0) return;
    ::waitpid(child_, nullptr, 0);
    // Cleared so that a later release, such as the destructor's, sends no signal to a pid that may
    // belong to another process by then.
    child_ = -1;
}

}  // namespace testsupport
