// What the window's history shows: the devices of the history folder, a device's
// versions newest first with what made each (a backup, or the safety copy before an
// upload, as the journal tells), and the device's journal newest first. Built from
// historyCopies and readJournal, without a display.
#pragma once

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "records/history.h"
#include "records/journal.h"

namespace progs {

// A version of a device, and the journal's line that made it, if any.
struct HistoryVersion {
    HistoryCopy copy;
    // "backup", "before the upload of 12:25 by alice: batch 7, more water", or, where no
    // journal line names the version, that the journal does not tell.
    std::string made;
    std::string user;  // the journal line's user; "" where none names the version
};

// The devices of the copies and of the journal's lines, each once, in the order of
// their newest version (the devices with versions first), then by name.
std::vector<std::string> historyDevices(const std::vector<HistoryCopy>& copies,
                                        const std::vector<JournalLine>& journal);

// The versions of `device` (copies newest first, as historyCopies gives them) with what
// made each. A line names a version by its `copy` field: the same path, or, since a
// shared history folder may be mounted elsewhere, the same file name (a version's name
// holds its time and device, so no two versions share one). An upload's line (its
// safety copy) is taken before a backup's (whose copy may be an equal version kept
// earlier), and of those the oldest.
std::vector<HistoryVersion> deviceVersions(std::string_view device,
                                           const std::vector<HistoryCopy>& copies,
                                           const std::vector<JournalLine>& journal);

// Whether the journal line `e` names the copy `c` as the version it made or kept: by its
// `copy` field's path, or its file name (a shared folder mounted elsewhere).
bool namesCopy(const JournalEntry& e, const HistoryCopy& c);
// Whether `e` is the line of an upload cancelled at its question, which kept its safety
// copy and stored nothing.
bool cancelledUpload(const JournalEntry& e);

// The paths of the copies that only an upload cancelled at its question names: kept
// before an upload that stored nothing (text::kBeforeCancelledUpload).
std::set<std::string> cancelledUploadCopies(const std::vector<HistoryCopy>& copies,
                                            const std::vector<JournalLine>& journal);

// The table of versions: its columns, and a version's cells: when (local time), what
// made it, by whom, its programs (or why it cannot be read).
inline constexpr std::array<const char*, 4> kVersionColumns = {"When", "What made it", "By",
                                                               "Programs"};
using VersionLine = std::array<std::string, kVersionColumns.size()>;
VersionLine versionLine(const HistoryVersion& v);

// The table of a device's journal: when (local time), by whom, what happened.
inline constexpr std::array<const char*, 3> kJournalLineColumns = {"When", "By", "What"};
using JournalLineCells = std::array<std::string, kJournalLineColumns.size()>;
// What a journal line tells, in the words of the upload's question and its boxes:
// "upload done: 3 changed, 2 new, 40 unchanged, 5 stored; reason: batch 7", "backup
// failed: Read line timeout", a changed field's line "program 3, Comp 1: 10 → 20".
std::string journalWhat(const JournalEntry& e);
// The journal lines of `device`, newest first, an upload begun without an end shown as
// interrupted (markInterrupted).
std::vector<JournalLineCells> deviceJournal(std::string_view device,
                                            std::vector<JournalLine> journal);

// A journal line's time in local time, "2027-01-02 12:25:46"; the text as it is where
// it is not a line's time.
std::string journalLocalTime(std::string_view utc);

// What the window's history reads: the copies of the history folder and its journal.
struct HistoryFolder {
    std::string folder;
    std::vector<HistoryCopy> copies;
    std::vector<JournalLine> journal;
    // What did not stop the reading: each device's folder that could not be read.
    std::vector<std::string> notes{};
};
tu::Result<HistoryFolder> readHistoryFolder(const std::string& folder);

}  // namespace progs
