// The journal: one record of every transfer (backup, upload, verification, whether
// done, stopped or failed) in journal.csv in the history folder, never rewritten. A
// CSV file (UTF-8, one header line, RFC 4180 quoting, CR LF) that a spreadsheet opens.
// An upload that showed its plan adds one line per changed field. Each entry is one
// line of the file: a line break in a value is written as " / ". A value that a
// spreadsheet would take for a formula (it starts with =, +, -, @ or a tab) is
// written with an apostrophe before it, as is one that starts with an apostrophe
// followed by one of those or by another apostrophe; the reader takes that one
// apostrophe off. Each line ends with the SHA-256 of the line before it and its own
// content as written, so that a line edited, removed or moved is found (verifyJournal).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace progs {

// One line of the journal. Counts are decimal texts, "" where they do not apply.
struct JournalEntry {
    std::string time;      // UTC, ISO 8601: 2026-12-17T00:40:05Z
    std::string user;      // the login name
    std::string computer;  // the computer's name
    std::string device;    // as the history names it (deviceName)
    std::string port;
    std::string action;  // "backup", "upload", "verify"
    std::string workbook, workbookSha256;
    std::string copy;  // the safety copy of an upload, the history's version of a backup
    std::string changed, added, unchanged, stored;
    std::string check;    // the read-back's verdict: "equal", "differs", "" for none
    std::string outcome;  // "done", "stopped", "cancelled", "declined", "failed"
    std::string error;    // the failure's text, or what the read-back found
    std::string reason;
    // A changed field's line: the program, the field and its values before and after.
    std::string program, field, before, after;
    bool operator==(const JournalEntry&) const = default;
};

// The header line's names, in the order of the line's fields; the chain follows them.
inline constexpr std::array<const char*, 21> kJournalColumns = {
    "time",     "user",      "computer",        "device", "port",
    "action",   "workbook",  "workbook_sha256", "copy",   "changed",
    "new",      "unchanged", "stored",          "check",  "outcome",
    "error",    "reason",    "program",         "field",  "old_value",
    "new_value"};
// The entry's field under each of those names.
inline constexpr std::string JournalEntry::*kJournalFields[] = {
    &JournalEntry::time,     &JournalEntry::user,           &JournalEntry::computer,
    &JournalEntry::device,   &JournalEntry::port,           &JournalEntry::action,
    &JournalEntry::workbook, &JournalEntry::workbookSha256, &JournalEntry::copy,
    &JournalEntry::changed,  &JournalEntry::added,          &JournalEntry::unchanged,
    &JournalEntry::stored,   &JournalEntry::check,          &JournalEntry::outcome,
    &JournalEntry::error,    &JournalEntry::reason,         &JournalEntry::program,
    &JournalEntry::field,    &JournalEntry::before,         &JournalEntry::after};
static_assert(std::size(kJournalFields) == kJournalColumns.size());
inline constexpr std::string_view kJournalChainColumn = "chain";
inline constexpr std::string_view kJournalName = "journal.csv";

// The journal of the history folder `history`.
std::string journalPath(const std::string& history);

// The clock in UTC, as a line's time.
std::string utcNow();
// The seconds since the epoch of a line's time (2026-12-17T00:40:05Z); nothing for a
// text that is not one.
std::optional<long long> journalSeconds(std::string_view time);

// Appends the entries under the journal's lock (records/journal_os.h), the header line
// first when the file is new, each chained to the line before it, and flushes them to
// disk before it returns. The new lines end as the file's last line does (CR LF, LF or
// CR; CR LF in a new file). A journal whose end is damaged (a line cut short, a run of
// NUL bytes) gets them on a line of their own, chained to its last whole line however
// far back and however long it is, so that the check names the damaged line alone and
// nothing is lost.
tu::Result<void> appendJournal(const std::string& path, const std::vector<JournalEntry>& entries);

// The entry as its line keeps it: the texts that come from outside the tool (a
// failure's text, which holds the device's answer, and a reason) cut to a length each,
// the cut saying how long the text was; the values stored and every other field whole.
JournalEntry asJournaled(JournalEntry e);

