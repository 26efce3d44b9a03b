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
#include "progs/journal_os.h"
#include "progs/texts.h"

namespace progs::os {

namespace {

// A descriptor that holds a lock on its whole file (fcntl's record locks, which NFS
// carries) for as long as it is open.
class Locked {
  public:
    ~Locked() {
        if (fd_ >= 0) ::close(fd_);  // closing it lets the lock go
    }
    tu::Result<void> open(const std::string& path, int flags, short type) {
        path_ = path;
        // Never through a link: the lines would go wherever it points.
        fd_ = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0 && errno == ELOOP) return tu::fail(text::linkRefused(path));
        if (fd_ < 0) return tu::fail(tu::lastFileError("open", path));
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
                return tu::fail(text::journalLocked(path));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }
    int fd() const { return fd_; }

    tu::Result<std::string> readFrom(off_t at) {
        std::string data;
        char buf[65536];
        for (;;) {
            ssize_t n = ::pread(fd_, buf, sizeof buf, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return tu::fail(tu::lastFileError("read", path_));
            if (n == 0) return data;
            data.append(buf, static_cast<size_t>(n));
            at += n;
        }
    }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

tu::Result<void> appendLocked(const std::string& path, size_t tail, const Append& make) {
    Locked f;
    if (auto r = f.open(path, O_RDWR | O_CREAT, F_WRLCK); !r) return r;
    struct stat st {};
    if (::fstat(f.fd(), &st) != 0) return tu::fail(tu::lastFileError("read", path));
    const off_t from =
        st.st_size > static_cast<off_t>(tail) ? st.st_size - static_cast<off_t>(tail) : 0;
    auto last = f.readFrom(from);
    if (!last) return tu::fail(last.error());
    const std::string text = make(*last);
    off_t at = st.st_size;
    for (size_t done = 0; done < text.size();) {
        ssize_t n = ::pwrite(f.fd(), text.data() + done, text.size() - done, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            tu::Error e = tu::lastFileError("write", path);
            // What went out of a line cut short is taken back, so that the next line
            // does not start inside it.
            int cut = ::ftruncate(f.fd(), st.st_size);
            (void)cut;  // a cut that fails leaves the line, which the chain's check names
            return tu::fail(e);
        }
        done += static_cast<size_t>(n);
        at += n;
    }
    if (::fsync(f.fd()) != 0) return tu::fail(tu::lastFileError("sync", path));
    return {};
}

tu::Result<std::optional<std::string>> readLocked(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
    Locked f;
    if (auto r = f.open(path, O_RDONLY, F_RDLCK); !r) return tu::fail(r.error());
    auto data = f.readFrom(0);
    if (!data) return tu::fail(data.error());
    return std::optional<std::string>(std::move(*data));
}

std::string loginName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr)
        return pw->pw_name;
    const char* user = std::getenv("USER");
    return user != nullptr ? user : "";
}

std::string computerName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

}  // namespace progs::os
