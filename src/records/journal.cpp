

#include "records/journal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>

#include "base/sha256.h"
#include "records/history.h"
#include "records/history_os.h"
#include "records/journal_os.h"
#include "records/texts.h"

namespace progs {

using tu::Result;

namespace {

constexpr std::string_view kEol = "\r\n";
constexpr size_t kHashChars = 64;
// How much of the journal's end is read first to find its last whole line; twice as
// much each time after, until a piece holds one.
constexpr size_t kTail = 64 * 1024;

std::string headerLine() {
    std::string h;
    for (const char* c : kJournalColumns) {
        h += c;
        h += ',';
    }
    h += kJournalChainColumn;
    return h;
}

// What separates a field's lines in the journal, which keeps each entry on one line of
// the file.
constexpr std::string_view kLineBreak = " / ";

// Whether a cell that starts with `ch` is a formula, or its sign, to a spreadsheet.
bool startsFormula(char ch) {
    return ch == '=' || ch == '+' || ch == '-' || ch == '@' || ch == '\t' || ch == '\r';
}

// Whether the text is in the guarded form: an apostrophe before what starts a formula
// or before another apostrophe.
bool guarded(std::string_view f) {
    return f.size() >= 2 && f[0] == '\'' && (startsFormula(f[1]) || f[1] == '\'');
}

// A field's text as the journal holds it: each line break (CR LF, CR or LF) as
// kLineBreak; then, where a spreadsheet would take it for a formula, or where it would
// read as that form, an apostrophe before it (OWASP's form for CSV cells). The reader
// takes the one apostrophe off again (cellValue).
std::string cellText(std::string_view v) {
    std::string t;
    t.reserve(v.size() + 1);
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\r' || v[i] == '\n') {
            t += kLineBreak;
            if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
        } else {
            t += v[i];
        }
    }
    if (!t.empty() && (startsFormula(t[0]) || guarded(t))) t.insert(t.begin(), '\'');
    return t;
}

// The value of a cell as read: cellText's apostrophe taken off. A journal written
// before it guarded its cells holds a value that starts with an apostrophe as it is:
// only one whose next character starts a formula or is an apostrophe reads otherwise.
std::string cellValue(std::string f) {
    if (guarded(f)) f.erase(0, 1);
    return f;
}

// A field as RFC 4180 writes it: between double quotes, doubled inside, where it holds
// a comma, a quote or spaces at its ends (it holds no line break).
std::string csvField(std::string_view f) {
    const bool quote = f.find_first_of(",\"") != std::string_view::npos ||
                       (!f.empty() && (f.front() == ' ' || f.back() == ' '));
    if (!quote) return std::string(f);
    std::string q = "\"";
    for (char ch : f) {
        q += ch;
        if (ch == '"') q += '"';
    }
    return q + "\"";
}

// The fields whose text comes from outside the tool and is kept to a length of its
// own: a failure's text holds what the device answered, a reason what anyone typed.
// Every other field is journaled whole: the values stored, the names the tool gave.
struct Capped {
    std::string JournalEntry::*field;
    size_t chars;
};
constexpr Capped kCapped[] = {{&JournalEntry::error, 4000}, {&JournalEntry::reason, 2000}};

// The text cut after its first `chars` characters (UTF-8), the cut saying how long it
// was; as it is where it is not longer.
std::string capped(std::string_view v, size_t chars) {
    size_t total = 0, end = v.size();
    for (size_t at = 0; at < v.size(); ++at) {
        if ((static_cast<unsigned char>(v[at]) & 0xC0) == 0x80) continue;
        if (total++ == chars) end = at;
    }
    if (end == v.size()) return std::string(v);
    return std::string(v.substr(0, end)) + text::cutText(total);
}

// A line's content: its fields before the chain, each followed by a comma.
std::string content(const JournalEntry& given) {
    const JournalEntry e = asJournaled(given);
    std::string c;
    for (auto m : kJournalFields) {
        c += csvField(cellText(e.*m));
        c += ',';
    }
    return c;
}

