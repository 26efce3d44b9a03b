#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "base/syserr.h"
#include "xlsx/fs.h"

namespace xlsx {

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

tu::Result<std::string> readFile(const std::string& path) {
    Fd f;
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (f.fd < 0) return tu::fail(tu::lastFileError("open", path));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return tu::fail(tu::lastFileError("stat", path));
    if (S_ISDIR(st.st_mode)) return tu::fail(tu::fileError(EISDIR, "read", path));
    if (st.st_size > static_cast<off_t>(kMaxFileSize)) {
        return tu::fail(tu::fileError(EFBIG, "read", path));
    }
    std::string data;
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[64 * 1024];
    while (true) {
        ssize_t n = ::read(f.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return tu::fail(tu::lastFileError("read", path));
        }
        if (n == 0) break;
        if (data.size() + static_cast<size_t>(n) > kMaxFileSize) {
            return tu::fail(tu::fileError(EFBIG, "read", path));
        }
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

tu::Result<void> replaceFile(const std::string& path, std::string_view data) {
    // Replace what a symbolic link points to, not the link itself; and refuse a file
    // we could not have opened for writing, as a plain open would.
    std::string target = path;
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists) {
        if (S_ISDIR(st.st_mode)) return tu::fail(tu::fileError(EISDIR, "open", path));
        if (::access(path.c_str(), W_OK) != 0) return tu::fail(tu::lastFileError("open", path));
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }

    static std::atomic<unsigned> counter{0};
    std::string tmp;
    Fd f;
    for (int attempt = 0; f.fd < 0; ++attempt) {
        tmp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f.fd < 0 && (errno != EEXIST || attempt > 100)) {
            return tu::fail(tu::lastFileError("open", path));
        }
    }
    auto failWith = [&](const char* op) {
        tu::Error e = tu::lastFileError(op, path);
        ::close(f.fd);
        f.fd = -1;
        ::unlink(tmp.c_str());
        return tu::fail(e);
    };
    if (exists) (void)::fchmod(f.fd, st.st_mode & 07777);
    for (size_t done = 0; done < data.size();) {
        ssize_t n = ::write(f.fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWith("write");
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(f.fd) != 0) return failWith("write");
    if (::close(f.fd) != 0) {
        f.fd = -1;
        tu::Error e = tu::lastFileError("write", path);
        ::unlink(tmp.c_str());
        return tu::fail(e);
    }
    f.fd = -1;
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        tu::Error e = tu::lastFileError("rename", path);
        ::unlink(tmp.c_str());
        return tu::fail(e);
    }
    return {};
}

}  // namespace xlsx
