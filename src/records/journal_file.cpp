#include "records/journal_os.h"
// The journal's locked append and read, written once over the OS backends' hooks
// (records/journal_os.h).

namespace progs::os {

namespace {

tu::Result<std::string> readFrom(LockedFile& f, uint64_t at) {
    std::string data;
    char buf[65536];
    for (;;) {
        auto n = f.readAt(at, buf, sizeof buf);
        if (!n) return tu::fail(n.error());
        if (*n == 0) return data;
        data.append(buf, *n);
        at += *n;
    }
}

}  // namespace

tu::Result<void> appendLocked(const std::string& path, size_t tail, const Append& make) {
    auto f = openLocked(path, LockMode::append);
    if (!f) return tu::fail(f.error());
    auto size = (*f)->size();
    if (!size) return tu::fail(size.error());
    const uint64_t from = *size > tail ? *size - tail : 0;
    auto last = readFrom(**f, from);
    if (!last) return tu::fail(last.error());
    const std::string text = make(*last);
    uint64_t at = *size;
    for (size_t done = 0; done < text.size();) {
        auto n = (*f)->writeAt(at, text.data() + done, text.size() - done);
        if (!n) {
            // What went out of a line cut short is taken back, so that the next line
            // does not start inside it; a cut that fails leaves the line, which the
            // chain's check names.
            (*f)->truncate(*size);
            return tu::fail(n.error());
        }
        done += *n;
        at += *n;
    }
    return (*f)->sync();
}

tu::Result<std::optional<std::string>> readLocked(const std::string& path) {
    if (missing(path)) return std::nullopt;
    auto f = openLocked(path, LockMode::read);
    if (!f) return tu::fail(f.error());
    auto data = readFrom(**f, 0);
    if (!data) return tu::fail(data.error());
    return std::optional<std::string>(std::move(*data));
}

}  // namespace progs::os