// A journal line as read back, with the line of the file it starts on (from 1).
struct JournalLine {
    size_t line = 0;
    JournalEntry entry;
};
// A line that is not read, or whose chain is broken: the file's line where it starts,
// and why.
struct JournalBreak {
    size_t line = 0;
    std::string why;
    bool operator==(const JournalBreak&) const = default;
};
using EachJournalLine = std::function<void(JournalLine&&)>;
using EachJournalBreak = std::function<void(JournalBreak&&)>;
// Each whole line of the journal to `each`, oldest first, its values as they were
// given; none when the file does not exist. The file is read a piece at a time: what it
// holds at once is bounded by its longest line. Each line of the file is read on its
// own (CR LF, LF and CR end one alike): a line cut short, or one that is not the
// journal's, is passed over and, where `unread` is given, handed to it.
tu::Result<void> readJournal(const std::string& path, const EachJournalLine& each,
                             const EachJournalBreak& unread = {});
// The same, every line kept.
tu::Result<std::vector<JournalLine>> readJournal(const std::string& path,
                                                 std::vector<JournalBreak>* unread = nullptr);

// What the chain says of a journal: the lines whose chain holds, and every line that is
// broken.
struct JournalChain {
    size_t lines = 0;                  // lines whose chain holds, the header not counted
    std::vector<JournalBreak> broken;  // in the file's order
    size_t lastHeld = 0;               // the file's last line whose chain holds, 0 for none
    // Where a head was asked for: the line that ends with it and whose own chain holds,
    // if any.
    std::optional<size_t> headLine;
};
// `head`: a chain's head kept elsewhere (journalHead's digest), "" for none. Where the
// journal no longer has that head at a line whose chain holds, a line up to it was
// rewritten, the chain recomputed, or lines were cut from the end. Read as readJournal
// reads.
tu::Result<JournalChain> verifyJournal(const std::string& path, std::string_view head = {});

// Whether `line` is dated after `next`, the line read after it, which was written after
// it: the journal's order is the order of writing, so a clock was ahead where such a
// line was written (or behind at the next). The chain covers the order, not the clocks:
// such a line is no edit.
bool datedAfter(const JournalEntry& line, const JournalEntry& next);

// The chain's head: the chain of the journal's last whole line ("" where it has none)
// and the number of lines up to and with it, the header not counted (its line in the
// file, less the header's). Kept away from the journal, it lets verifyJournal find a
// deliberate rewrite or a cut tail, which the chain within the file cannot show. The
// line is found from the file's end; the lines before it are counted, not read.
struct JournalHead {
    size_t lines = 0;
    std::string digest;
};
tu::Result<JournalHead> journalHead(const std::string& path);

// What the functions above read of a journal's text (the file's bytes), and what an
// append of the entries adds after it.
std::vector<JournalLine> journalLines(std::string_view text,
                                      std::vector<JournalBreak>* unread = nullptr);
JournalChain journalChain(std::string_view text, std::string_view head = {});
JournalHead journalHeadOf(std::string_view text);
std::string journalAppendix(std::string_view text, const std::vector<JournalEntry>& entries);

// The outcome word of a line of an upload that began and has no end in the journal,
// and what its error field says ("the device may hold some of the changes; …").
inline constexpr std::string_view kBegunOutcome = "begun";
inline constexpr std::string_view kInterruptedOutcome = "interrupted";
// The begun lines whose upload has no end line (the next upload line of the same user,
// computer, port and workbook, its end), found a line at a time: each line is seen in
// the journal's order, then lines() names them by their place among the lines seen
// (from 0). It keeps one line per upload still open.
class UnendedUploads {
  public:
    void see(const JournalLine& l);
    std::set<size_t> lines() const;

  private:
    std::map<std::array<std::string, 5>, size_t> open_;
    std::set<size_t> unended_;
    size_t seen_ = 0;
};
// The entry as `journal` shows a begun line without an end: outcome "interrupted", the
// error field saying so.
void markInterrupted(JournalEntry& e);
// The lines as `journal` shows them, each begun line without an end marked.
void markInterrupted(std::vector<JournalLine>& lines);

// A new line stamped now, by this login on this computer.
JournalEntry newEntry();

// Appends the entries to the journal of the default history folder (made where it is
// missing). Its failure's words say that the journal could not be written.
tu::Result<void> journalTransfer(const std::vector<JournalEntry>& entries);

}  // namespace progs
