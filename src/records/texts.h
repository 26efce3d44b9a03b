// The words of the records: the history folder's refusals and the journal's lock.
// Worded freely, and may be reworded.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/format.h"

namespace progs::text {

// The journal's failure, before its reason: told after the transfer's own words.
inline constexpr std::string_view kJournalNotWritten = "The journal could not be written: ";
// The journal's failure `e` in those words, of the same kind.
inline tu::Error journalNotWritten(tu::Error e) {
    e.text.insert(0, kJournalNotWritten);
    return e;
}
// How long a transfer waits for the journal's lock, which another program holds.
inline constexpr std::chrono::seconds kJournalLockWait{10};
inline std::string journalLocked(std::string_view path) {
    return tu::fmt("%s is locked by another program: waited %d seconds", path,
                   static_cast<int>(kJournalLockWait.count()));
}
// What `journal` says of an upload that began and has no end line.
inline constexpr const char* kInterrupted =
    "the device may hold some of the changes; a backup shows what it holds";

// The history folder refuses what would take a file elsewhere: a link in it (on
// Windows any reparse point), a name that is not one of its own.
inline std::string linkRefused(std::string_view path) {
    return tu::fmt("%s is a link; the history opens nothing through a link", path);
}
// What ends a journal field cut to its length: the text's own length in characters.
inline std::string cutText(size_t chars) {
    return tu::fmt("… (cut: %d characters in all)", chars);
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

// An adapter whose serial number names a folder that another adapter's device keeps:
// this one is named by its place ("A50285BI@pc1-1-1.3").
inline std::string otherAdapter(std::string_view serial, std::string_view computer,
                                std::string_view place, std::string_view keptAs) {
    return tu::fmt(
        "Another adapter already uses the serial %s (on %s, USB %s); this one is "
        "kept as %s",
        serial, computer, place, keptAs);
}

// Why the journal's reader passes over a line (journal, --verify).
inline constexpr std::string_view kNotClosed = "a quoted field is not closed";
inline constexpr const char* kAfterClosingQuote = "a quoted field goes on after its closing quote";
inline constexpr const char* kQuoteInside = "a quote inside a field that is not quoted";
inline constexpr const char* kBreakOutsideQuotes = "a line break outside quotes";
inline constexpr const char* kNotTheHeader = "the header line is not the journal's";
inline constexpr const char* kChainBroken =
    "its chain does not match: it, or the line before it, was changed, removed or moved";
inline std::string notAWholeLine(std::string_view why) {
    return "not a whole journal line: " + std::string(why);
}
inline std::string fieldsAndChain(size_t fields, bool chained) {
    return tu::fmt("%d fields, the last %s", fields, chained ? "a chain" : "no chain");
}

// The history folder is missing: `namedBy` is what named it (historyPlace), "" where
// the caller was given the folder.
inline std::string noHistoryFolder(std::string_view folder, std::string_view namedBy) {
    std::string s = tu::fmt("the history folder %s does not exist", folder);
    if (!namedBy.empty()) s += tu::fmt(" (named by %s)", namedBy);
    return s;
}
// TALVEN_UNIT_HISTORY names a folder inside one that does not exist: not made.
inline std::string historyNotMade(std::string_view folder, std::string_view variable) {
    return tu::fmt(
        "the history folder %s does not exist (named by %s), nor the folder it would be made "
        "in: is the name right, the share mounted, the drive mapped?",
        folder, variable);
}

// The system names no place for the history folder.
inline constexpr const char* kNoHistoryPosix =
    "no folder for the safety copies: neither XDG_STATE_HOME nor HOME is set";
inline constexpr const char* kNoHistoryWindows =
    "no folder for the safety copies: the local application data folder is unknown";

// The history's versions: what made each (records/historylist.h). An upload's safety
// copy: "before the upload of 12:25 by alice: batch 7, more water", the upload's time
// (local, to the minute), its user and its reason where it has one.
inline constexpr const char* kMadeByBackup = "backup";
// A safety copy whose upload was cancelled at its question: nothing was stored.
inline constexpr const char* kBeforeCancelledUpload = "before an upload that was cancelled";
inline constexpr const char* kNotInJournal = "not in the journal";
inline std::string beforeUpload(std::string_view time, std::string_view user,
                                std::string_view reason) {
    std::string s = "before the upload of ";
    s += time;
    if (!user.empty()) s += " by " + tu::shownText(user);
    if (!reason.empty()) s += ": " + tu::shownText(reason);
    return s;
}

// The programs of a folder's versions could not be kept beside them (records/historylist.h):
// the next opening reads each version again.
inline std::string countsNotKept(std::string_view folder, std::string_view why) {
    return "The programs of the versions in " + std::string(folder) +
           " are read anew at each opening: " + std::string(why);
}

}  // namespace progs::text