std::string chain(std::string_view previous, std::string_view content) {
    tu::Sha256 s;
    s.add(previous);
    s.add(content);
    return tu::hexDigest(s.finish());
}

bool isHash(std::string_view s) {
    return s.size() == kHashChars &&
           s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The fields of a line as RFC 4180 reads them; false, and why, when a quote is not
// closed or stands inside a field, or a line break stands outside quotes (a journal
// written before its fields were kept to one line may hold one inside them).
bool fieldsOf(std::string_view t, std::vector<std::string>& fields, std::string& why) {
    fields.clear();
    std::string f;
    size_t i = 0;
    for (;;) {
        if (i < t.size() && t[i] == '"') {
            for (++i;; ++i) {
                if (i == t.size()) {
                    why = text::kNotClosed;
                    return false;
                }
                if (t[i] == '"') {
                    if (i + 1 < t.size() && t[i + 1] == '"') {
                        ++i;
                    } else {
                        break;
                    }
                }
                f += t[i];
            }
            ++i;
            if (i < t.size() && t[i] != ',') {
                why = text::kAfterClosingQuote;
                return false;
            }
        } else {
            const size_t end = std::min(t.find(',', i), t.size());
            const std::string_view plain = t.substr(i, end - i);
            if (plain.find('"') != std::string_view::npos) {
                why = text::kQuoteInside;
                return false;
            }
            if (plain.find_first_of("\r\n") != std::string_view::npos) {
                why = text::kBreakOutsideQuotes;
                return false;
            }
            f = plain;
            i = end;
        }
        fields.push_back(std::move(f));
        f.clear();
        if (i == t.size()) return true;
        ++i;  // the comma
    }
}

// The chain a whole journal line ends with: its last field, unquoted, after a comma;
// nothing for another line.
std::optional<std::string_view> chainOf(std::string_view raw) {
    if (raw.size() < kHashChars + 1 || raw[raw.size() - kHashChars - 1] != ',') return std::nullopt;
    std::string_view hash = raw.substr(raw.size() - kHashChars);
    if (!isHash(hash)) return std::nullopt;
    return hash;
}

// One line of the journal as read: its text without its line end, the file's line it
// starts on (from 1) and its first byte, and its fields where it is a whole journal line
// (the header's number of them, the last a chain); otherwise why it is not. The header
// has neither.
struct Record {
    std::string_view raw;
    size_t line = 0;
    uint64_t at = 0;
    std::vector<std::string> fields;
    std::string why;
    bool whole() const { return !fields.empty(); }
};

std::string notWhole(const Record& r) {
    return text::notAWholeLine(r.why);
}

// Where the line that starts at `at` ends (at its CR LF, LF or CR, or the text's end),
// and where the next line starts.
size_t lineEnd(std::string_view t, size_t at, size_t& next) {
    const size_t end = std::min(t.find_first_of("\r\n", at), t.size());
    next = end;
    if (end < t.size()) next += t.compare(end, 2, "\r\n") == 0 ? 2 : 1;
    return end;
}

// How many lines of the file one journal line may span: the tool wrote a failure's
// text with its line breaks before it kept every field to one line.
constexpr size_t kMaxSpan = 8;

// The line's fields when it is a whole journal line; else none, and why.
enum class Read { whole, open, broken };
Read readLine(std::string_view raw, std::vector<std::string>& fields, std::string& why) {
    if (!fieldsOf(raw, fields, why)) {
        fields.clear();
        return why == text::kNotClosed ? Read::open : Read::broken;
    }
    if (fields.size() != kJournalColumns.size() + 1 || !chainOf(raw)) {
        why = text::fieldsAndChain(fields.size(), chainOf(raw).has_value());
        fields.clear();
        return Read::broken;
    }
    return Read::whole;
}

// Where the journal's bytes come from: reads up to `n` bytes at `at` into `buf`, how
// many, 0 at the end.
using ReadAt = std::function<Result<size_t>(uint64_t at, char* buf, size_t n)>;

ReadAt textSource(std::string_view t) {
    return [t](uint64_t at, char* buf, size_t n) -> Result<size_t> {
        if (at >= t.size()) return size_t{0};
        const size_t k = std::min<size_t>(n, t.size() - at);
        std::memcpy(buf, t.data() + at, k);
        return k;
    };
}

ReadAt fileSource(os::LockedFile& f) {
    return [&f](uint64_t at, char* buf, size_t n) { return f.readAt(at, buf, n); };
}

// The journal's lines one at a time, the header first where `header`, holding no more
// of the text than the lines one of them spans. Each line of the file is read on its
// own, so that a cut or stray line is one broken line; only where a quoted field is
// still open at a line's end, and the lines up to where it closes make one whole
// journal line while none of them is one on its own, are they read as one.
class Records {
  public:
    Records(ReadAt read, bool header) : read_(std::move(read)), header_(header) {}

    // The next line, its text valid until the next call; nothing at the end.
    Result<std::optional<Record>> next() {
        if (at_ > 0 && at_ * 2 >= buf_.size()) {
            buf_.erase(0, at_);
            for (auto& e : ends_) e.end -= at_, e.next -= at_;
            scan_ -= at_;
            base_ += at_;
            at_ = 0;
        }
        if (auto w = want(1); !w) return tu::fail(w.error());
        if (ends_.empty()) return std::optional<Record>();
        const size_t start = at_;
        size_t used = 1;
        Record r{{}, line_, base_ + start, {}, {}};
        const bool isHeader = header_ && line_ == 1;
        if (!isHeader && readLine(view(start, ends_[0].end), r.fields, r.why) == Read::open) {
            std::vector<std::string> fields;
            std::string why;
            for (size_t span = 1; span < kMaxSpan; ++span) {
                if (auto w = want(span + 1); !w) return tu::fail(w.error());
                if (ends_.size() <= span) break;
                const size_t end = ends_[span].end;
                if (readLine(view(ends_[span - 1].next, end), fields, why) == Read::whole) break;
                const Read joined = readLine(view(start, end), fields, why);
                if (joined == Read::whole) {
                    r.fields = std::move(fields);
                    r.why.clear();
                    used = span + 1;
                }
                if (joined != Read::open) break;
            }
        }
        r.raw = view(start, ends_[used - 1].end);
        at_ = ends_[used - 1].next;
        ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(used));
        line_ += used;
        return std::optional<Record>(std::move(r));
    }

  private:
    // A line found in buf_: where it ends and where the next one starts.
    struct End {
        size_t end, next;
    };
    std::string_view view(size_t from, size_t to) const {
        return std::string_view(buf_).substr(from, to - from);
    }
    // Reads on until `lines` lines from at_ are found, or the text ends.
    Result<void> want(size_t lines) {
        while (ends_.size() < lines) {
            const size_t p = buf_.find_first_of("\r\n", scan_);
            if (p != std::string::npos && (buf_[p] == '\n' || p + 1 < buf_.size() || eof_)) {
                const size_t next =
                    p + 1 + (buf_[p] == '\r' && p + 1 < buf_.size() && buf_[p + 1] == '\n');
                ends_.push_back({p, next});
                scan_ = next;
                continue;
            }
            if (eof_) {
                // The last line, without a line end.
                if ((ends_.empty() ? at_ : ends_.back().next) < buf_.size()) {
                    ends_.push_back({buf_.size(), buf_.size()});
                    scan_ = buf_.size();
                    continue;
                }
                break;
            }
            // A CR at the end of what is read may be the first half of a CR LF.
            scan_ = p != std::string::npos ? p : buf_.size();
            constexpr size_t kChunk = 64 * 1024;
            const size_t had = buf_.size();
            buf_.resize(had + kChunk);
            auto n = read_(pos_, buf_.data() + had, kChunk);
            buf_.resize(had + (n ? *n : 0));
            if (!n) return tu::fail(n.error());
            if (*n == 0) eof_ = true;
            pos_ += *n;
        }
        return {};
    }

    ReadAt read_;
    bool header_;
    std::string buf_;
    size_t at_ = 0;      // where the next line starts in buf_
    size_t scan_ = 0;    // where the search for line ends goes on
    uint64_t base_ = 0;  // the text's byte at buf_[0]
    uint64_t pos_ = 0;   // the next byte to read
    bool eof_ = false;
    std::vector<End> ends_;  // the lines found from at_
    size_t line_ = 1;
};

