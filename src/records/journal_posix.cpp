#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "base/syserr.h"
#include "records/journal.h"
#include "records/journal_os.h"
#include "records/texts.h"

namespace progs::os {

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    return "a device";
}

// A descriptor that holds a lock on its whole file (fcntl's record locks, which NFS
// carries) for as long as it is open.
class Locked : public LockedFile {
  public:
    ~Locked() override {
        if (fd_ >= 0) ::close(fd_);  // closing it lets the lock go
    }
    tu::Result<void> open(const std::string& path, int flags, short type) {
        path_ = path;
        // Never through a link: the lines would go wherever it points.
        // Never waiting to open (a FIFO waits for a writer): what is not a regular file
        // is refused once it is open.
        fd_ = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd_ < 0 && errno == ELOOP) return tu::fail(text::linkRefused(path));
        if (fd_ < 0) return tu::fail(tu::lastFileError("open", path));
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return tu::fail(tu::lastFileError("open", path));
        if (!S_ISREG(st.st_mode)) return tu::fail(tu::notARegularFile(path, kindOf(st.st_mode)));
        if (::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0)
            return tu::fail(tu::lastFileError("open", path));
        struct flock fl {};
        fl.l_type = type;
        fl.l_whence = SEEK_SET;
        // Another program may hold it for ever (a hung backup on a shared folder): the
        // wait is bounded.
        const auto until = std::chrono::steady_clock::now() + text::kJournalLockWait;
        while (::fcntl(fd_, F_SETLK, &fl) != 0) {
            if (errno != EINTR && errno != EACCES && errno != EAGAIN)
                return tu::fail(tu::lastFileError("lock", path));
            if (std::chrono::steady_clock::now() >= until)
                return tu::fail(
                    tu::Error{.text = text::journalLocked(path), .kind = tu::Error::Kind::locked});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    tu::Result<uint64_t> size() override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return tu::fail(tu::lastFileError("read", path_));
        return static_cast<uint64_t>(st.st_size);
    }
    tu::Result<size_t> readAt(uint64_t at, char* buf, size_t n) override {
        for (;;) {
            ssize_t r = ::pread(fd_, buf, n, static_cast<off_t>(at));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return tu::fail(tu::lastFileError("read", path_));
            return static_cast<size_t>(r);
        }
    }
    tu::Result<size_t> writeAt(uint64_t at, const char* p, size_t n) override {
        for (;;) {
            ssize_t r = ::pwrite(fd_, p, n, static_cast<off_t>(at));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return tu::fail(tu::lastFileError("write", path_));
            return static_cast<size_t>(r);
        }
    }
    void truncate(uint64_t size) override {
        int cut = ::ftruncate(fd_, static_cast<off_t>(size));
        (void)cut;
    }
    tu::Result<void> sync() override {
        if (::fsync(fd_) != 0) return tu::fail(tu::lastFileError("sync", path_));
        return {};
    }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

tu::Result<std::unique_ptr<LockedFile>> openLocked(const std::string& path, LockMode mode) {
    auto f = std::make_unique<Locked>();
    const bool append = mode == LockMode::append;
    if (auto r = f->open(path, append ? O_RDWR | O_CREAT : O_RDONLY, append ? F_WRLCK : F_RDLCK);
        !r)
        return tu::fail(r.error());
    return std::unique_ptr<LockedFile>(std::move(f));
}

bool missing(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string loginName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr)
        return pw->pw_name;
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}

}  // namespace progs::os
