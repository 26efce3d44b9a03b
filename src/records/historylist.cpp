
#include "records/historylist.h"

#include <algorithm>
#include <map>
#include <set>

#include "program/texts.h"
#include "records/history.h"
#include "records/journal.h"
#include "records/texts.h"

namespace progs {

namespace {

// The last element of a path, after its last slash or backslash: a copy's field written
// on a computer that mounts the folder elsewhere, or on the other system, still names
// its file.
std::string_view fileName(std::string_view path) {
    const size_t sep = path.find_last_of("/\\");
    return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

// "12:25": a line's time, local, to the minute.
std::string clockTime(std::string_view utc) {
    const std::string t = journalLocalTime(utc);
    return t.size() >= 16 && t[10] == ' ' ? t.substr(11, 5) : t;
}

}  // namespace

bool namesCopy(const JournalEntry& e, const HistoryCopy& c) {
    if (e.copy.empty() || !e.program.empty()) return false;
    return e.copy == c.path || fileName(e.copy) == fileName(c.path);
}

bool cancelledUpload(const JournalEntry& e) {
    return e.action == "upload" && e.outcome == "cancelled";
}

std::set<std::string> cancelledUploadCopies(const std::vector<HistoryCopy>& copies,
                                            const std::vector<JournalLine>& journal) {
    // By file name, as namesCopy: whether a cancelled upload names it, and another line.
    std::map<std::string, std::pair<bool, bool>, std::less<>> named;
    for (const auto& l : journal) {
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

std::string journalLocalTime(std::string_view utc) {
    const auto seconds = journalSeconds(utc);
    if (!seconds) return std::string(utc);
    return timeText(localTimeOf(*seconds));
}

std::vector<std::string> historyDevices(const std::vector<HistoryCopy>& copies,
                                        const std::vector<JournalLine>& journal) {
    std::vector<std::string> devices;
    auto add = [&devices](const std::string& d) {
        if (!d.empty() && std::find(devices.begin(), devices.end(), d) == devices.end())
            devices.push_back(d);
    };
    for (const auto& c : copies) add(c.device);
    const size_t withVersions = devices.size();
    for (const auto& l : journal) add(l.entry.device);
    std::sort(devices.begin() + static_cast<std::ptrdiff_t>(withVersions), devices.end());
    return devices;
}

std::vector<HistoryVersion> deviceVersions(std::string_view device,
                                           const std::vector<HistoryCopy>& copies,
                                           const std::vector<JournalLine>& journal) {
    std::vector<HistoryVersion> versions;
    for (const auto& c : copies) {
        if (c.device != device) continue;
        const JournalEntry* upload = nullptr;
        const JournalEntry* backup = nullptr;
        // An upload cancelled at its question names the version it equals too; it made
        // the version only where no other line names it.
        const JournalEntry* cancelled = nullptr;
        for (const auto& l : journal) {
            if (!namesCopy(l.entry, c)) continue;
            if (cancelledUpload(l.entry)) {
                if (cancelled == nullptr) cancelled = &l.entry;
            } else if (l.entry.action == "upload" && upload == nullptr) {
                upload = &l.entry;
            }
            if (l.entry.action == "backup" && backup == nullptr) backup = &l.entry;
        }
        HistoryVersion v{c, text::kNotInJournal, ""};
        if (upload != nullptr) {
            v.made = text::beforeUpload(clockTime(upload->time), upload->user, upload->reason);
            v.user = upload->user;
        } else if (backup != nullptr) {
            v.made = text::kMadeByBackup;
            v.user = backup->user;
        } else if (cancelled != nullptr) {
            v.made = text::kBeforeCancelledUpload;
            v.user = cancelled->user;
        }
        versions.push_back(std::move(v));
    }
    return versions;
}

VersionLine versionLine(const HistoryVersion& v) {
    return {timeText(v.copy.time), v.made, v.user,
            v.copy.programs ? std::to_string(*v.copy.programs) : v.copy.programs.error().text};
}

std::vector<JournalLineCells> deviceJournal(std::string_view device,
                                            std::vector<JournalLine> journal) {
    markInterrupted(journal);
    std::vector<JournalLineCells> lines;
    for (auto l = journal.rbegin(); l != journal.rend(); ++l) {
        if (l->entry.device != device) continue;
        lines.push_back({journalLocalTime(l->entry.time), l->entry.user, journalWhat(l->entry)});
    }
    return lines;
}

tu::Result<HistoryFolder> readHistoryFolder(const std::string& folder) {
    HistoryFolder h{folder, {}, {}};
    std::vector<tu::Error> unread;
    auto copies = historyCopies(History{folder}, &unread);
    if (!copies) return tu::fail(copies.error());
    for (auto& u : unread) h.notes.push_back(std::move(u.text));
    h.copies = std::move(*copies);
    auto journal = readJournal(journalPath(folder));
    if (!journal) return tu::fail(journal.error());
    h.journal = std::move(*journal);
    return h;
}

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
    if (!e.error.empty()) {
        // Its first line: the rest is in the journal's file.
        s += (counts.empty() ? ": " : "; ") + e.error.substr(0, e.error.find(" / "));
    }
    if (!e.reason.empty()) s += "; reason: " + e.reason;
    return s;
}

}  // namespace progs