// Each line of the text to `each`; stops at what cannot be read.
Result<void> eachRecord(ReadAt read, bool header, const std::function<void(const Record&)>& each) {
    Records all(std::move(read), header);
    for (;;) {
        auto r = all.next();
        if (!r) return tu::fail(r.error());
        if (!*r) return {};
        each(**r);
    }
}

// The chain from the header to each line, a line at a time: the lines that hold, and
// each broken one. A line that is not whole is passed over, the next one chained to the
// line before it; a line whose chain does not match is named, and the next one chained
// to it, so that a line edited names that line alone. A head is found only at a line
// whose own chain holds.
class Chainer {
  public:
    explicit Chainer(std::string_view head) : head_(head) {}
    void see(const Record& r) {
        if (r.line == 1) {
            if (r.raw != header_) c_.broken.push_back({r.line, text::kNotTheHeader});
            return;
        }
        if (!r.whole()) {
            c_.broken.push_back({r.line, notWhole(r)});
            return;
        }
        const std::string_view hash = *chainOf(r.raw);
        if (progs::chain(previous_, r.raw.substr(0, r.raw.size() - kHashChars)) != hash) {
            c_.broken.push_back({r.line, text::kChainBroken});
        } else {
            ++c_.lines;
            c_.lastHeld = r.line;
            if (!head_.empty() && hash == head_) c_.headLine = r.line;
        }
        previous_ = std::string(hash);
    }
    const JournalChain& verdict() const { return c_; }

