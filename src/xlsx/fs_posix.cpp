#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/syserr.h"
#include "xlsx/fs.h"
#include "xlsx/fs_os.h"

namespace xlsx {

unsigned long processId() {
    return static_cast<unsigned long>(::getpid());
}

namespace {

// Owns a descriptor, -1 for none. Code that closes it by hand must set it back to -1, or the
// destructor would close a number that may by then belong to another file.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

tu::Result<std::string> readFile(const std::string& path) {
    Fd f;
    // Without waiting to open (a FIFO waits for a writer), and only a regular file: a
    // FIFO, a device or a socket could keep the reader waiting, or give bytes without end.
    f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f.fd < 0) return tu::fail(tu::lastFileError("open", path));
    struct stat st {};
    if (::fstat(f.fd, &st) != 0) return tu::fail(tu::lastFileError("stat", path));
    if (S_ISDIR(st.st_mode)) return tu::fail(tu::fileError(EISDIR, "read", path));
    if (!S_ISREG(st.st_mode)) {
        return tu::fail(tu::notARegularFile(path, S_ISFIFO(st.st_mode)   ? "a FIFO"
                                                  : S_ISSOCK(st.st_mode) ? "a socket"
                                                                         : "a device"));
    }
    if (st.st_size > static_cast<off_t>(kMaxFileSize)) {
        return tu::fail(tu::fileError(EFBIG, "read", path));
    }
    // Read straight into the result, its pages made present at once; a file that grew
    // since fstat goes on in pieces.
    std::string data;
    int err = 0;
    data.resize_and_overwrite(static_cast<size_t>(st.st_size), [&](char* p, size_t n) {
        prefault(p, n);
        size_t got = 0;
        while (got < n) {
            ssize_t r = ::read(f.fd, p + got, n - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                err = r < 0 ? errno : 0;
                break;
            }
            got += static_cast<size_t>(r);
        }
        return got;
    });
    if (err != 0) return tu::fail(tu::fileError(err, "read", path));
    char buf[64 * 1024];
    bool more = data.size() == static_cast<size_t>(st.st_size);
    while (more) {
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

namespace {

// Where a save at `path` writes: what a symbolic link points to, not the link itself.
struct Target {
    std::string path;
    bool exists = false;
    struct stat st {};
};

// Refuses a target we could not have opened for writing, as a plain open would.
tu::Result<Target> saveTarget(const std::string& path) {
    Target t;
    t.path = path;
    t.exists = ::stat(path.c_str(), &t.st) == 0;
    if (t.exists) {
        if (S_ISDIR(t.st.st_mode)) return tu::fail(tu::fileError(EISDIR, "open", path));
        // rename needs write permission on the directory only, so without this check a read-only
        // file would be replaced.
        if (::access(path.c_str(), W_OK) != 0) return tu::fail(tu::lastFileError("open", path));
        // Without the resolved path, rename would put a regular file in place of the link.
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            t.path = real;
            std::free(real);
        }
    }
    return t;
}

// A new temporary file beside the target, open for writing; its name in `tmp`.
tu::Result<void> openTemp(const std::string& path, const Target& t, std::string& tmp, Fd& f) {
    return createTemp(path, [&](const std::string& suffix) {
        tmp = t.path + suffix;
        f.fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (f.fd >= 0) return TempOpen::made;
        return errno == EEXIST ? TempOpen::taken : TempOpen::failed;
    });
}

}  // namespace

tu::Result<void> checkReplace(const std::string& path) {
    auto t = saveTarget(path);
    if (!t) return tu::fail(t.error());
    std::string tmp;
    Fd f;
    if (auto r = openTemp(path, *t, tmp, f); !r) return r;
    ::close(f.fd);
    f.fd = -1;
    ::unlink(tmp.c_str());
    return {};
}

tu::Result<void> replaceFile(const std::string& path, std::string_view data) {
    auto t = saveTarget(path);
    if (!t) return tu::fail(t.error());
    const bool exists = t->exists;
    const struct stat& st = t->st;
    const std::string& target = t->path;
    std::string tmp;
    Fd f;
    if (auto r = openTemp(path, *t, tmp, f); !r) return r;
    auto failWith = [&](const char* op) {
        // Taken first, since close and unlink may overwrite errno.
        tu::Error e = tu::lastFileError(op, path);
        ::close(f.fd);
        f.fd = -1;
        ::unlink(tmp.c_str());
        return tu::fail(e);
    };
    // rename brings the temporary file's own mode along, so an existing target's permission bits
    // are copied to it; a failure here does not stop the save.
    if (exists) (void)::fchmod(f.fd, st.st_mode & 07777);
    for (size_t done = 0; done < data.size();) {
        ssize_t n = ::write(f.fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failWith("write");
        }
        done += static_cast<size_t>(n);
    }
    // Must come before the rename, or a crash could leave the name on content that never reached
    // the disk.
    if (::fsync(f.fd) != 0) return failWith("write");
    // close can still report a failed write, so it is checked before the old file is given up.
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

void prefault(void* p, size_t n) {
    uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // madvise wants a page-aligned start: with 4096-byte pages, p = 0x5010 and n = 0x2000 give
    // from = 0x5000 and a length of 0x2010.
    uintptr_t from = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
    uintptr_t to = reinterpret_cast<uintptr_t>(p) + n;
    // Fails harmlessly on kernels before 5.14, which do not know the advice.
    if (n > 0) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

}  // namespace xlsx
