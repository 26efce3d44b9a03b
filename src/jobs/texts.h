// The tool's own texts for what the jobs do, shared by the window and talven-cli: the
// boxes, their titles, the progress words, and the jobs' own words. The sentences
// built from a job's results are jobs/sentences.h; the workbook's texts (its headings,
// the file errors, the row filter's reasons) program/texts.h; the records'
// records/texts.h.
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

#include "base/format.h"
#include "jobs/observer.h"

namespace progs::text {

// ---- the outcome of a transfer ----
inline constexpr std::string_view kSavedTo = "Programs seved to ";  // + the workbook's path
inline std::string savedTo(std::string_view path) {
    return std::string(kSavedTo) + tu::shownText(path, SIZE_MAX);
}
inline constexpr std::string_view kUploadDone = "Program uploading done";
inline constexpr std::string_view kUploadError = "Program uploading error";  // box title
inline constexpr std::string_view kBackupError = "Program backup error";     // box title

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

// talven-cli diff A B names a program that only A holds so.
inline constexpr const char* kOnlyInA = "Only in A";
// A backup's changes since the device's last version name a program the device no
// longer holds so, in the Field column.
inline constexpr const char* kNoLongerOnDevice = "No longer on the device";
// backup --all: an adapter the history knows (its serial number names a device's
// folder) is there, but no device answers behind it.
inline constexpr const char* kNoAnswer = "the adapter is there, but the device does not answer";
// backup --all: a device it expected (backed up here of late, or named by --expect) is
// not on this computer: after the device's name.
inline constexpr const char* kNotFoundHere = "was not found on this computer";

// ---- the next step after a failure ----
// The line under a failure's own line that says what to do about it.

// The port or its adapter is gone (tu::Error::Kind::portGone).
inline constexpr std::string_view kPlugInAgain = "Plug the adapter in again, then ";
inline constexpr std::string_view kBackupAgain = "start the backup again";
inline constexpr std::string_view kUploadAgain = "start the upload again";
inline constexpr std::string_view kCompareAgain = "compare again";
// No device answered (tu::Error::Kind noPort, noDevice or timeout): no serial port at
// all, or none with the device behind it, or the device stopped answering.
inline constexpr std::string_view kPlugIn = "Plug the adapter in, then ";
inline constexpr std::string_view kCheckDevice =
    "Check that the device is switched on and its cable is plugged in, then ";
inline constexpr std::string_view kNothingStored = "Nothing was stored.";
// An upload stopped after some stores: the programs after them, as the device held them.
inline std::string notStored(int programs) {
    if (programs == 1) return "The other program is as it was.";
    return tu::fmt("The other %d programs are as they were.", programs);
}
inline constexpr std::string_view kSeeWhatItHolds = "make a backup to see what the device holds";
// The journal could not take the line that an upload begins: no store was sent. A lock
// another program holds (tu::Error::Kind::locked), or any other failure.
inline constexpr std::string_view kJournalLockedStep =
    "Close the program that holds the journal open (a spreadsheet?), then upload again. "
    "Nothing was stored.";
inline constexpr std::string_view kJournalUnwritableStep =
    "Make the journal writable (room on its disk, a folder the tool may write in, a file of "
    "its own at its place), then upload again. Nothing was stored.";
// The journal took the line that an upload began but not its end, also when tried
// again: `programs`, those the device acknowledged ("1, 2, 3"), or "" for none.
inline std::string recordIncomplete(std::string_view programs) {
    if (programs.empty())
        return "The journal's record of this upload is incomplete: it says the upload began, "
               "not how it ended; the device acknowledged no program.";
    return tu::fmt(
        "The journal's record of this upload is incomplete: it says the upload began, not how "
        "it ended; the device acknowledged programs %s.",
        programs);
}

// A backup that failed before its workbook was saved: an existing file is kept whole.
inline std::string fileAsItWas(std::string_view path) {
    return tu::fmt("The file at %s is as it was.", tu::shownText(path, SIZE_MAX));
}
inline std::string nothingSaved(std::string_view path) {
    return tu::fmt("Nothing was saved at %s.", tu::shownText(path, SIZE_MAX));
}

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

// What check warns about a row an upload stores. `cell`: its reference ("C3").
inline std::string unsavedFormula(std::string_view cell) {
    return tu::fmt(
        "%s holds a formula with no saved result: open the workbook in a spreadsheet "
        "program and save it, then upload again",
        cell);
}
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

// The read-back names what the device holds of a program otherwise than stored: each
// field ("Comp 1 holds 12 instead of 10"; an empty value is "empty"), or that it lacks
// the program.
inline std::string heldInstead(std::string_view field, std::string_view device,
                               std::string_view stored) {
    auto value = [](std::string_view v) { return v.empty() ? std::string_view("empty") : v; };
    return tu::fmt("%s holds %s instead of %s", field, value(device), value(stored));
}
inline constexpr const char* kNotHeld = "not on the device";

// The search found several devices and the operator chose none: the search's stop,
// which names what was asked (`choices`: "A50285BI on /dev/ttyUSB0, TU0002 on
// /dev/ttyUSB1").
inline std::string noneChosen(size_t found, std::string_view choices) {
    return tu::fmt("No device was chosen of the %d that answered: %s", found, choices);
}

// After a wrong command line's reason: where the usage is. `prog`: the program as it
// was started; its last element names it.
inline std::string seeHelp(std::string_view prog) {
    const size_t sep = prog.find_last_of("/\\");
    return tu::fmt("%s --help shows the usage.",
                   sep == std::string_view::npos ? prog : prog.substr(sep + 1));
}

// A backup saved its workbook, and the device's history could not keep its programs.
inline std::string historyNotKept(std::string_view why) {
    return "The history could not keep them: " + std::string(why);
}

}  // namespace progs::text
