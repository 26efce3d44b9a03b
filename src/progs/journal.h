// The journal: one record of every transfer (backup, upload, verification, whether
// done, stopped or failed) in journal.csv in the history folder, never rewritten. A
// CSV file (UTF-8, one header line, RFC 4180 quoting, CR LF) that a spreadsheet opens.
// An upload that showed its plan adds one line per changed field. Each line ends with
// the SHA-256 of the line before it and its own content, so that a line edited,
// removed or moved is found (verifyJournal).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "progs/progs.h"
#include "progs/upload.h"
#include "progs/verify.h"

namespace progs {

// One line of the journal. Counts are decimal texts, "" where they do not apply.
struct JournalEntry {
    std::string time;      // UTC, ISO 8601: 2026-12-17T00:40:05Z
    std::string user;      // the login name
    std::string computer;  // the computer's name
    std::string device;    // as the history names it (copyDevice)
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

// Appends the entries under the journal's lock (progs/journal_os.h), the header line
// first when the file is new, each chained to the line before it, and flushes them to
// disk before it returns. A journal whose end is damaged (a line cut short) gets the
// new lines after it, chained from the header, so the check names the damaged line and
// nothing is lost.
Result<void> appendJournal(const std::string& path, const std::vector<JournalEntry>& entries);

// A journal line as read back, with the line of the file it starts on (from 1).
struct JournalLine {
    size_t line = 0;
    JournalEntry entry;
};
// Every line of the journal, oldest first; none when the file does not exist. A line
// with another number of fields than the header's is an error naming it.
Result<std::vector<JournalLine>> readJournal(const std::string& path);

// The check of the chain: the lines checked, or the first line that is broken and why.
struct JournalCheck {
    size_t lines = 0;                  // lines whose chain holds, the header not counted
    std::optional<size_t> brokenLine;  // the file's line where the first broken one starts
    std::string why;
};
Result<JournalCheck> verifyJournal(const std::string& path);

// The journal of one transfer, attached to its job: the one piece the window,
// talven-cli and backup --all journal a transfer with. It takes what it is given before
// the job (the action, the workbook, an upload's plan once shown), writes an upload's
// "begun" line before its first store, and the lines of the job's end after it.
class TransferJournal {
  public:
    // `workbook`: its path, made absolute; "" for none. `journal`: the journal's file;
    // "" for that of the default history folder, made where it is missing.
    TransferJournal(std::string action, std::string workbook, std::string journal = "");
    // Has the upload's plan recorded when it is put to the operator (or, where nobody is
    // asked, when it is made), with the reason as it stands after the question.
    void watch(Safeguards& g);
    // An upload's options: its plan watched, and the "begun" line (time, device,
    // workbook and its SHA-256, the plan's counts, reason, safety copy) written right
    // before its first store, on the port `pc` chose; `pc` must outlive the upload.
    void attach(const PortChoice& pc, UploadOptions& opt);
    // Writes the lines of the job's end. The end it gives back is `end`, with
    // JobEnd::journalError set when the journal (this line, or the begun one) could not
    // be written.
    JobEnd finish(const PortChoice& pc, JobEnd end) const;
    // A verification's: the journal's failure, if any.
    Result<void> finish(const PortChoice& pc, const Result<Verified>& r) const;

    // The entries of the job's end: one line, then one per changed field of a program
    // the device acknowledged.
    std::vector<JournalEntry> entries(const PortChoice& pc, const JobEnd& end) const;
    std::vector<JournalEntry> entries(const PortChoice& pc, const Result<Verified>& r) const;
    // The line that an upload began, with the end so far.
    JournalEntry begun(const PortChoice& pc, const JobEnd& sofar) const;

  private:
    JournalEntry head(const PortChoice& pc) const;
    Result<void> write(const std::vector<JournalEntry>& entries) const;
    struct Plan {
        bool shown = false;
        size_t changed = 0, added = 0;
        std::vector<FieldChange> changes;
        std::string begunError;  // the begun line's failure to be written
    };
    std::string action_, workbook_, journal_;
    std::shared_ptr<Plan> plan_;
};

// The outcome word of a line of an upload that began and has no end in the journal,
// and what its error field says ("the device may hold some of the changes; …").
inline constexpr std::string_view kBegunOutcome = "begun";
inline constexpr std::string_view kInterruptedOutcome = "interrupted";
// The lines as `journal` shows them: a begun line whose upload has no end line (the
// next upload line of the same user, computer, port and workbook, its end) is shown
// with outcome "interrupted" and the error field saying so.
void markInterrupted(std::vector<JournalLine>& lines);

// Appends the entries to the journal of the default history folder (made where it is
// missing). Its failure's words say that the journal could not be written.
Result<void> journalTransfer(const std::vector<JournalEntry>& entries);

}  // namespace progs
