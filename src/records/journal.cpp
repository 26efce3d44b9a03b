

#include "records/journal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
// How much of the journal's end an append reads to find the last whole line's chain.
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

// A line's content: its fields before the chain, each followed by a comma.
std::string content(const JournalEntry& e) {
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
// starts on (from 1), and its fields where it is a whole journal line (the header's
// number of them, the last a chain); otherwise why it is not. The header has neither.
struct Record {
    std::string_view raw;
    size_t line = 0;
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

// The journal's lines, the header first where `header`. Each line of the file is read
// on its own, so that a cut or stray line is one broken line; only where a quoted
// field is still open at a line's end, and the lines up to where it closes make one
// whole journal line while none of them is one on its own, are they read as one.
std::vector<Record> records(std::string_view t, bool header) {
    std::vector<Record> all;
    size_t at = 0, line = 1;
    while (at < t.size()) {
        size_t next = 0;
        const size_t end = lineEnd(t, at, next);
        Record r{t.substr(at, end - at), line++, {}, {}};
        if ((!header || !all.empty()) && readLine(r.raw, r.fields, r.why) == Read::open) {
            std::vector<std::string> fields;
            std::string why;
            for (size_t to = next, span = 1; to < t.size() && span < kMaxSpan; ++span) {
                size_t after = 0;
                const size_t e = lineEnd(t, to, after);
                if (readLine(t.substr(to, e - to), fields, why) == Read::whole) break;
                const Read joined = readLine(t.substr(at, e - at), fields, why);
                if (joined == Read::whole) {
                    r.raw = t.substr(at, e - at);
                    r.fields = std::move(fields);
                    r.why.clear();
                    line += span;
                    next = after;
                }
                if (joined != Read::open) break;
                to = after;
            }
        }
        all.push_back(std::move(r));
        at = next;
    }
    return all;
}

// The chain from the header to each line: the lines that hold, and each broken one. A
// line that is not whole is passed over, the next one chained to the line before it; a
// line whose chain does not match is named, and the next one chained to it, so that a
// line edited names that line alone.
struct Chained {
    size_t lines = 0;
    std::vector<JournalBreak> broken;
    // Each whole line's chain and its line, in the file's order.
    std::vector<std::pair<std::string_view, size_t>> chains;
};

Chained chained(const std::vector<Record>& all) {
    Chained c;
    if (all.empty()) return c;
    const std::string header = headerLine();
    if (all.front().raw != header) {
        c.broken.push_back({all.front().line, text::kNotTheHeader});
    }
    std::string previous = tu::sha256Hex(header);
    for (size_t i = 1; i < all.size(); ++i) {
        const Record& r = all[i];
        if (!r.whole()) {
            c.broken.push_back({r.line, notWhole(r)});
            continue;
        }
        const std::string_view hash = *chainOf(r.raw);
        if (chain(previous, r.raw.substr(0, r.raw.size() - kHashChars)) != hash) {
            c.broken.push_back({r.line, text::kChainBroken});
        } else {
            ++c.lines;
        }
        c.chains.emplace_back(hash, r.line);
        previous = std::string(hash);
    }
    return c;
}

std::mutex& appendMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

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

std::string journalAppendix(std::string_view tail, bool whole,
                            const std::vector<JournalEntry>& entries) {
    std::string text;
    std::string previous = tu::sha256Hex(headerLine());
    std::string_view eol = kEol;
    if (tail.empty()) {
        text = headerLine();
        text += eol;
    } else {
        // The line end the file's lines have, and the last whole line's chain; the
        // first line of a tail that is not the whole file may be cut by it.
        const size_t last = tail.find_last_of("\r\n");
        if (last != std::string_view::npos) {
            eol = tail[last] == '\r' ? "\r" : last > 0 && tail[last - 1] == '\r' ? "\r\n" : "\n";
        }
        if (last == std::string_view::npos || last + 1 < tail.size()) text += eol;
        size_t from = 0;
        if (!whole) {
            size_t next = 0;
            lineEnd(tail, 0, next);
            from = next;
        }
        const std::vector<Record> all = records(tail.substr(from), whole);
        for (auto r = all.rbegin(); r != all.rend(); ++r) {
            if (!r->whole()) continue;
            previous = *chainOf(r->raw);
            break;
        }
    }
    for (const auto& e : entries) {
        const std::string c = content(e);
        previous = chain(previous, c);
        text += c;
        text += previous;
        text += eol;
    }
    return text;
}

Result<void> appendJournal(const std::string& path, const std::vector<JournalEntry>& entries) {
    if (entries.empty()) return {};
    std::lock_guard lock(appendMutex());
    return os::appendLocked(path, kTail, [&](std::string_view tail) {
        return journalAppendix(tail, tail.size() < kTail, entries);
    });
}

std::vector<JournalLine> journalLines(std::string_view text, std::vector<JournalBreak>* unread) {
    const std::vector<Record> all = records(text, true);
    std::vector<JournalLine> lines;
    for (size_t i = 1; i < all.size(); ++i) {
        const Record& r = all[i];
        if (!r.whole()) {
            if (unread) unread->push_back({r.line, notWhole(r)});
            continue;
        }
        JournalLine l{r.line, {}};
        for (size_t f = 0; f < kJournalColumns.size(); ++f)
            l.entry.*kJournalFields[f] = cellValue(r.fields[f]);
        lines.push_back(std::move(l));
    }
    return lines;
}

JournalChain journalChain(std::string_view text, std::string_view head) {
    const Chained c = chained(records(text, true));
    JournalChain check{c.lines, c.broken, std::nullopt};
    if (!head.empty()) {
        for (const auto& [hash, line] : c.chains) {
            if (hash == head) check.headLine = line;
        }
    }
    return check;
}

JournalHead journalHeadOf(std::string_view text) {
    const std::vector<Record> all = records(text, true);
    JournalHead h;
    if (all.size() > 1) h.lines = all.size() - 1;
    for (auto r = all.rbegin(); r != all.rend(); ++r) {
        if (r->whole()) {
            h.digest = *chainOf(r->raw);
            break;
        }
    }
    return h;
}

namespace {

// The journal's text; "" when the file does not exist.
Result<std::string> journalText(const std::string& path) {
    auto data = os::readLocked(path);
    if (!data) return tu::fail(data.error());
    if (!*data) return std::string();
    return std::move(**data);
}

}  // namespace

Result<std::vector<JournalLine>> readJournal(const std::string& path,
                                             std::vector<JournalBreak>* unread) {
    auto text = journalText(path);
    if (!text) return tu::fail(text.error());
    return journalLines(*text, unread);
}

Result<JournalChain> verifyJournal(const std::string& path, std::string_view head) {
    auto text = journalText(path);
    if (!text) return tu::fail(text.error());
    return journalChain(*text, head);
}

Result<JournalHead> journalHead(const std::string& path) {
    auto text = journalText(path);
    if (!text) return tu::fail(text.error());
    return journalHeadOf(*text);
}

JournalEntry newEntry() {
    JournalEntry e;
    e.time = utcNow();
    e.user = os::loginName();
    e.computer = os::computerName();
    return e;
}

void markInterrupted(std::vector<JournalLine>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) {
        JournalEntry& b = lines[i].entry;
        if (b.outcome != kBegunOutcome) continue;
        bool ended = false;
        for (size_t k = i + 1; k < lines.size(); ++k) {
            const JournalEntry& e = lines[k].entry;
            if (e.action != b.action || e.user != b.user || e.computer != b.computer ||
                e.port != b.port || e.workbook != b.workbook)
                continue;
            ended = e.outcome != kBegunOutcome;
            break;
        }
        if (ended) continue;
        b.outcome = kInterruptedOutcome;
        b.error = text::kInterrupted;
    }
}

Result<void> journalTransfer(const std::vector<JournalEntry>& entries) {
    auto folder = madeHistoryFolder();
    auto r = folder ? appendJournal(journalPath(*folder), entries)
                    : Result<void>(tu::fail(folder.error()));
    if (!r) return tu::fail(text::journalNotWritten(r.error()));
    return {};
}

std::vector<size_t> datedAfterTheNext(const std::vector<JournalLine>& lines) {
    std::vector<size_t> ahead;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        const auto at = journalSeconds(lines[i].entry.time);
        const auto next = journalSeconds(lines[i + 1].entry.time);
        if (at && next && *at > *next) ahead.push_back(i);
    }
    return ahead;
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