  private:
    std::string header_ = headerLine();
    std::string previous_ = tu::sha256Hex(header_);
    std::string_view head_;
    JournalChain c_;
};

// What the end of a journal says: the line end its lines have, whether its last line is
// ended, and its last whole line's chain and where that line starts.
struct FileEnd {
    std::string_view eol = kEol;
    bool ended = true;
    std::optional<std::string> chain;
    uint64_t at = 0;
};

// Read from the end in pieces that double until one holds a whole line, so that a
// line of any length, or a damaged end of any length, is passed over whole.
Result<FileEnd> fileEnd(uint64_t size, const os::Tail& tail) {
    FileEnd f;
    if (size == 0) return f;
    for (uint64_t n = kTail;; n *= 2) {
        auto t = tail(n);
        if (!t) return tu::fail(t.error());
        const std::string_view piece = *t;
        const bool whole = piece.size() >= size;
        const size_t last = piece.find_last_of("\r\n");
        if (last != std::string_view::npos) {
            f.eol = piece[last] == '\r'                   ? "\r"
                    : last > 0 && piece[last - 1] == '\r' ? "\r\n"
                                                          : "\n";
        }
        f.ended = last != std::string_view::npos && last + 1 == piece.size();
        // The first line of a piece that is not the whole file may be cut by it.
        size_t from = 0;
        if (!whole) lineEnd(piece, 0, from);
        const uint64_t base = size - piece.size() + from;
        auto read = eachRecord(textSource(piece.substr(from)), whole, [&](const Record& r) {
            if (!r.whole()) return;
            f.chain = std::string(*chainOf(r.raw));
            f.at = base + r.at;
        });
        if (!read) return tu::fail(read.error());
        if (f.chain || whole) return f;
    }
}

std::string appendix(uint64_t size, const FileEnd& end, const std::vector<JournalEntry>& entries) {
    std::string text;
    std::string previous = end.chain.value_or(tu::sha256Hex(headerLine()));
    if (size == 0) {
        text = headerLine();
        text += end.eol;
    } else if (!end.ended) {
        text += end.eol;
    }
    for (const auto& e : entries) {
        const std::string c = content(e);
        previous = chain(previous, c);
        text += c;
        text += previous;
        text += end.eol;
    }
    return text;
}

