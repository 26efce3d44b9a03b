// What the window's history shows: the devices of the history folder, a device's
// versions newest first with what made each (a backup, or the safety copy before an
// upload, as the journal tells), and the device's journal newest first. Built from
// historyCopies and readJournal, without a display.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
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
// A table of such lines held in one text, each cell ending in a NUL: a journal of a
// million lines is a few blocks of memory, not millions.
class JournalTable {
  public:
    void add(const JournalLineCells& line);
    size_t lines() const { return starts_.size() / kJournalLineColumns.size(); }
    // Every cell, line by line, as uiListViewSetRows takes them; valid while the table
    // is neither changed nor gone.
    std::vector<const char*> cells() const;
    JournalLineCells line(size_t i) const;

  private:
    std::string text_;
    std::vector<size_t> starts_;  // of each cell in text_
};
// What a journal line tells, in the words of the upload's question and its boxes:
// "upload done: 3 changed, 2 new, 40 unchanged, 5 stored; reason: batch 7", "backup
// failed: Read line timeout", a changed field's line "program 3, Comp 1: 10 → 20".
std::string journalWhat(const JournalEntry& e);
// A journal line's time in local time, "2027-01-02 12:25:46"; the text as it is where
// it is not a line's time.
std::string journalLocalTime(std::string_view utc);

// What the window's history reads: the copies of the history folder, each with its
// programs as kept in its folder (KeptCounts), and its journal.
struct HistoryFolder {
    std::string folder;
    std::vector<HistoryCopy> copies;
    std::vector<JournalLine> journal;
    // What did not stop the reading: each device's folder that could not be read, and
    // each folder whose counts could not be kept.
    std::vector<std::string> notes{};
};
tu::Result<HistoryFolder> readHistoryFolder(const std::string& folder);

// A device of the history as the window shows it.
struct HistoryDevice {
    std::string name;
    // Its copies newest first, with what made each. A line names a version by its
    // `copy` field's file name (the same path, or, since a shared history folder may be
    // mounted elsewhere, another path to the same name: a version's name holds its time
    // and device, so no two versions share one). An upload's line (its safety copy) is
    // taken before a backup's (whose copy may be an equal version kept earlier), and of
    // those the oldest; an upload cancelled at its question names the version it equals
    // too, and made it only where no other line names it.
    std::vector<HistoryVersion> versions;
    // Its journal lines newest first, an upload begun without an end shown as
    // interrupted (markInterrupted).
    JournalTable journal;
};

// The history's devices in historyDevices' order, built in one pass over the journal
// and one over the copies.
struct HistoryIndex {
    std::string folder;
    std::vector<HistoryDevice> devices;
    std::vector<std::string> notes;  // the folder's
};
HistoryIndex historyIndex(HistoryFolder h);
// readHistoryFolder, then historyIndex.
tu::Result<HistoryIndex> readHistoryIndex(const std::string& folder);

// The programs of each version, read from its workbook once and then kept in a file
// beside it: a folder of versions holds kCountsFile, a line per version, "name TAB size
// TAB programs". A version whose size is not the one kept is read again; one that
// cannot be read is not kept, and is read again at the next opening.
inline constexpr std::string_view kCountsFile = ".counts";
inline constexpr unsigned kCountingThreads = 4;
class KeptCounts {
  public:
    // Gives each copy its programs (copyPrograms) as kept where they are; those not
    // kept are read from their workbooks, a few at once (kCountingThreads).
    void count(std::vector<HistoryCopy>& copies);
    // Writes the counts of every folder whose versions or counts have changed, each
    // file replaced whole (xlsx::replaceFile); a line for each folder where that failed.
    std::vector<std::string> keep();

  private:
    // The count kept for `path`, recorded as seen; none where it must be read.
    std::optional<size_t> kept(const std::string& path, uint64_t& size, bool& sized);
    struct Kept {
        uint64_t size = 0;
        size_t programs = 0;
        bool operator==(const Kept&) const = default;
    };
    struct Folder {
        std::map<std::string, Kept, std::less<>> kept, seen;
    };
    Folder& folder(const std::string& path);
    std::map<std::string, Folder, std::less<>> folders_;
};

}  // namespace progs
