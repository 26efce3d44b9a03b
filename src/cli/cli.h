// talven-cli: the technician's command line. The same backup and upload as the
// window, plus the port choice, the port listing, a dump of a workbook's rows, a check
// of what an upload would do with a workbook and a verification of the device against it.
// Portable; what differs per OS (the command line's text, the listing of another
// sysfs tree) lives in the platform_*.cpp files.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "jobs/backupall.h"
#include "jobs/check.h"
#include "jobs/diff.h"
#include "jobs/openport.h"
#include "jobs/verify.h"
#include "program/xls.h"
#include "records/history.h"
#include "records/journal.h"
#include "serial/port.h"
#include "xlsx/rowtable.h"

namespace cli {

using progs::Lister;  // how the ports are listed

struct Output {
    std::string out;  // for standard output
    // Where a command that prints much (dump) writes standard output as it goes, so it
    // never holds all of it, and where backup --all writes its summary before its
    // notice command runs; none: that output collects in `out` too.
    std::function<void(const std::string& text)> write;
    std::string err;  // for standard error; on failure its last line is the error text
    // Where a backup's or upload's progress goes while it runs, as one line that
    // replaces the one shown before ("" clears it); none: no progress is shown.
    std::function<void(const std::string& line)> progress;
    // A line for standard output at once, as it goes there outside `out` and `write`:
    // the text of a workbook that cannot be opened (tu::printLine); none: dropped.
    std::function<void(std::string_view line)> line;
    // Asked where a job may stop early (Ctrl-C): true stops it there.
    std::function<bool()> interrupted;
};

// Runs one command line (without the program name) and returns the exit status:
// 0 success, 1 the command failed, 2 a wrong command line.
int run(const std::vector<std::string>& args, const std::string& prog, Output& o);

// A text as a JSON string, quotes included. Bytes from 0x80 up pass through
// untouched: the texts are UTF-8 already.
std::string jsonString(std::string_view text);
// Rows as one JSON array of arrays of strings, handed to `sink` in pieces of about
// 64 KiB, each ending after a whole text.
void jsonRows(const xlsx::RowTable& rows, const std::function<void(const std::string&)>& sink);

// What `check` prints: a line per row (store and its request, or skip and why), the
// warnings after their row, and the counts; or all that as one JSON document.
std::string checkText(const progs::WorkbookCheck& check);
// A skipped row as `check` words it, and an upload where it leaves out a row that
// names a program: "row 5: skip: ...", a line feed at its end.
std::string skipLine(size_t row, const std::string& reason);
// "row 6: warning: pause "No" is sent as 1: pause on\n", as check and upload write it.
std::string warningLine(size_t row, const std::string& warning);
std::string checkJson(const progs::WorkbookCheck& check);

// What `verify` prints: a line per finding, then the counts.
std::string verifyText(const progs::Verification& v);

// What `history` prints: a line per safety copy, its time, device, programs and path
// separated by tabs (a copy that cannot be read: "-" for its programs and its error
// after the path), or a line saying there are none; or all that as one JSON document.
// `confirmed`: by a device's newest version's path, the UTC time of the last backup
// that found the device's programs equal to it; its line ends with "unchanged since
// <its time>, last confirmed <that time>". `cancelled`: the paths of the copies kept
// before an upload that was cancelled (progs::cancelledUploadCopies), which say so.
using Confirmations = std::map<std::string, std::string, std::less<>>;
std::string historyText(const std::string& folder, const std::vector<progs::HistoryCopy>& copies,
                        const Confirmations& confirmed = {},
                        const std::set<std::string>& cancelled = {});
std::string historyJson(const std::string& folder, const std::vector<progs::HistoryCopy>& copies,
                        const Confirmations& confirmed = {},
                        const std::set<std::string>& cancelled = {});

// The confirmations of the devices' newest versions (newest first, as historyCopies
// gives them) from the journal's lines, a line at a time: the last done backup line of
// each that names it as its copy, in the journal's order, which is the order of writing.
// unconfirmed() holds each newest version with "", each line is given to confirm(), then
// the versions still "" are none.
Confirmations unconfirmed(const std::vector<progs::HistoryCopy>& copies);
void confirm(Confirmations& newest, const progs::JournalEntry& e);

// `history --stale`: the seconds of a duration as 10s, 30m, 12h or 2d give them.
std::optional<long long> durationSeconds(std::string_view text);
// The seconds since the epoch of a journal line's time (2026-12-17T00:40:05Z).
std::optional<long long> journalSeconds(std::string_view time);
// Each device's last done backup, from the journal's lines a line at a time: every
// device that answered at least once (progs::deviceAnswered: not a port typed by
// mistake), "" where none of its lines is a done backup.
class LastGoodBackups {
  public:
    void see(const progs::JournalEntry& e);
    const std::map<std::string, std::string>& devices() const { return last_; }

