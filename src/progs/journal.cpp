/*
 * Keeps a CSV journal of device transfers whose entry lines each end in a SHA-256 over the line's
 * own text and the hash it follows on from. appendJournal continues that chain from the file's
 * last bytes; readJournal and verifyJournal parse the whole file, and only the latter recomputes
 * the hashes. For one job, TransferJournal::attach() hooks into the upload's options, the hooks
 * note the plan and write a begun line, and finish() writes the end. They share what they learn
 * through plan_, so attach() has to come before the upload and finish() after it.
 */
#include "progs/journal.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "base/sha256.h"
#include "progs/history.h"
#include "progs/history_os.h"
#include "progs/journal_os.h"
#include "progs/texts.h"

namespace progs {

namespace {

constexpr std::string_view kEol = "\r\n";
// A SHA-256 is 32 bytes, so 64 hex digits. lastChain and appendJournal find the last hash by this
// fixed length, without parsing the line.
constexpr size_t kHashChars = 64;

// The hash of this text is also the chain's starting value, so a change to the columns or their
// order makes verifyJournal reject the journals already written. Names are joined without quoting
// and so must not hold a comma.
std::string headerLine() {
    std::string h;
    for (const char* c : kJournalColumns) {
        h += c;
        h += ',';
    }
    h += kJournalChainColumn;
    return h;
}

// A field as RFC 4180 writes it: between double quotes, doubled inside, where it holds
// a comma, a quote, a line break or spaces at its ends.
std::string csvField(std::string_view f) {
    // For example, a,b becomes "a,b" in quotes, and say "hi" becomes "say ""hi""". An empty field
    // stays empty, without quotes.
    const bool quote = f.find_first_of(",\"\r\n") != std::string_view::npos ||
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
    // The comma after the last field belongs to the content and is hashed with it; verifyJournal
    // therefore cuts a line just behind its last comma. The fields follow the order of
    // kJournalFields, which has to match the header's columns.
    std::string c;
    for (auto m : kJournalFields) {
        c += csvField(e.*m);
        c += ',';
    }
    return c;
}

// Hashes the previous hash as its 64 hex characters, not as raw bytes, followed by the content. As
// that first part has a fixed length, no separator is needed between the two.
std::string chain(std::string_view previous, std::string_view content) {
    tu::Sha256 s;
    s.add(previous);
    s.add(content);
    return tu::hexDigest(s.finish());
}

// Lower case only: the hashes are compared as text, so an upper-case digest would not count as the
// same one.
bool isHash(std::string_view s) {
    return s.size() == kHashChars &&
           s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The chain of the journal's last line, from the file's last bytes; nothing when they
// do not end with one (the file ends cut short, or was changed by hand).
std::optional<std::string> lastChain(std::string_view tail) {
    if (!tail.ends_with(kEol)) return std::nullopt;
    tail.remove_suffix(kEol.size());
    // At least 65 characters must be left: the hash and the comma before it. The comma shows that
    // the 64 characters are a field of their own and not the end of a longer one.
    if (tail.size() < kHashChars + 1 || tail[tail.size() - kHashChars - 1] != ',')
        return std::nullopt;
    std::string_view hash = tail.substr(tail.size() - kHashChars);
    if (!isHash(hash)) return std::nullopt;
    return std::string(hash);
}

// One record of the file as RFC 4180 reads it: its fields, where its text starts and
// ends (without the line break) and the line it starts on.
struct Record {
    std::vector<std::string> fields;
    size_t begin = 0, end = 0, line = 0;
};

// The next record from `at`; false at the end of the text or when a quote is not closed.
bool nextRecord(std::string_view t, size_t& at, size_t& line, Record& r, std::string& why) {
    if (at >= t.size()) return false;
    // Resets the whole record, so the caller may pass one it has just moved from.
    r = Record{{}, at, at, line};
    std::string f;
    bool quoted = false;
    size_t i = at;
    for (;; ++i) {
        if (i == t.size()) {
            if (quoted) {
                // `why` is set only here, which is how the caller tells a broken file from the
                // plain end of the text: both return false.
                why = "a quoted field is not closed";
                return false;
            }
            r.end = i;
            break;
        }
        char ch = t[i];
        if (quoted) {
            if (ch == '"') {
                // A doubled quote inside quotes is one quote of the text; the extra step skips its
                // second half. A single one closes the quoted part.
                if (i + 1 < t.size() && t[i + 1] == '"') {
                    f += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                // A line break inside quotes belongs to the field but still counts, so later
                // records carry the line number an editor shows.
                if (ch == '\n') ++line;
                f += ch;
            }
            continue;
        }
        if (ch == '"') {
            quoted = true;
        } else if (ch == ',') {
            r.fields.push_back(std::move(f));
            f.clear();
        } else if (ch == '\n' || (ch == '\r' && i + 1 < t.size() && t[i + 1] == '\n')) {
            r.end = i;
            // Leaves i at the first character of the next record, since the break skips the loop's
            // own ++i. A CR without LF after it never gets here and stays part of the field.
            i += ch == '\r' ? 2 : 1;
            ++line;
            break;
        } else {
            f += ch;
        }
    }
    // The last field has no comma after it to push it. A blank line thus gives one empty field,
    // not none.
    r.fields.push_back(std::move(f));
    at = i;
    return true;
}

// One mutex for the whole process, whatever the journal's path, so threads append one after
// another.
std::mutex& appendMutex() {
    static std::mutex m;
    return m;
}

std::string countText(size_t n) {
    return std::to_string(n);
}

// Without a default case a compiler can warn when a new Ended value has no word here. The words go
// into the file, so changing one changes how older lines compare with new ones.
const char* endedWord(Ended e) {
    switch (e) {
        case Ended::done:
            return "done";
        case Ended::stopped:
            return "stopped";
        case Ended::cancelled:
            return "cancelled";
        case Ended::declined:
            return "declined";
        case Ended::failed:
            return "failed";
    }
    return "";
}

const char* checkWord(JobEnd::Check c) {
    switch (c) {
        case JobEnd::Check::none:
            return "";
        case JobEnd::Check::equal:
            return "equal";
        case JobEnd::Check::differs:
            return "differs";
    }
    return "";
}

// The SHA-256 of the file's bytes; "" when it cannot be read.
std::string fileSha256(const std::string& path) {
    if (path.empty()) return "";
    // Going through char8_t makes the path read as UTF-8; a plain char string would be taken in
    // the system's narrow encoding on Windows.
    std::u8string u8(path.begin(), path.end());
    std::ifstream in(std::filesystem::path(u8), std::ios::binary);
    if (!in) return "";
    tu::Sha256 s;
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        // The last read usually comes up short and sets the stream's fail state, yet its bytes
        // count: gcount() gives them, and they are added before the loop tests the stream again.
        s.add(std::string_view(buf, static_cast<size_t>(in.gcount())));
    }
    // Reaching the end is not bad(), a read error is. A digest of half a file would look like a
    // valid one, so none is given.
    if (in.bad()) return "";
    return tu::hexDigest(s.finish());
}

}  // namespace

std::string journalPath(const std::string& history) {
    return os::inFolder(history, kJournalName);
}

std::string utcNow() {
    using namespace std::chrono;
    // Rounded down to whole seconds before the day is split off, so the date and the time of day
    // come from the same instant even around midnight.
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

Result<void> appendJournal(const std::string& path, const std::vector<JournalEntry>& entries) {
    // Nothing to write leaves the file alone: no journal holding just a header is created.
    if (entries.empty()) return {};
    std::lock_guard lock(appendMutex());
    // The 67 bytes asked for are the comma, the 64 hash characters and the CR LF that end a whole
    // line. The text is built inside the callback because its first hash depends on the tail; a
    // tail read earlier could be out of date, and two writers would then continue from the same
    // line.
    return os::appendLocked(path, kHashChars + 1 + kEol.size(), [&](std::string_view tail) {
        std::string text;
        std::string previous;
        if (tail.empty()) {
            text = headerLine();
            text += kEol;
            previous = tu::sha256Hex(headerLine());
        } else if (auto last = lastChain(tail)) {
            previous = *last;
        } else {
            // Damaged at its end: the new lines start a line of their own.
            if (!tail.ends_with('\n')) text += kEol;
            // With no usable hash to continue from, the chain starts again from the header's. The
            // break stays visible: verifyJournal expects the hash of the line before and stops
            // here at the latest.
            previous = tu::sha256Hex(headerLine());
        }
        for (const auto& e : entries) {
            const std::string c = content(e);
            // Each new line builds on the one just made, so several entries in one call are
            // chained among themselves as well.
            previous = chain(previous, c);
            text += c;
            text += previous;
            text += kEol;
        }
        return text;
    });
}

namespace {

// The journal's records, the header first; a failure names the line.
Result<std::vector<Record>> records(const std::string& path, std::string* text) {
    // The text is handed back through `text` because the records' begin and end are offsets into
    // it, which verifyJournal needs for the raw lines. Where there is no journal yet, the result
    // is an empty list, not an error.
    auto data = os::readLocked(path);
    if (!data) return tu::fail(data.error());
    std::vector<Record> all;
    if (!*data) return all;
    *text = std::move(**data);
    size_t at = 0, line = 1;
    Record r;
    std::string why;
    while (nextRecord(*text, at, line, r, why)) all.push_back(std::move(r));
    if (!why.empty()) {
        return tu::fail(path + ": line " + std::to_string(line) + ": " + why);
    }
    return all;
}

}  // namespace

Result<std::vector<JournalLine>> readJournal(const std::string& path) {
    std::string text;
    auto all = records(path, &text);
    if (!all) return tu::fail(all.error());
    std::vector<JournalLine> lines;
    // Starts behind the header, whose wording is not compared here, nor are the hashes checked;
    // that is verifyJournal's work.
    for (size_t i = 1; i < all->size(); ++i) {
        const Record& r = (*all)[i];
        // The one extra field is the chain. A single line with another count fails the whole read,
        // since its values could land in the wrong columns.
        if (r.fields.size() != kJournalColumns.size() + 1) {
            return tu::fail(path + ": line " + std::to_string(r.line) + ": " +
                            std::to_string(r.fields.size()) + " fields, not " +
                            std::to_string(kJournalColumns.size() + 1));
        }
        JournalLine l{r.line, {}};
        for (size_t f = 0; f < kJournalColumns.size(); ++f)
            l.entry.*kJournalFields[f] = r.fields[f];
        lines.push_back(std::move(l));
    }
    return lines;
}

// A broken chain is a successful result with brokenLine and why filled in; an error means that the
// file could not be read or parsed. `lines` counts the entries that matched before the first
// break.
Result<JournalCheck> verifyJournal(const std::string& path) {
    std::string text;
    auto all = records(path, &text);
    if (!all) return tu::fail(all.error());
    JournalCheck c;
    if (all->empty()) return c;
    const std::string header = headerLine();
    const Record& first = all->front();
    if (std::string_view(text).substr(first.begin, first.end - first.begin) != header) {
        c.brokenLine = first.line;
        c.why = "the header line is not the journal's";
        return c;
    }
    std::string previous = tu::sha256Hex(header);
    for (size_t i = 1; i < all->size(); ++i) {
        const Record& r = (*all)[i];
        // The raw text is hashed, not the parsed fields, so even a change of quoting that leaves
        // the values equal is noticed.
        const std::string_view raw = std::string_view(text).substr(r.begin, r.end - r.begin);
        // A hash holds no comma, so the last comma of a whole line is always the one before the
        // chain, whatever the quoted fields contain.
        const size_t comma = raw.rfind(',');
        const std::string_view hash =
            comma == std::string_view::npos ? std::string_view() : raw.substr(comma + 1);
        if (r.fields.size() != kJournalColumns.size() + 1 || !isHash(hash)) {
            c.brokenLine = r.line;
            c.why = "not a whole journal line";
            return c;
        }
        // If only entry 1's content is edited, entry 1 fails here. If its hash is rewritten to
        // fit, entry 1 passes and entry 2 fails, having been hashed over the old value; hence the
        // wording below.
        if (chain(previous, raw.substr(0, comma + 1)) != hash) {
            c.brokenLine = r.line;
            c.why =
                "its chain does not match: it, or the line before it, was changed, removed "
                "or moved";
            return c;
        }
        previous = std::string(hash);
        ++c.lines;
    }
    return c;
}

TransferJournal::TransferJournal(std::string action, std::string workbook, std::string journal)
    : action_(std::move(action)),
      workbook_(std::move(workbook)),
      journal_(std::move(journal)),
      plan_(std::make_shared<Plan>()) {
    // The journal outlives the working folder a relative name meant.
    if (workbook_.empty()) return;
    // With an error code, absolute() does not throw; on failure the name stays as it was given.
    std::error_code ec;
    const auto abs = std::filesystem::absolute(
        std::filesystem::path(std::u8string(workbook_.begin(), workbook_.end())), ec);
    if (ec) return;
    const std::u8string u8 = abs.u8string();
    workbook_.assign(u8.begin(), u8.end());
}

void TransferJournal::watch(Safeguards& g) {
    // The plan is noted before the question is asked, so a declined upload has its counts too. The
    // earlier confirm is moved into the new one and still decides; without one the answer is yes.
    // Capturing plan_ rather than this lets the callback outlive the journal object.
    g.confirm = [plan = plan_, ask = std::move(g.confirm)](const UploadPlan& p,
                                                           std::string& reason) {
        plan->shown = true;
        plan->changed = p.changes();
        plan->added = p.added();
        plan->changes = fieldChanges(p);
        return ask ? ask(p, reason) : true;
    };
}

void TransferJournal::attach(const PortChoice& pc, UploadOptions& opt) {
    if (opt.safeguards) watch(*opt.safeguards);
    // A copy shares the plan, where the begun line's failure is kept for finish().
    opt.beforeStores = [j = *this, &pc](const JobEnd& sofar) {
        // `pc` is held by reference and has to live as long as the options; it is read only when
        // the callback runs, when the port may have been chosen since attach(). The callback
        // returns nothing, so a failed write shows up only in finish().
        if (auto w = j.write({j.begun(pc, sofar)}); !w) j.plan_->begunError = w.error().text;
    };
}

JournalEntry TransferJournal::head(const PortChoice& pc) const {
    JournalEntry e;
    e.time = utcNow();
    e.user = os::loginName();
    e.computer = os::computerName();
    // No chosen port leaves the device empty; copyDevice would otherwise supply its stand-by name
    // "port".
    if (!pc.chosen.empty()) e.device = copyDevice(pc);
    e.port = pc.chosen;
    e.action = action_;
    e.workbook = workbook_;
    e.workbookSha256 = fileSha256(workbook_);
    return e;
}

namespace {

// The counts and words of a line of an upload's end so far.
void uploadFields(JournalEntry& e, const JobEnd& end, bool planShown, size_t changed,
                  size_t added) {
    e.copy = end.safetyCopy;
    e.reason = end.reason;
    e.stored = countText(static_cast<size_t>(end.stored));
    // Without a plan these three fields stay empty, which keeps "not known" apart from a count of
    // 0.
    if (planShown) {
        e.changed = countText(changed);
        e.added = countText(added);
        e.unchanged = countText(static_cast<size_t>(end.unchanged));
    }
}

}  // namespace

JournalEntry TransferJournal::begun(const PortChoice& pc, const JobEnd& sofar) const {
    JournalEntry e = head(pc);
    uploadFields(e, sofar, plan_->shown, plan_->changed, plan_->added);
    // What it is to store, not what it stored yet.
    e.stored = countText(static_cast<size_t>(sofar.total));
    e.outcome = kBegunOutcome;
    return e;
}

std::vector<JournalEntry> TransferJournal::entries(const PortChoice& pc, const JobEnd& end) const {
    // The first line sums up the job. The lines after it are copies of it with one changed field
    // each: if a row with two changed fields was acknowledged and another row was not, three lines
    // come out.
    JournalEntry e = head(pc);
    std::vector<JournalEntry> lines;
    e.outcome = endedWord(end.ended);
    e.check = checkWord(end.check);
    e.error = end.ended == Ended::failed ? failureText(end) : end.checkText;
    if (action_ == "upload") {
        uploadFields(e, end, plan_->shown, plan_->changed, plan_->added);
    } else {
        e.copy = end.version;
        if (end.ended == Ended::done) e.stored = countText(static_cast<size_t>(end.stored));
    }
    lines.push_back(e);
    if (!plan_->shown) return lines;
    // Only what the device acknowledged changed.
    for (const auto& ch : plan_->changes) {
        const bool acknowledged = std::any_of(end.acknowledged.begin(), end.acknowledged.end(),
                                              [&](const SentProg& p) { return p.row == ch.row; });
        if (!acknowledged) continue;
        JournalEntry f = e;
        f.program = ch.program;
        f.field = ch.field;
        f.before = ch.before;
        f.after = ch.after;
        lines.push_back(std::move(f));
    }
    return lines;
}

std::vector<JournalEntry> TransferJournal::entries(const PortChoice& pc,
                                                   const Result<Verified>& r) const {
    JournalEntry e = head(pc);
    if (!r) {
        e.outcome = endedWord(Ended::failed);
        e.error = r.error().text;
    } else {
        e.outcome = endedWord(r->ended);
        // Counts are given only for a comparison that ran to its end; here `changed` holds the
        // number of differences found.
        if (r->ended == Ended::done) {
            e.check = r->v.differences() == 0 ? "equal" : "differs";
            e.changed = countText(r->v.differences());
            e.unchanged = countText(r->v.equal);
        }
    }
    return {e};
}

Result<void> TransferJournal::write(const std::vector<JournalEntry>& entries) const {
    // An empty journal path means the default history folder. Both ways put the same introduction
    // before the error, so callers can show it as it is.
    if (journal_.empty()) return journalTransfer(entries);
    if (auto r = appendJournal(journal_, entries); !r)
        return tu::fail(std::string(text::kJournalNotWritten) + r.error().text);
    return {};
}

JobEnd TransferJournal::finish(const PortChoice& pc, JobEnd end) const {
    // A begun line that could not be written is the journal's failure; the end is not
    // tried again (a locked journal is waited for once).
    if (!plan_->begunError.empty()) {
        end.journalError = plan_->begunError;
        return end;
    }
    // A journal failure is only added to the end; how the job itself ended stays as it was.
    if (auto w = write(entries(pc, end)); !w) end.journalError = w.error().text;
    return end;
}

Result<void> TransferJournal::finish(const PortChoice& pc, const Result<Verified>& r) const {
    return write(entries(pc, r));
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
            // The first later line of the same action, user, computer, port and workbook decides.
            // With begun, begun, done, the first is interrupted, because the next match is another
            // begun line, and the second has ended. Only lines before i have been rewritten so
            // far, so the outcomes compared here are still those of the file.
            ended = e.outcome != kBegunOutcome;
            break;
        }
        if (ended) continue;
        // Changes the lines in memory only; the file and its chain keep the begun outcome.
        b.outcome = kInterruptedOutcome;
        b.error = text::kInterrupted;
    }
}

Result<void> journalTransfer(const std::vector<JournalEntry>& entries) {
    auto folder = madeHistoryFolder();
    auto r = folder ? appendJournal(journalPath(*folder), entries)
                    : Result<void>(tu::fail(folder.error()));
    if (!r) return tu::fail(std::string(text::kJournalNotWritten) + r.error().text);
    return {};
}

}  // namespace progs
