
/*
 * Turns a history folder into an index by device: each device's versions, with who made them and
 * why, and its journal lines, last written first. readHistoryIndex reads the folder through
 * readHistoryFolder, and historyIndex joins copies to journal lines by file name alone. Counting a
 * copy's programs means reading its workbook, so KeptCounts stores the counts with the file sizes
 * in a file in each folder; count has to run before keep, which writes what count has seen.
 * Trouble with that file costs time or adds a note, but does not stop the reading.
 */
#include "records/historylist.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

#include "base/format.h"
#include "program/texts.h"
#include "records/history.h"
#include "records/history_os.h"
#include "records/journal.h"
#include "records/texts.h"
#include "xlsx/fs.h"

namespace progs {

namespace {

namespace fs = std::filesystem;

fs::path fsPath(const std::string& utf8) {
    // The u8string tells fs::path that the bytes are UTF-8; from a plain string Windows would read
    // them in its own code page.
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The last element of a path, after its last slash or backslash: a copy's field written
// on a computer that mounts the folder elsewhere, or on the other system, still names
// its file.
std::string_view fileName(std::string_view path) {
    // The result is a view into `path`, which must outlive it. historyIndex keys a map by such
    // views.
    const size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// The folder of a path: what comes before its last separator ("" where none).
std::string folderOf(const std::string& path) {
    const size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

// "12:25": a line's time, local, to the minute.
std::string clockTime(std::string_view utc) {
    const std::string t = journalLocalTime(utc);
    // From "2024-05-03 12:25:40" this takes the five characters at 11, "12:25". A time that could
    // not be read does not have that form and is shown whole.
    return t.size() >= 16 && t[10] == ' ' ? t.substr(11, 5) : t;
}

}  // namespace

bool cancelledUpload(const JournalEntry& e) {
    return e.action == "upload" && e.outcome == "cancelled";
}

// The paths of the copies named by a cancelled upload and by no other line. A file that a backup
// line names too ends as {true, true} and stays out. Matching is by file name, the result by the
// copy's own path.
std::set<std::string> cancelledUploadCopies(const std::vector<HistoryCopy>& copies,
                                            const std::vector<JournalLine>& journal) {
    // By file name, as the history window names versions: whether a cancelled upload
    // names it, and another line.
    std::map<std::string, std::pair<bool, bool>, std::less<>> named;
    for (const auto& l : journal) {
        // Lines without a copy, or about a single program, say nothing of who made a version.
        if (l.entry.copy.empty() || !l.entry.program.empty()) continue;
        auto& [cancelled, other] = named[std::string(fileName(l.entry.copy))];
        (cancelledUpload(l.entry) ? cancelled : other) = true;
    }
    std::set<std::string> paths;
    for (const auto& c : copies) {
        auto at = named.find(fileName(c.path));
        if (at != named.end() && at->second.first && !at->second.second) paths.insert(c.path);
    }
    return paths;
}

// A time that cannot be read comes back unchanged, so the line still shows something.
std::string journalLocalTime(std::string_view utc) {
    const auto seconds = journalSeconds(utc);
    if (!seconds) return std::string(utc);
    return timeText(localTimeOf(*seconds));
}

// Each device once: first those with versions, in the copies' order, then those known only from
// the journal, sorted. Copies of B and A with journal lines of D, A and C give B, A, C, D. Empty
// names are dropped.
std::vector<std::string> historyDevices(const std::vector<HistoryCopy>& copies,
                                        const std::vector<JournalLine>& journal) {
    std::vector<std::string> devices;
    auto add = [&devices](const std::string& d) {
        if (!d.empty() && std::find(devices.begin(), devices.end(), d) == devices.end())
            devices.push_back(d);
    };
    for (const auto& c : copies) add(c.device);
    // Marks where the journal's own devices begin; only what follows is sorted.
    const size_t withVersions = devices.size();
    for (const auto& l : journal) add(l.entry.device);
    std::sort(devices.begin() + static_cast<std::ptrdiff_t>(withVersions), devices.end());
    return devices;
}

VersionLine versionLine(const HistoryVersion& v) {
    // Where the programs could not be counted, the error's text stands in the count's place.
    return {timeText(v.copy.time), v.made, v.user,
            v.copy.programs ? std::to_string(*v.copy.programs) : v.copy.programs.error().text};
}

// Fails only when the copies cannot be listed or the journal cannot be read. A copy that was not
// read, or counts that could not be stored, become notes beside the rest.
tu::Result<HistoryFolder> readHistoryFolder(const std::string& folder) {
    HistoryFolder h{folder, {}, {}};
    std::vector<tu::Error> unread;
    // Counted below, all at once.
    auto copies = historyCopies(History{folder}, &unread,
                                [](const std::string&) -> tu::Result<size_t> { return 0; });
    if (!copies) return tu::fail(copies.error());
    for (auto& u : unread) h.notes.push_back(std::move(u.text));
    h.copies = std::move(*copies);
    // count replaces the 0 that the callback above put in every copy, or puts the error there.
    KeptCounts counts;
    counts.count(h.copies);
    for (auto& note : counts.keep()) h.notes.push_back(std::move(note));
    auto journal = readJournal(journalPath(folder));
    if (!journal) return tu::fail(journal.error());
    h.journal = std::move(*journal);
    return h;
}

// Takes the folder by value and moves its parts out, except the journal: `made` points into its
// entries, so it must stay in place until the end.
HistoryIndex historyIndex(HistoryFolder h) {
    HistoryIndex index{std::move(h.folder), {}, std::move(h.notes)};
    for (std::string& name : historyDevices(h.copies, h.journal))
        index.devices.push_back({std::move(name), {}, {}});
    // The keys are views of the names in index.devices, so no device may be added from here on.
    std::unordered_map<std::string_view, size_t> at;  // a device's place in index.devices
    for (size_t d = 0; d < index.devices.size(); ++d) at[index.devices[d].name] = d;

    // The one pass over the journal: for each file name a line's copy names, its first
    // upload and first backup.
    struct Makers {
        const JournalEntry* upload = nullptr;
        const JournalEntry* backup = nullptr;
        const JournalEntry* cancelled = nullptr;  // an upload cancelled at its question
    };
    std::unordered_map<std::string_view, Makers> made;
    // Done first, so that the makers and the texts from journalWhat below see the marked entries.
    markInterrupted(h.journal);
    for (const JournalLine& l : h.journal) {
        const JournalEntry& e = l.entry;
        if (e.copy.empty() || !e.program.empty()) continue;
        Makers& m = made[fileName(e.copy)];
        if (cancelledUpload(e)) {
            if (m.cancelled == nullptr) m.cancelled = &e;
        } else if (e.action == "upload" && m.upload == nullptr) {
            m.upload = &e;
        }
        if (e.action == "backup" && m.backup == nullptr) m.backup = &e;
    }
    for (HistoryCopy& c : h.copies) {
        // From here `c` is moved from, so the path is read from v.copy. The text set here stays
        // where no journal line names the file.
        HistoryVersion v{std::move(c), text::kNotInJournal, ""};
        if (auto m = made.find(fileName(v.copy.path)); m != made.end()) {
            // An upload wins over a backup, and a backup over a cancelled upload, whatever their
            // order in the journal: a file first named by a cancelled upload and later by a backup
            // counts as made by the backup.
            if (const JournalEntry* up = m->second.upload) {
                v.made = text::beforeUpload(clockTime(up->time), up->user, up->reason);
                v.user = up->user;
            } else if (const JournalEntry* b = m->second.backup) {
                v.made = text::kMadeByBackup;
                v.user = b->user;
            } else if (const JournalEntry* x = m->second.cancelled) {
                v.made = text::kBeforeCancelledUpload;
                v.user = x->user;
            }
        }
        index.devices[at.at(v.copy.device)].versions.push_back(std::move(v));
    }
    // Walks backwards, so the latest line comes first in each table. Lines without a device have
    // no place here and are skipped.
    for (auto l = h.journal.rbegin(); l != h.journal.rend(); ++l) {
        auto d = at.find(l->entry.device);
        if (d == at.end()) continue;
        index.devices[d->second].journal.add(
            {journalLocalTime(l->entry.time), l->entry.user, journalWhat(l->entry)});
    }
    return index;
}

// Puts all cells in one string, each closed by a NUL, and notes where each begins: "ab" and "c" in
// an empty table give starts 0 and 3. Offsets are kept rather than pointers because text_ may move
// as it grows.
void JournalTable::add(const JournalLineCells& line) {
    for (const std::string& cell : line) {
        starts_.push_back(text_.size());
        text_ += cell;
        text_ += '\0';
    }
}

// The pointers lead into text_ and hold only until the next add.
std::vector<const char*> JournalTable::cells() const {
    std::vector<const char*> cells;
    cells.reserve(starts_.size());
    for (size_t at : starts_) cells.push_back(text_.data() + at);
    return cells;
}

JournalLineCells JournalTable::line(size_t i) const {
    JournalLineCells cells;
    for (size_t c = 0; c < cells.size(); ++c)
        cells[c] = text_.data() + starts_[i * kJournalLineColumns.size() + c];
    return cells;
}

tu::Result<HistoryIndex> readHistoryIndex(const std::string& folder) {
    auto h = readHistoryFolder(folder);
    if (!h) return tu::fail(h.error());
    return historyIndex(std::move(*h));
}

// Loads a folder's counts at its first use. The entry is made before the file is read, so a file
// that is missing or unreadable leaves it empty and is not tried again. A line holds name, size
// and programs, with tabs between: "a.xlsx", 5120, 12.
KeptCounts::Folder& KeptCounts::folder(const std::string& path) {
    if (auto f = folders_.find(path); f != folders_.end()) return f->second;
    Folder& f = folders_[path];
    // What is not a regular file there holds no counts, and is never opened.
    const std::string file = os::inFolder(path, kCountsFile);
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(fsPath(file), ec))) return f;
    auto text = xlsx::readFile(file);
    if (!text) return f;  // each version read again, and its count kept anew
    std::string_view rest = *text;
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        const size_t t1 = line.find('\t');
        const size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
        // A damaged line is passed over; its copy is simply counted anew.
        if (t2 == std::string_view::npos) continue;
        auto number = [](std::string_view digits, auto& into) {
            const char* end = digits.data() + digits.size();
            auto r = std::from_chars(digits.data(), end, into);
            // The whole field must be the number: "12x" stops short of the end and is refused, as
            // is an empty field.
            return !digits.empty() && r.ec == std::errc() && r.ptr == end;
        };
        Kept k;
        if (number(line.substr(t1 + 1, t2 - t1 - 1), k.size) &&
            number(line.substr(t2 + 1), k.programs))
            f.kept.emplace(std::string(line.substr(0, t1)), k);
    }
    return f;
}

// A kept count holds while the file has the same name and size. The size goes back to the caller
// even when there is no count, since count stores it with the new one.
std::optional<size_t> KeptCounts::kept(const std::string& path, uint64_t& size, bool& sized) {
    const std::string_view name = fileName(path);
    std::error_code ec;
    size = fs::file_size(fsPath(path), ec);
    sized = !ec;
    if (!sized) return std::nullopt;
    Folder& f = folder(folderOf(path));
    auto k = f.kept.find(name);
    if (k == f.kept.end() || k->second.size != size) return std::nullopt;
    // Only what is seen gets written back, so the entries of removed copies drop out.
    f.seen.emplace(std::string(name), k->second);
    return k->second.programs;
}

// Takes the kept counts first, then reads the remaining workbooks on several threads. folders_ is
// touched only before the threads start and after they have ended, so it needs no lock.
void KeptCounts::count(std::vector<HistoryCopy>& copies) {
    struct Read {
        size_t copy;
        uint64_t size;
        bool sized;
    };
    std::vector<Read> reads;
    for (size_t i = 0; i < copies.size(); ++i) {
        Read r{i, 0, false};
        if (auto n = kept(copies[i].path, r.size, r.sized)) {
            copies[i].programs = *n;
        } else {
            reads.push_back(r);
        }
    }
    // Each thread takes the next workbook to read, and gives only its own copy's count.
    std::atomic<size_t> next{0};
    auto work = [&] {
        // fetch_add hands each index to one thread, so no two write the same copy, and the vector
        // does not change size meanwhile.
        for (size_t i; (i = next.fetch_add(1)) < reads.size();)
            copies[reads[i].copy].programs = copyPrograms(copies[reads[i].copy].path);
    };
    {
        // The jthreads join when this block ends, so all counts are in before the loop below. The
        // calling thread works too, hence t from 1: three reads start at most two helpers.
        std::vector<std::jthread> helpers;
        for (unsigned t = 1; t < kCountingThreads && t < reads.size(); ++t)
            helpers.emplace_back(work);
        work();
    }
    for (const Read& r : reads) {
        const HistoryCopy& c = copies[r.copy];
        // A failed count is not kept, so that copy is read again next time.
        if (!c.programs || !r.sized) continue;
        const std::string_view name = fileName(c.path);
        folder(folderOf(c.path)).seen.emplace(std::string(name), Kept{r.size, *c.programs});
    }
}

std::vector<std::string> KeptCounts::keep() {
    std::vector<std::string> failed;
    for (const auto& [path, f] : folders_) {
        // Writes only where something changed, a removed copy included: three kept and two seen
        // means a new file.
        if (f.seen == f.kept) continue;
        std::string text;
        for (const auto& [name, k] : f.seen)
            text += name + '\t' + std::to_string(k.size) + '\t' + std::to_string(k.programs) + '\n';
        if (auto w = xlsx::replaceFile(os::inFolder(path, kCountsFile), text); !w)
            failed.push_back(text::countsNotKept(path, w.error().text));
    }
    return failed;
}

// One line of text for a journal entry. A program's change reads "program 12, Name: A → B", a new
// program only its new value. An action reads like "upload done: 2 changed, 1 new, 5 unchanged, 3
// stored"; empty counts are left out, and new ones show only beside changed ones.
std::string journalWhat(const JournalEntry& e) {
    if (!e.program.empty()) {
        std::string s = "program " + e.program + ", " + e.field + ": ";
        if (e.field == text::kNewProgram) return s + e.after;
        return s + e.before + " \u2192 " + e.after;
    }
    std::string s = e.action + " " + e.outcome;
    std::vector<std::string> counts;
    if (!e.changed.empty() && e.action != "verify") {
        counts.push_back(e.changed + " changed");
        if (!e.added.empty()) counts.push_back(e.added + " new");
    }
    if (!e.unchanged.empty() && e.action != "verify") counts.push_back(e.unchanged + " unchanged");
    if (!e.stored.empty()) {
        // A begun line counts what it is to store.
        const bool begun = e.outcome == kBegunOutcome || e.outcome == kInterruptedOutcome;
        counts.push_back(e.action == "upload" ? e.stored + (begun ? " to store" : " stored")
                                              : (e.stored == "1" ? std::string("1 program")
                                                                 : e.stored + " programs"));
    }
    if (!e.check.empty()) counts.push_back(e.action == "verify" ? e.check : "read back " + e.check);
    for (size_t i = 0; i < counts.size(); ++i) s += (i == 0 ? ": " : ", ") + counts[i];
    // Follows ": " when no counts came before, else "; ". "no answer / port 3" is cut to "no
    // answer"; without " / " the text stays whole.
    if (!e.error.empty()) {
        // Its first line: the rest is in the journal's file.
        s += (counts.empty() ? ": " : "; ") + tu::shownText(e.error.substr(0, e.error.find(" / ")));
    }
    if (!e.reason.empty()) s += "; reason: " + tu::shownText(e.reason);
    return s;
}

}  // namespace progs