  private:
    std::map<std::string, std::string> last_;
};
// The devices whose last done backup in the journal is more than `seconds` before `now`,
// one line each: the device and "last good backup <time>", or "no good backup".
std::string staleText(const LastGoodBackups& last, long long now, long long seconds);

// What `diff A B` prints: a header naming A and B, a line per difference in the words
// of the upload's question (Row of B, Program, Field, in A, in B), then the counts.
std::string diffText(const std::string& a, const std::string& b, const progs::WorkbookDiff& d);

// Why `text` is not a date `journal --since` takes (2026-12-17 or 2026-12-17T08:00:00Z, a
// day and a time that exist): the complaint, or "" when it is one.
std::string journalDateFault(std::string_view text, std::string_view command = "journal");
// What `journal` prints: its path, then the header's names and a line per journal line,
// fields separated by tabs (tabs and line breaks in a field as spaces, other control
// characters escaped as tu::shownText does), the last the
// chain's word on a line in `broken` (by the file's line: why) and "" on one that holds;
// or all that as one JSON document (a "chain" member on a broken line only). A piece at
// a time, as `journal` streams them: the text's header line, a line of it, and what it
// says when no line is shown; the JSON document's start (its end is "]}" and a line
// end) and a line of it (`first`: no comma before it).
using Breaks = std::map<size_t, std::string>;
std::string journalTextHeader();
std::string journalTextLine(const progs::JournalLine& l, const Breaks& broken);
std::string journalTextNone(const std::string& path);
std::string journalJsonStart(const std::string& path);
std::string journalJsonLine(const progs::JournalLine& l, bool first, const Breaks& broken);

// What `report` makes of the journal at `path`: one HTML page with its own style and
// no outside resource, for print on A4. Of the journal's lines (all of them, in the
// file's order), the transfers of the period and device asked for, one entry each (an
// upload's begun line joined with its end; one without an end shown as interrupted);
// the chain's check over the whole journal, each line that does not hold marked where
// it stands; when it was made (UTC) and by which version.
struct ReportInput {
    std::string path;
    std::vector<progs::JournalLine> lines;
    tu::Result<progs::JournalChain> chain;
    std::optional<std::string> since, device;
    std::string made, version;
    std::string head{};  // the chain's head, the last whole line's chain; "" for none
    // This computer's name and the name of the person behind one of its logins ("" for
    // none known): an upload made here shows it beside the login.
    std::string computer{};
    std::function<std::string(std::string_view login)> personName{};
    // Where the workbook at `path` came from (a backup of which device), where the file
    // there is still the one uploaded (its SHA-256 `sha256`) and a backup wrote it.
    std::function<std::optional<progs::Origin>(const std::string& path, const std::string& sha256)>
        workbookOrigin{};
};
std::string reportHtml(const ReportInput& in);
// The same, fed the journal's lines one at a time in the file's order (`in.lines` is not
// read): what it keeps between lines is the page's entries, the begun uploads waiting
// for their end and each device's uploads since its last backup. `in` must outlive it.
class ReportBuilder;
class Report {
  public:
    explicit Report(const ReportInput& in);
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    void add(const progs::JournalLine& line);
    std::string html();

