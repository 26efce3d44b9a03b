// talven-cli's own sentences: how a command ends when it does not end done, and what it
// says of the command line. The reports (check's rows, verify's findings, the history,
// diff and journal listings, backup --all's lines) are laid out in reports.cpp; the
// words of a transfer shared with the window are jobs/texts.h and jobs/sentences.h.
//
// Scripts match these lines, so change one only on purpose.
#pragma once

#include <string>
#include <string_view>

#include "base/format.h"
#include "records/texts.h"

namespace cli::text {

// ---- how a command ends ----
inline constexpr const char* kBackupStopped = "Backup stopped; nothing written";
inline constexpr const char* kNotEveryDevice = "Not every device was backed up";
inline constexpr const char* kVerificationStopped = "Verification stopped";
// A verification that found differences (also a report's failure).
inline std::string programsDiffer(size_t differ, size_t compared) {
    return tu::fmt("%d of %d programs differ from the workbook", differ, compared);
}
inline constexpr const char* kUploadCancelled = "Upload cancelled; nothing stored";
inline constexpr const char* kSafetyCopySaved = "Safety copy saved to ";  // + its path
inline std::string workbooksDiffer(std::string_view a, std::string_view b) {
    return tu::fmt("%s and %s differ", a, b);
}
// An empty history: it holds safety copies and backups alike, each a version.
inline std::string noVersions(std::string_view folder) {
    return tu::fmt("no versions (safety copies or backups) in %s", folder);
}
inline std::string journalBroken(std::string_view path, size_t line, std::string_view why) {
    return tu::fmt("%s: line %d is broken: %s", path, line, why);
}
inline std::string journalHolds(std::string_view path, size_t lines) {
    return tu::fmt("%s: %s, the chain holds", path, tu::counted(lines, "line", "lines"));
}
// How many lines are broken, after a line for each (journalBroken).
inline std::string journalLinesBroken(std::string_view path, size_t broken) {
    return tu::fmt("%s: the chain is broken at %d of its lines", path, broken);
}
// journal --head, and the end of backup --all's lines.
inline std::string journalHead(std::string_view path, size_t lines, std::string_view digest) {
    return tu::fmt("%s: %d lines, head %s", path, lines, digest.empty() ? "none" : digest);
}
// The head's lines as journalHead counts them: up to and with the line that has it, the
// header not counted.
inline std::string journalHoldsHead(std::string_view digest, size_t lines) {
    return tu::fmt("the journal holds the head %s after %d lines", digest, lines);
}
// `line`: the file's last line whose chain holds, 0 for none.
inline std::string journalLacksHead(std::string_view path, std::string_view digest, size_t line) {
    return tu::fmt(
        "%s: the journal no longer holds the head %s: it was rewritten or cut after line %d", path,
        digest, line);
}
inline std::string notADigest(std::string_view text) {
    return tu::fmt("journal --verify --head: %q is no chain's head (64 hex digits)", text);
}
// Lines that journal and journal --json pass over (to standard error).
inline std::string journalUnread(std::string_view path, size_t line, std::string_view why) {
    return tu::fmt("%s: line %d is passed over: %s (journal --verify names every broken line)",
                   path, line, why);
}

// ---- backup --all --notify ----
// The notice command's environment: the numbers of changed and failed devices.
inline constexpr std::string_view kChangedVariable = "TALVEN_UNIT_CHANGED";
inline constexpr std::string_view kFailedVariable = "TALVEN_UNIT_FAILED";
inline std::string noticeNotStarted(std::string_view why) {
    return tu::fmt("The notice command could not be started: %s", why);
}
inline std::string noticeFailed(int status) {
    return tu::fmt("The notice command failed with exit status %d", status);
}
inline std::string noticeSignalled(int signal, std::string_view name) {
    return tu::fmt("The notice command was ended by signal %d (%s)", signal, name);
}
inline std::string noticeTimedOut(long long seconds) {
    return "The notice command was ended at its time limit of " +
           tu::counted(static_cast<size_t>(seconds), "second", "seconds");
}
// A notice command that ended well without reading all of its notice: what the journal
// line of its end says.
inline std::string noticeUnread(size_t unread, size_t bytes) {
    return tu::fmt("the command left %d of the notice's %d bytes unread", unread, bytes);
}
// The notice's words; its lines are laid out in reports.cpp.
inline std::string noticeHead(size_t changed, size_t failed) {
    return tu::fmt("Talven Unit backup of every device: %d changed, %d failed.", changed, failed);
}
inline constexpr const char* kNoticeChanged = "Changed since the last version:";
inline constexpr const char* kNoticeFailed = "Failed:";
inline std::string noticeNoDevice(std::string_view why) {
    return tu::fmt("No device was backed up: %s", why);
}
inline std::string noticeDevice(std::string_view device, std::string_view port) {
    return tu::fmt("%s on %s", device, port);
}
// After a changed device's changes: who made them.
inline std::string noticeExplained(std::string_view time, std::string_view user,
                                   std::string_view computer, std::string_view reason,
                                   std::string_view changes) {
    std::string s = tu::fmt("by the upload of %s by %s on %s", time, user.empty() ? "?" : user,
                            computer.empty() ? "?" : computer);
    s += reason.empty() ? std::string(", no reason given") : tu::fmt(", reason %q", reason);
    return s + ": " + std::string(changes);
}
inline std::string noticeUnexplained(std::string_view changes) {
    return "changed at the device, no upload by this tool since the last version explains it: " +
           std::string(changes);
}
inline std::string noticeWhoUnknown(std::string_view why) {
    return "who made the changes is not known: the journal could not be read: " + std::string(why);
}
inline std::string noticeInterrupted(std::string_view time, std::string_view user,
                                     std::string_view computer, std::string_view reason) {
    std::string s = tu::fmt("or by the upload of %s by %s on %s", time, user.empty() ? "?" : user,
                            computer.empty() ? "?" : computer);
    if (!reason.empty()) s += tu::fmt(", reason %q", reason);
    return s + ", which was interrupted: the journal does not say what it stored";
}

// ---- report ----
// The chain's verdict at the top of the page; `lines` written with its thousands.
// `head`: the last line's chain, to compare with one kept elsewhere ("" for none).
inline std::string chainHolds(std::string_view lines, std::string_view head) {
    if (head.empty()) return tu::fmt("The chain holds over %s lines.", lines);
    return tu::fmt("The chain holds over %s lines; head %s.", lines, head);
}
// `count` broken lines, the first at `line`.
inline std::string chainBroken(size_t count, size_t line, std::string_view why) {
    if (count == 1) return tu::fmt("The chain is broken at line %d: %s.", line, why);
    return tu::fmt("The chain is broken at %d lines, first at line %d: %s.", count, line, why);
}
inline std::string chainNotChecked(std::string_view why) {
    return tu::fmt("The chain could not be checked: %s", why);
}
// An upload whose end the journal does not have, with what it was to store.
inline std::string uploadInterrupted(std::string_view toStore) {
    std::string s = "interrupted: ";
    s += progs::text::kInterrupted;
    if (!toStore.empty() && toStore != "0")
        s += tu::fmt(" (it was to store %s %s)", toStore, toStore == "1" ? "program" : "programs");
    return s;
}
inline std::string backupAfterwards(std::string_view time) {
    return tu::fmt("; the backup of %s shows what the device held after it", time);
}
inline constexpr const char* kNoBackupSince = "; no backup of the device was made since";
inline constexpr const char* kInterruptedChanges =
    "Which changes the device acknowledged is not known: the journal has no end of this "
    "upload.";
inline std::string readBackDiffers(std::string_view found) {
    if (found.empty()) return "the read-back differs from the workbook";
    return "the read-back differs from the workbook: " + std::string(found);
}
inline std::string uploadStoppedAfter(std::string_view stored) {
    return tu::fmt("stopped after %s stored: the device holds part of the workbook", stored);
}
// On a backup that found a device changed: the uploads to it since its last backup.
inline std::string explainedByUpload(std::string_view time, std::string_view user,
                                     std::string_view fields) {
    std::string s = tu::fmt("the upload of %s by %s", time, user.empty() ? "?" : user);
    if (!fields.empty()) s += " (" + std::string(fields) + ")";
    return s;
}
inline constexpr const char* kInterruptedFields = "interrupted, what it stored is not known";
inline constexpr const char* kChangedAtTheDevice =
    "changed at the device: no upload by this tool since the last version";
// The chain's word on a line that does not hold, in journal's last column.
inline std::string chainBrokenHere(std::string_view why) {
    return "broken: " + std::string(why);
}
// The chain's word on one line, where the line stands in the report.
inline std::string lineBroken(size_t line, std::string_view why) {
    return tu::fmt("Journal line %d: %s.", line, why);
}
// Each line that does not hold, in the list under the verdict: `line`, "line 6 (its
// time, action, device)"; `after`, the line read before one passed over ("" for none).
inline std::string brokenLineIs(std::string_view line, std::string_view why) {
    return tu::fmt("%s: %s", line, why);
}
inline std::string passedOverLine(size_t line, std::string_view after, std::string_view why) {
    if (after.empty()) return tu::fmt("line %d, passed over at the start: %s", line, why);
    return tu::fmt("line %d, passed over after %s: %s", line, after, why);
}
inline std::string reportWritten(std::string_view path) {
    return tu::fmt("Report written to %s", path);
}

// ---- history ----
// After a device's newest version: since when its programs are as there, and the UTC
// time of the last backup that found them so.
inline std::string unchangedSince(std::string_view since, std::string_view confirmed) {
    return tu::fmt("unchanged since %s, last confirmed %s", since, confirmed);
}
// journal --verify: a line dated after the next one, which the chain does not call
// broken.
inline std::string journalClockAhead(std::string_view path, size_t line, std::string_view time,
                                     size_t next, std::string_view nextTime,
                                     std::string_view computer) {
    return tu::fmt(
        "%s: line %d is dated %s, after line %d (%s) written after it: the clock of %s was "
        "ahead, or the next one's behind",
        path, line, time, next, nextTime, computer.empty() ? "its computer" : computer);
}
// history, after a version whose name's time is later than its file's last write.
inline std::string namedAhead(std::string_view written) {
    return tu::fmt("named ahead of its writing: written %s", written);
}
// history --stale, after the device's name.
inline std::string lastGoodBackup(std::string_view time) {
    return tu::fmt("last good backup %s", time);
}
inline constexpr const char* kNoGoodBackup = "no good backup";

// ---- the command line ----
inline constexpr const char* kNoCommand = "no command given";
inline std::string unknownCommand(std::string_view name) {
    return tu::fmt("unknown command: %s", name);
}
inline std::string notADate(std::string_view text, std::string_view command = "journal") {
    return tu::fmt("%s --since: %q is no date (2026-12-17 or 2026-12-17T08:00:00Z)", command, text);
}
// `flag`: the command and the flag that was given it ("history --stale").
inline std::string notADuration(std::string_view flag, std::string_view text) {
    return tu::fmt("%s: %q is no duration (10s, 30m, 12h or 2d)", flag, text);
}
// `what`: the part of the date or time that does not exist ("month 13").
inline std::string impossibleDate(std::string_view text, std::string_view what,
                                  std::string_view command = "journal") {
    return tu::fmt("%s --since: %q is no date: there is no %s", command, text, what);
}
inline std::string usageOf(std::string_view prog, std::string_view command) {
    return tu::fmt("Usage of %s %s:\n", prog, command);
}
inline std::string optionsGoFirst(std::string_view prog) {
    return tu::fmt("Options go before the command: %s -h lists them.\n", prog);
}
inline constexpr const char* kCommandsHead = "Commands (options go before the command):\n";

}  // namespace cli::text
