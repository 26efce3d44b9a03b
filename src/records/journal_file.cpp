#include "records/journal_os.h"
// The journal's locked append and read, written once over the OS backends' hooks
// (records/journal_os.h).

namespace progs::os {

tu::Result<std::string> readTail(LockedFile& f, uint64_t size, uint64_t n) {
    const uint64_t from = size > n ? size - n : 0;
    std::string data(static_cast<size_t>(size - from), '\0');
    for (size_t got = 0; got < data.size();) {
        auto r = f.readAt(from + got, data.data() + got, data.size() - got);
        if (!r) return tu::fail(r.error());
        if (*r == 0) {
            data.resize(got);
            break;
        }
        got += *r;
    }
    return data;
}

tu::Result<void> appendLocked(const std::string& path, const Append& make) {
    auto f = openLocked(path, LockMode::append);
    if (!f) return tu::fail(f.error());
    auto size = (*f)->size();
    if (!size) return tu::fail(size.error());
    const Tail tail = [&](uint64_t n) { return readTail(**f, *size, n); };
    auto text = make(*size, tail);
    if (!text) return tu::fail(text.error());
    uint64_t at = *size;
    for (size_t done = 0; done < text->size();) {
        auto n = (*f)->writeAt(at, text->data() + done, text->size() - done);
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

tu::Result<std::unique_ptr<LockedFile>> openRead(const std::string& path) {
    if (missing(path)) return std::unique_ptr<LockedFile>();
    return openLocked(path, LockMode::read);
}

}  // namespace progs::os