  private:
    std::unique_ptr<ReportBuilder> b_;
};

// What `backup --all` prints of a device: its name, port, programs, and "changed since
// <time>", "unchanged", "first version" or the failure.
std::string deviceBackupLine(const progs::DeviceBackup& b);

// What `backup --all --notify` sends: the notice's text (each changed device, its port
// and its changes in the words of the upload's question, then who made them: noticeWho
// over the journal of the default history folder; each failed device and its error; a
// run that backed up no device and why) and the numbers of devices that changed since
// their last version and that failed.
struct Notice {
    std::string text;
    size_t changed = 0, failed = 0;
};
// `missing`: the devices expected and not found on this computer (progs::notFound),
// each a device that failed.
Notice notice(const tu::Result<std::vector<progs::DeviceBackup>>& run, const std::string& head,
              const std::vector<progs::DeviceBackup>& missing = {});
// Who made a changed device's changes, a line each, indented: the uploads in `journal`
// (its begun lines without an end marked, progs::markInterrupted) since the device's
// last version that stored those values, with time, user, computer and reason; that no
// upload by this tool explains the others (with any upload since that was interrupted);
// or, where the journal could not be read, that who made them is not known, and why.
std::string noticeWho(const progs::DeviceBackup& b,
                      const tu::Result<std::vector<progs::JournalLine>>& journal);

// How a command that talven-cli ran for the user came to its end.
struct CommandEnd {
    enum class How {
        exited,     // of itself, with an exit status
        signalled,  // by a signal (POSIX)
        timedOut,   // at its time limit, ended by us with every process it started
    };
    How how = How::exited;
    int code = 0;          // exited: the exit status; signalled: the signal's number
    std::string signal{};  // signalled: the signal's name (SIGKILL)
    size_t unread = 0;     // the bytes of its input it had not read when it ended
};

// The notice command's time limit unless --notify-timeout gives one.
inline constexpr std::chrono::seconds kNoticeLimit{60};
// Runs the notice command of `backup --all --notify` with the notice of `run` (unless
// nothing changed or failed, or the run was stopped), at most `limit`, and journals how
// it ended (action "notice"): done, failed with its exit status, ended by a signal, or
// ended at its time limit. What standard error is to say: the notice's failure, the
// journal's; "" when there is nothing to say.
// `missing`: the devices expected and not found (progs::notFound), each a device that
// failed.
std::string sendNotice(const std::string& command, std::chrono::seconds limit,
                       const tu::Result<std::vector<progs::DeviceBackup>>& run,
                       const std::vector<progs::DeviceBackup>& missing, const std::string& head);
// The journal line of a notice command that ended as `end` said (or could not start),
// the notice having `bytes` bytes.
progs::JournalEntry noticeLine(const tu::Result<CommandEnd>& end, size_t bytes,
                               std::chrono::seconds limit);

// ---- per OS ----

// Runs `command` through the system's shell (sh -c; on Windows cmd /c) with `input` on
// its standard input, talven-cli's standard output and error as its own, and `env`
// added to its environment, and waits for its end, or for `limit`: a command still
// running then is ended with every process it started (its process group, which it
// runs in alone: SIGTERM, and SIGKILL two seconds later; on Windows its job object).
// How it ended, or why it could not be started. Its input is written as it takes it,
// so a command that reads nothing holds nothing up; a Ctrl-C while it runs is passed on
// to it. Processes it leaves running when it ends of itself are left alone.
tu::Result<CommandEnd> runShell(const std::string& command, const std::string& input,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                std::chrono::milliseconds limit);

// The name of the person whose login is `login` on this computer, as the system keeps
// it (the account's full name: GECOS on Linux, the display name on Windows); "" where
// it has none.
std::string personName(std::string_view login);

// The process's arguments as UTF-8 texts, program name first.
std::vector<std::string> commandLine(int argc, char** argv);

// Writes UTF-8 text to stdout or stderr: on a Windows console as UTF-16, so that any
// file name shows whole whatever the console's code page; elsewhere the bytes as they are.
void writeText(std::FILE* stream, const std::string& text);

// The usage lines of --sysfs-root and --dev-root where they work (Linux); "" elsewhere.
std::string sysfsOptionsUsage();

// The line `ports` adds when an adapter's latency timer is above 1 ms: how to lower it
// for good on this OS, without its line feed.
std::string lowerLatencyHint();

// Whether standard error is a terminal (a console on Windows).
bool stderrIsTerminal();

// What a second Ctrl-C writes to standard error as it ends the process: the job had not
// reached the end of its exchange, so the device may still be answering it.
inline constexpr std::string_view kInterruptedTwice =
    "\nStopped at once: the device may still be sending; wait a few seconds before the "
    "next transfer\n";

// From now on the first Ctrl-C (on Windows also Ctrl-Break) does not end the process
// but makes interrupted() true; a second one writes kInterruptedTwice and ends it as
// usual.
void catchInterrupt();
bool interrupted();

// The port listing of another sysfs tree and /dev (Linux only; elsewhere a lister
// that fails with the reason).
Lister sysfsLister(const std::string& sysRoot, const std::string& devRoot);

}  // namespace cli