// How many lines end before byte `at` (CR LF, LF and CR alike).
Result<size_t> lineEndsBefore(const ReadAt& read, uint64_t at) {
    size_t ends = 0;
    char buf[64 * 1024];
    bool cr = false;  // the byte before was a CR
    for (uint64_t pos = 0; pos < at;) {
        auto n = read(pos, buf, static_cast<size_t>(std::min<uint64_t>(sizeof buf, at - pos)));
        if (!n) return tu::fail(n.error());
        if (*n == 0) break;
        for (size_t i = 0; i < *n; ++i) {
            if (buf[i] == '\n') {
                ends += !cr;
            } else if (buf[i] == '\r') {
                ++ends;
            }
            cr = buf[i] == '\r';
        }
        pos += *n;
    }
    return ends;
}

Result<JournalHead> headOf(uint64_t size, const os::Tail& tail, const ReadAt& read) {
    auto end = fileEnd(size, tail);
    if (!end) return tu::fail(end.error());
    JournalHead h;
    if (!end->chain) return h;
    auto before = lineEndsBefore(read, end->at);
    if (!before) return tu::fail(before.error());
    h.lines = *before;
    h.digest = *end->chain;
    return h;
}

JournalLine lineOf(const Record& r) {
    JournalLine l{r.line, {}};
    for (size_t f = 0; f < kJournalColumns.size(); ++f)
        l.entry.*kJournalFields[f] = cellValue(r.fields[f]);
    return l;
}

Result<void> eachLine(ReadAt read, const EachJournalLine& each, const EachJournalBreak& unread) {
    return eachRecord(std::move(read), true, [&](const Record& r) {
        if (r.line == 1) return;
        if (!r.whole()) {
            if (unread) unread({r.line, notWhole(r)});
            return;
        }
        each(lineOf(r));
    });
}

std::mutex& appendMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

JournalEntry asJournaled(JournalEntry e) {
    for (const Capped& k : kCapped) e.*k.field = capped(e.*k.field, k.chars);
    return e;
}

std::string journalPath(const std::string& history) {
    return os::inFolder(history, kJournalName);
}

std::string utcNow() {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day ymd{day};
    const hh_mm_ss hms{now - day};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buf;
}

std::string journalAppendix(std::string_view text, const std::vector<JournalEntry>& entries) {
    const os::Tail tail = [text](uint64_t n) -> Result<std::string> {
        return std::string(text.substr(text.size() > n ? text.size() - n : 0));
    };
    return appendix(text.size(), *fileEnd(text.size(), tail), entries);
}

Result<void> appendJournal(const std::string& path, const std::vector<JournalEntry>& entries) {
    if (entries.empty()) return {};
    std::lock_guard lock(appendMutex());
    return os::appendLocked(path, [&](uint64_t size, const os::Tail& tail) -> Result<std::string> {
        auto end = fileEnd(size, tail);
        if (!end) return tu::fail(end.error());
        return appendix(size, *end, entries);
    });
}

std::vector<JournalLine> journalLines(std::string_view text, std::vector<JournalBreak>* unread) {
    std::vector<JournalLine> lines;
    auto read = eachLine(
        textSource(text), [&](JournalLine&& l) { lines.push_back(std::move(l)); },
        [&](JournalBreak&& b) {
            if (unread) unread->push_back(std::move(b));
        });
    (void)read;  // a text in memory always reads
    return lines;
}

JournalChain journalChain(std::string_view text, std::string_view head) {
    Chainer c(head);
    auto read = eachRecord(textSource(text), true, [&](const Record& r) { c.see(r); });
    (void)read;  // a text in memory always reads
    return c.verdict();
}

JournalHead journalHeadOf(std::string_view text) {
    const os::Tail tail = [text](uint64_t n) -> Result<std::string> {
        return std::string(text.substr(text.size() > n ? text.size() - n : 0));
    };
    return *headOf(text.size(), tail, textSource(text));
}

Result<void> readJournal(const std::string& path, const EachJournalLine& each,
                         const EachJournalBreak& unread) {
    auto f = os::openRead(path);
    if (!f) return tu::fail(f.error());
    if (!*f) return {};
    return eachLine(fileSource(**f), each, unread);
}

