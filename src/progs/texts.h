// The tool's own texts for what the jobs do, shared by the window and talven-cli: the
// boxes, their titles, the progress words, the file errors, and the jobs' own words.
//
// The blocks before "the jobs' own words" are the tool's established texts. Operators
// know them and scripts match them, so they are kept letter for letter, the odd
// spellings included: do not correct them. The link's fixed texts are hw::text
// (hw/hw.h); the window's and talven-cli's own are window/texts.h and cli/texts.h.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "progs/progs.h"

namespace progs::text {

// ---- the outcome of a transfer ----
inline constexpr std::string_view kSavedTo = "Programs seved to ";  // + the workbook's path
inline constexpr std::string_view kUploadDone = "Program uploading done";
inline constexpr std::string_view kUploadError = "Program uploading error";  // box title
inline constexpr std::string_view kBackupError = "Program backup error";     // box title

// ---- the workbook ----
// The header row's cells, A..I: one heading per field of a program.
inline const std::vector<std::string> kHeadings = {
    "PRG No", "Comp 1", "Comp 2", "Comp 3", "Comp 4", "Comp 5", "Comp 6", "Pause", "Mix time, sec"};

// A field as the messages about a row name it: its heading without the unit
// ("Mix time" for "Mix time, sec").
inline std::string fieldName(size_t field) {
    const std::string& h = kHeadings[field];
    return h.substr(0, h.find(','));
}

inline constexpr std::string_view kSavingFailed = "Sving file %q failed: %v";
inline constexpr std::string_view kOpeningFailed = "File %q opening error: %v";
inline constexpr std::string_view kDocumentEmpty = "Document %s empty";
inline constexpr std::string_view kReadingFailed = "Document %q reading error: %v";

// ---- progress while a transfer runs ----
// The window shows at most one change per interval, and so does a terminal.
inline constexpr std::chrono::milliseconds kProgressInterval{50};
// The window writes "…"; a terminal, which may not show it, "...".
inline std::string searching(std::string_view port, std::string_view ellipsis) {
    return "Looking for the device" + std::string(ellipsis) + " (asking " + std::string(port) + ")";
}
inline std::string received(int count) {
    return tu::fmt("Programs received: %d", count);
}
inline std::string storing(int n, int total) {
    return tu::fmt("Storing program %d of %d", n, total);
}
// An upload with safeguards reads the device's programs before its first store and
// again after its last, and saves a safety copy between.
inline std::string savingCopy(std::string_view ellipsis) {
    return "Saving a safety copy" + std::string(ellipsis);
}
// A listing's count so far: a backup's (no step told), or that of an upload's step.
inline std::string listed(int count, std::optional<Observer::Step> step,
                          std::string_view ellipsis) {
    using Step = Observer::Step;
    if (step == Step::reading)
        return tu::fmt("Reading the device's programs%s %d", ellipsis, count);
    if (step == Step::checking) return tu::fmt("Checking the device%s %d", ellipsis, count);
    return received(count);
}
inline std::string stopping(std::string_view ellipsis) {
    return "Stopping" + std::string(ellipsis);
}

// ---- the jobs' own words ----
// Worded freely, and may be reworded. The sentences built from a job's results (the
// upload's plan and table, the read-back's findings, the done and failure lines) are in
// texts.cpp.

// The upload's table names a program the device does not hold yet so, in its Field
// column; so does the journal.
inline constexpr const char* kNewProgram = "New program";
// talven-cli diff A B names a program that only A holds so.
inline constexpr const char* kOnlyInA = "Only in A";
// A backup's changes since the device's last version name a program the device no
// longer holds so, in the Field column.
inline constexpr const char* kNoLongerOnDevice = "No longer on the device";
// backup --all: an adapter the history knows (its serial number names a device's
// folder) is there, but no device answers behind it.
inline constexpr const char* kNoAnswer = "the adapter is there, but the device does not answer";

// The history's versions: what made each (progs/historylist.h). An upload's safety
// copy: "before the upload of 12:25 by alice: batch 7, more water", the upload's time
// (local, to the minute), its user and its reason where it has one.
inline constexpr const char* kMadeByBackup = "backup";
inline constexpr const char* kNotInJournal = "not in the journal";
inline std::string beforeUpload(std::string_view time, std::string_view user,
                                std::string_view reason) {
    std::string s = "before the upload of ";
    s += time;
    if (!user.empty()) s += " by " + std::string(user);
    if (!reason.empty()) s += ": " + std::string(reason);
    return s;
}

// The custom document properties in which a backup names its device and time
// (progs::Origin), as a spreadsheet application shows them under File › Properties.
// Workbooks already written hold these names: a new name would not find them.
inline constexpr std::string_view kDeviceProperty = "Talven Unit device";
inline constexpr std::string_view kTakenProperty = "Talven Unit backup time";

// ---- the next step after a failure ----
// The line under a failure's own line that says what to do about it.

// A file an upload or check cannot read as a workbook: not a ZIP archive (an .xls, a
// text file), or an archive without a workbook in it (an .ods); `name`: the file's name.
inline std::string notAWorkbook(std::string_view name) {
    return tu::fmt(
        "%s is not an XLSX workbook; an .xls or .ods file? Save it as .xlsx in the spreadsheet "
        "program.",
        name);
}
// The port or its adapter is gone (tu::Error::portGone).
inline constexpr std::string_view kPlugInAgain = "Plug the adapter in again, then ";
inline constexpr std::string_view kBackupAgain = "start the backup again";
inline constexpr std::string_view kUploadAgain = "start the upload again";
inline constexpr std::string_view kNothingStored = "Nothing was stored.";
inline constexpr std::string_view kSeeWhatItHolds = "make a backup to see what the device holds";
// A backup that failed before its workbook was saved: an existing file is kept whole.
inline std::string fileAsItWas(std::string_view path) {
    return tu::fmt("The file at %s is as it was.", path);
}
inline std::string nothingSaved(std::string_view path) {
    return tu::fmt("Nothing was saved at %s.", path);
}

// The journal's failure, before its reason: told after the transfer's own words.
inline constexpr std::string_view kJournalNotWritten = "The journal could not be written: ";
// How long a transfer waits for the journal's lock, which another program holds.
inline constexpr std::chrono::seconds kJournalLockWait{10};
inline std::string journalLocked(std::string_view path) {
    return tu::fmt("%s is locked by another program: waited %d seconds", path,
                   static_cast<int>(kJournalLockWait.count()));
}
// What `journal` says of an upload that began and has no end line.
inline constexpr const char* kInterrupted =
    "the device may hold some of the changes; a backup shows what it holds";

// The device answered the store of a program with an empty line: said on the line after
// the device's own (empty) one. `program`: its number as the tool shows it ("7").
inline std::string emptyStoreReply(std::string_view program) {
    return tu::fmt("The device refused program %s with an empty reply", program);
}

// A guarded upload read the device back after its stores, and that failed.
inline std::string readBackFailed(int stored, std::string_view why) {
    if (stored == 0)
        return tu::fmt("Nothing needed storing, but reading the programs back failed: %s", why);
    if (stored == 1) return tu::fmt("The program was stored, but reading it back failed: %s", why);
    return tu::fmt("All %d programs were stored, but reading them back failed: %s", stored, why);
}

// The history folder refuses what would take a file elsewhere: a link in it (on
// Windows any reparse point), a name that is not one of its own.
inline std::string linkRefused(std::string_view path) {
    return tu::fmt("%s is a link; the history opens nothing through a link", path);
}
inline std::string notInFolder(std::string_view name, std::string_view folder) {
    return tu::fmt("%q does not name a file of its own in %s", name, folder);
}
inline std::string notADeviceName(std::string_view device) {
    return tu::fmt("%q does not name a device's folder in the history", device);
}
inline std::string noFreeName(std::string_view device, std::string_view time,
                              std::string_view folder) {
    return tu::fmt("no free name for a copy of %s at %s in %s", device, time, folder);
}

// Why the row filter skips a row.
inline constexpr const char* kEmptyRow = "empty row";
// `what`: what in cell `cell` the device's line cannot carry.
inline constexpr const char* kComma = "a comma";
inline constexpr const char* kLineBreak = "a line break";
inline constexpr const char* kCarriageReturn = "a carriage return";
inline std::string cannotCarry(std::string_view cell, std::string_view what) {
    return tu::fmt("cell %s holds %s, which the device's line cannot carry", cell, what);
}
inline std::string notAProgNumber(std::string_view quoted) {
    return tu::fmt("first cell %s is not a program number 1..999", quoted);
}
inline std::string fieldEmpty(size_t field, std::string_view column) {
    return tu::fmt("%s (column %s) is empty", fieldName(field), column);
}

// What check warns about a row an upload stores.
inline std::string notWhole(std::string_view what, std::string_view quoted) {
    return tu::fmt("%s %s is not a whole number; the device may refuse it or read it otherwise",
                   what, quoted);
}
inline std::string componentName(size_t k) {
    return tu::fmt("component %d", k);
}
inline constexpr const char* kMixingTime = "mixing time";
inline std::string pauseSentAs(std::string_view quoted, std::string_view sent) {
    return tu::fmt("pause %s is sent as %s: pause on", quoted, sent);
}
// `columns`: "column J", or "columns J to M".
inline std::string beyondNine(size_t cells, std::string_view columns) {
    return tu::fmt("%d cells; only the first nine are sent, not %s", cells, columns);
}
inline std::string alsoStoredBy(int number, size_t row) {
    return tu::fmt("program %d is also stored by row %d; the device keeps this later row", number,
                   row);
}

// A guarded upload's workbook whose first sheet holds no program rows: that sheet's
// quoted name where it has one, and the quoted names of the sheets that hold some.
inline std::string firstSheetWithoutRows(std::optional<std::string_view> quotedName,
                                         const std::vector<std::string>& holding) {
    if (!quotedName) return "The first sheet holds no program rows.";
    std::string s = tu::fmt("The first sheet, %s, holds no program rows", *quotedName);
    if (holding.empty()) return s + ".";
    std::string list;
    for (size_t i = 0; i < holding.size(); ++i) {
        if (i > 0) list += i + 1 == holding.size() ? " and " : ", ";
        list += holding[i];
    }
    s += tu::fmt("; the programs are on %s %s.", holding.size() == 1 ? "sheet" : "sheets", list);
    return s;
}

}  // namespace progs::text