Result<std::vector<JournalLine>> readJournal(const std::string& path,
                                             std::vector<JournalBreak>* unread) {
    std::vector<JournalLine> lines;
    auto read = readJournal(
        path, [&](JournalLine&& l) { lines.push_back(std::move(l)); },
        [&](JournalBreak&& b) {
            if (unread) unread->push_back(std::move(b));
        });
    if (!read) return tu::fail(read.error());
    return lines;
}

Result<JournalChain> verifyJournal(const std::string& path, std::string_view head) {
    auto f = os::openRead(path);
    if (!f) return tu::fail(f.error());
    Chainer c(head);
    if (!*f) return c.verdict();
    auto read = eachRecord(fileSource(**f), true, [&](const Record& r) { c.see(r); });
    if (!read) return tu::fail(read.error());
    return c.verdict();
}

Result<JournalHead> journalHead(const std::string& path) {
    auto f = os::openRead(path);
    if (!f) return tu::fail(f.error());
    if (!*f) return JournalHead{};
    os::LockedFile& file = **f;
    auto size = file.size();
    if (!size) return tu::fail(size.error());
    const os::Tail tail = [&](uint64_t n) { return os::readTail(file, *size, n); };
    return headOf(*size, tail, fileSource(file));
}

JournalEntry newEntry() {
    JournalEntry e;
    e.time = utcNow();
    e.user = os::loginName();
    e.computer = os::computerName();
    return e;
}

void UnendedUploads::see(const JournalLine& l) {
    const JournalEntry& e = l.entry;
    const size_t index = seen_++;
    std::array<std::string, 5> key{e.action, e.user, e.computer, e.port, e.workbook};
    auto at = open_.find(key);
    if (at != open_.end()) {
        // The next line of the same upload: its end, or another begun line.
        if (e.outcome == kBegunOutcome) unended_.insert(at->second);
        open_.erase(at);
    }
    if (e.outcome == kBegunOutcome) open_.emplace(std::move(key), index);
}

std::set<size_t> UnendedUploads::lines() const {
    std::set<size_t> all = unended_;
    for (const auto& [key, index] : open_) all.insert(index);
    return all;
}

void markInterrupted(JournalEntry& e) {
    e.outcome = kInterruptedOutcome;
    e.error = text::kInterrupted;
}

void markInterrupted(std::vector<JournalLine>& lines) {
    UnendedUploads unended;
    for (const auto& l : lines) unended.see(l);
    for (size_t i : unended.lines()) markInterrupted(lines[i].entry);
}

Result<void> journalTransfer(const std::vector<JournalEntry>& entries) {
    auto folder = madeHistoryFolder();
    auto r = folder ? appendJournal(journalPath(*folder), entries)
                    : Result<void>(tu::fail(folder.error()));
    if (!r) return tu::fail(text::journalNotWritten(r.error()));
    return {};
}

bool datedAfter(const JournalEntry& line, const JournalEntry& next) {
    const auto at = journalSeconds(line.time);
    const auto after = journalSeconds(next.time);
    return at && after && *at > *after;
}

std::optional<long long> journalSeconds(std::string_view time) {
    static constexpr std::string_view kPattern = "9999-99-99T99:99:99Z";
    if (time.size() != kPattern.size()) return std::nullopt;
    for (size_t i = 0; i < time.size(); ++i) {
        const bool digit = time[i] >= '0' && time[i] <= '9';
        if (kPattern[i] == '9' ? !digit : time[i] != kPattern[i]) return std::nullopt;
    }
    auto num = [&](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + (time[i] - '0');
        return v;
    };
    using namespace std::chrono;
    const year_month_day ymd{year(num(0, 4)), month(static_cast<unsigned>(num(5, 2))),
                             day(static_cast<unsigned>(num(8, 2)))};
    if (!ymd.ok()) return std::nullopt;
    return sys_days(ymd).time_since_epoch().count() * 86400LL + num(11, 2) * 3600LL +
           num(14, 2) * 60LL + num(17, 2);
}

}  // namespace progs
