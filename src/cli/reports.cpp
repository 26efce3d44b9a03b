/*
 * Lays out results that the caller has already gathered as plain text or JSON and hands them back
 * as strings; printing is left to the caller. Some functions work in sequence: unconfirmed() makes
 * a map, confirm() fills it from journal entries in order, and the history listings read it. The
 * journal listing is built from a start, then one piece per line, so a caller can write it as it
 * goes. notice() is the one that fetches data itself: for the first changed device it reads the
 * journal, and noticeWho() matches each change to an upload in it.
 */
#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "base/format.h"
#include "cli/cli.h"
#include "cli/texts.h"
#include "jobs/backupall.h"
#include "jobs/check.h"
#include "jobs/diff.h"
#include "jobs/texts.h"
#include "jobs/verify.h"
#include "program/texts.h"
#include "program/xls.h"
#include "records/deviceid.h"
#include "records/history.h"
#include "records/journal.h"
#include "records/texts.h"

namespace cli {

namespace {

std::string programs(size_t n) {
    return tu::counted(n, "program", "programs");
}

// "2 and 4", "2, 3 and 4"
std::string rowList(const std::vector<size_t>& rows) {
    // The separator goes in front of each row but the first, and is " and " only before the last:
    // {2, 3, 4} gives "2", then ", 3", then " and 4". One row is just its number, and no rows give
    // "".
    std::string s;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) s += i + 1 == rows.size() ? " and " : ", ";
        s += std::to_string(rows[i]);
    }
    return s;
}

}  // namespace

std::string skipLine(size_t row, const std::string& reason) {
    return tu::fmt("row %d: skip: %s\n", row, reason);
}

std::string warningLine(size_t row, const std::string& warning) {
    return tu::fmt("row %d: warning: %s\n", row, warning);
}

std::string checkText(const progs::WorkbookCheck& check) {
    std::string t;
    if (check.origin) t += progs::originText(*check.origin) + "\n";
    for (const auto& r : check.rows) {
        // An empty request is what marks a row as skipped; its reason is then the one thing shown
        // of it, and the row's warnings are not listed.
        if (r.request.empty()) {
            t += skipLine(r.row, r.reason);
            continue;
        }
        std::string head = "row ";
        head += std::to_string(r.row) + ": ";
        t += head + "store " + r.request + "\n";
        for (const auto& w : r.warnings) t += warningLine(r.row, w);
    }
    t += tu::fmt("%d to store, %d skipped, %s\n", check.stores, check.skips,
                 tu::counted(check.warnings, "warning", "warnings"));
    if (!check.note.empty()) t += check.note + "\n";
    return t;
}

std::string checkJson(const progs::WorkbookCheck& check) {
    std::string j = "{\"rows\":[";
    for (const auto& r : check.rows) {
        // The comma depends on the address of the element, so the loop has to go by reference: a
        // copy would never have the address of front(), and the first row would get a comma too.
        // The warnings below work in the same way.
        if (&r != &check.rows.front()) j += ',';
        j += "{\"row\":";
        j += std::to_string(r.row);
        if (r.request.empty()) {
            j += ",\"action\":\"skip\",\"reason\":";
            j += jsonString(r.reason) + "}";
            continue;
        }
        j += ",\"action\":\"store\",\"request\":";
        j += jsonString(r.request) + ",\"warnings\":[";
        for (const auto& w : r.warnings) {
            if (&w != &r.warnings.front()) j += ',';
            j += jsonString(w);
        }
        j += "]}";
    }
    // Closes the rows but leaves the outer object open, so that the note and the origin can follow
    // as optional members; the last line of the function closes it.
    j += tu::fmt("],\"store\":%d,\"skipped\":%d,\"warnings\":%d", check.stores, check.skips,
                 check.warnings);
    if (!check.note.empty()) j += ",\"note\":" + jsonString(check.note);
    if (check.origin) {
        j += ",\"origin\":{\"device\":" + jsonString(check.origin->device) +
             ",\"taken\":" + jsonString(check.origin->taken) + "}";
    }
    return j + "}\n";
}

std::string verifyText(const progs::Verification& v) {
    using Kind = progs::Finding::Kind;
    std::string t;
    // Counted here while the findings are written; the compared and equal totals come from `v`. A
    // repeated program gets its line but adds to none of these three counts.
    size_t differ = 0, missing = 0, onlyOnDevice = 0;
    for (const auto& f : v.findings) {
        t += "program " + f.program + ": ";
        switch (f.kind) {
            case Kind::differs:
                ++differ;
                t += "device " + f.device + " / workbook " + f.workbook;
                break;
            case Kind::missing:
                ++missing;
                t += "missing from the device / workbook " + f.workbook;
                break;
            case Kind::repeated:
                t += "in workbook rows ";
                t += rowList(f.rows) +
                     "; the last is compared, as an upload leaves it on the device";
                break;
            case Kind::onlyOnDevice:
                ++onlyOnDevice;
                t += "only on the device, " + f.device;
                break;
        }
        t += "\n";
    }
    return t + tu::fmt(
                   "%s compared: %d equal, %d different, %d missing from the device; %d "
                   "only on the device\n",
                   programs(v.compared), v.equal, differ, missing, onlyOnDevice);
}

// One line for each copy, with tabs between time, device, program count and path. A copy whose
// programs could not be counted has "-" as its count and the error after the path, so the first
// four columns keep their places. The remarks after them are written only where they apply, and so
// have no fixed column.
std::string historyText(const std::string& folder, const std::vector<progs::HistoryCopy>& copies,
                        const Confirmations& confirmed, const std::set<std::string>& cancelled) {
    if (copies.empty()) return text::noVersions(folder) + "\n";
    std::string t;
    for (const auto& c : copies) {
        t += progs::timeText(c.time) + "\t" + c.device + "\t";
        t += c.programs ? std::to_string(*c.programs) : std::string("-");
        t += "\t" + c.path;
        if (!c.programs) t += "\t" + c.programs.error().text;
        if (c.writtenBeforeItsName) {
            t += '\t';
            t += text::namedAhead(progs::timeText(*c.writtenBeforeItsName));
        }
        if (cancelled.contains(c.path)) {
            t += '\t';
            t += progs::text::kBeforeCancelledUpload;
        }
        // Being in the map is enough for this remark; the time itself is not tested, so an entry
        // still at "" is written with an empty time.
        if (auto at = confirmed.find(c.path); at != confirmed.end()) {
            // In two steps: "\t" + a temporary makes GCC 12 at -O3 warn (-Wrestrict).
            t += '\t';
            t += text::unchangedSince(progs::timeText(c.time), at->second);
        }
        t += "\n";
    }
    return t;
}

// Carries what historyText() shows, but an empty history is an empty "copies" array and not a
// sentence. Each copy has either "programs" or "error", never both, and the remarks are members
// that are left out when they do not apply.
std::string historyJson(const std::string& folder, const std::vector<progs::HistoryCopy>& copies,
                        const Confirmations& confirmed, const std::set<std::string>& cancelled) {
    std::string j = "{\"folder\":" + jsonString(folder) + ",\"copies\":[";
    for (const auto& c : copies) {
        if (&c != &copies.front()) j += ',';
        j += "{\"time\":" + jsonString(progs::timeText(c.time));
        j += ",\"device\":" + jsonString(c.device);
        if (c.programs) {
            j += ",\"programs\":" + std::to_string(*c.programs);
        } else {
            j += ",\"error\":" + jsonString(c.programs.error().text);
        }
        j += ",\"path\":" + jsonString(c.path);
        if (c.writtenBeforeItsName)
            j += ",\"written\":" + jsonString(progs::timeText(*c.writtenBeforeItsName));
        if (cancelled.contains(c.path))
            j += ",\"made\":" + jsonString(progs::text::kBeforeCancelledUpload);
        if (auto at = confirmed.find(c.path); at != confirmed.end())
            j += ",\"confirmed\":" + jsonString(at->second);
        j += "}";
    }
    return j + "]}\n";
}

namespace {

// Both must match: a backup that ended in any other way confirms nothing and does not count as a
// device's last good one.
bool goodBackup(const progs::JournalEntry& e) {
    return e.action == "backup" && e.outcome == "done";
}

}  // namespace

// Takes `copies` to be ordered newest first, since the first copy met of a device is kept as its
// newest. With copies of devices A, B, A in that order, the map gets the paths of the first two,
// and the older A is passed over.
Confirmations unconfirmed(const std::vector<progs::HistoryCopy>& copies) {
    Confirmations newest;  // a device's newest version's path, and "" until confirmed
    std::set<std::string> seen;
    for (const auto& c : copies) {
        if (seen.insert(c.device).second) newest.emplace(c.path, "");
    }
    return newest;
}

// To be called for the journal's entries in their order: each match overwrites the time before it,
// so the last one stays. An entry whose copy is not a key of the map, such as a device's older
// version, changes nothing.
void confirm(Confirmations& newest, const progs::JournalEntry& e) {
    if (!goodBackup(e)) return;
    auto at = newest.find(e.copy);
    if (at != newest.end()) at->second = e.time;
}

std::optional<long long> durationSeconds(std::string_view text) {
    // At least one digit and a unit, and at most 11 digits. That bound keeps the arithmetic below
    // from overflowing: 99999999999 days are about 8.6e15 seconds, well inside a long long.
    if (text.size() < 2 || text.size() > 12) return std::nullopt;
    long long n = 0;
    for (char ch : text.substr(0, text.size() - 1)) {
        if (ch < '0' || ch > '9') return std::nullopt;
        n = n * 10 + (ch - '0');
    }
    // The last character is the unit, and the digits before it are already in `n`: "2d" gives 2 *
    // 86400 = 172800. Any other last character, a digit included, falls through to nullopt, so a
    // bare "30" is refused.
    switch (text.back()) {
        case 's':
            return n;
        case 'm':
            return n * 60;
        case 'h':
            return n * 3600;
        case 'd':
            return n * 86400;
    }
    return std::nullopt;
}

std::optional<long long> journalSeconds(std::string_view time) {
    return progs::journalSeconds(time);
}

// Expects the journal's entries in the order they were written. A device is entered with an empty
// time when it first answers, and try_emplace leaves a time already there alone, so a later entry
// that is no good backup does not wipe it.
void LastGoodBackups::see(const progs::JournalEntry& e) {
    if (e.device.empty()) return;
    // Only what answered at least once is a device: not a port typed by mistake.
    if (progs::deviceAnswered(e)) last_.try_emplace(e.device);
    // Looked up after the insertion above, so that an entry which both shows the device for the
    // first time and is a good backup sets its time at once.
    const auto at = last_.find(e.device);
    // The journal's order is the order of writing: the last line is the last backup,
    // whatever a clock ahead dated an earlier one.
    if (at != last_.end() && goodBackup(e)) at->second = e.time;
}

std::string staleText(const LastGoodBackups& last, long long now, long long seconds) {
    std::string out;
    for (const auto& [device, time] : last.devices()) {
        const auto at = journalSeconds(time);
        // The limit itself is still in time: with `seconds` at 86400, a backup 86400 seconds old
        // is left out and one of 86401 is listed. A time that cannot be read, as for a device
        // without a good backup, is always listed.
        if (at && now - *at <= seconds) continue;
        out += device + "\t" +
               (at ? text::lastGoodBackup(time) : std::string(text::kNoGoodBackup)) + "\n";
    }
    return out;
}

std::string diffText(const std::string& a, const std::string& b, const progs::WorkbookDiff& d) {
    std::string t = "A: ";
    t += a;
    t += "\nB: ";
    t += b;
    t += '\n';
    const auto lines = d.lines();
    if (!lines.empty()) t += "Row\tProgram\tField\tA\tB\n";
    for (const auto& l : lines) {
        // A tab follows each cell but the last, which gets the line break, so no line ends in a
        // tab.
        for (size_t i = 0; i < l.size(); ++i) t += l[i] + (i + 1 < l.size() ? "\t" : "\n");
    }
    // differences() takes in the programs missing from A, so they are counted apart and subtracted
    // below. With 5 differences of which 2 are missing, the line says "3 different, 2 only in B".
    size_t missing = 0;
    for (const auto& f : d.compare.findings) missing += f.kind == progs::Finding::Kind::missing;
    return t + tu::fmt("%s of B compared: %d equal, %d different, %d only in B; %d only in A\n",
                       programs(d.compare.compared), d.compare.equal, d.differences() - missing,
                       missing, d.onlyInA());
}

// Returns "" for a date that exists, and otherwise the sentence to show. The shape is checked
// first, because the numbers are then read from fixed positions.
std::string journalDateFault(std::string_view date, std::string_view command) {
    // 2026-12-17, or 2026-12-17T08:00:00Z: digits where the pattern has 9.
    static constexpr std::string_view kDate = "9999-99-99", kTime = "9999-99-99T99:99:99Z";
    auto fits = [date](std::string_view pattern) {
        // Equal lengths are what keep the index inside both strings in the loop.
        if (date.size() != pattern.size()) return false;
        for (size_t i = 0; i < date.size(); ++i) {
            const bool digit = date[i] >= '0' && date[i] <= '9';
            if (pattern[i] == '9' ? !digit : date[i] != pattern[i]) return false;
        }
        return true;
    };
    if (!fits(kDate) && !fits(kTime)) return text::notADate(date, command);
    // Does no checking of its own: it relies on fits() having found digits at these positions.
    auto number = [date](size_t at, size_t n) {
        int v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + (date[i] - '0');
        return v;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    // Has to come before the day's check, where the month is an index into kDays.
    if (month < 1 || month > 12)
        return text::impossibleDate(date, tu::fmt("month %d", month), command);
    // 2024 and 2000 are leap years, 1900 is not. So 2024-02-29 passes, while 2026-02-29 is
    // answered with "day 29 in 2026-02".
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int days = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day < 1 || day > days)
        return text::impossibleDate(date, tu::fmt("day %d in %s", day, date.substr(0, 7)), command);
    // Only the longer pattern has a time, so these positions exist only here. A leap second, 60,
    // is refused.
    if (date.size() == kTime.size()) {
        const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
        if (hour > 23) return text::impossibleDate(date, tu::fmt("hour %d", hour), command);
        if (minute > 59) return text::impossibleDate(date, tu::fmt("minute %d", minute), command);
        if (second > 59) return text::impossibleDate(date, tu::fmt("second %d", second), command);
    }
    return {};
}

namespace {

// A field on one line of its own: tabs and line breaks as spaces, and every other
// control character escaped (tu::shownText), whole.
std::string oneLine(std::string s) {
    // Done before shownText(), which would otherwise meet the tabs and line breaks as control
    // characters and escape them.
    for (char& ch : s) {
        if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
    }
    return tu::shownText(s, SIZE_MAX);
}

}  // namespace

std::string journalTextNone(const std::string& path) {
    std::string none = "no journal lines in ";
    return none.append(path).append("\n");
}

// The chain's column comes last and without a tab after it; journalTextLine() keeps the same
// order.
std::string journalTextHeader() {
    std::string t;
    for (const char* c : progs::kJournalColumns) t += std::string(c) + "\t";
    return t + std::string(progs::kJournalChainColumn) + "\n";
}

std::string journalTextLine(const progs::JournalLine& l, const Breaks& broken) {
    std::string t;
    // kJournalFields are pointers to members, taken in the order of the header's columns. The tab
    // after the last field opens the chain's column, which stays empty for a line that is not in
    // `broken`.
    for (auto field : progs::kJournalFields) t += oneLine(l.entry.*field) + "\t";
    if (auto at = broken.find(l.line); at != broken.end())
        t += oneLine(text::chainBrokenHere(at->second));
    t += '\n';
    return t;
}

// Leaves the array and the object open: the caller adds the lines and then has to close both.
std::string journalJsonStart(const std::string& path) {
    return "{\"journal\":" + jsonString(path) + ",\"lines\":[";
}

// `first` has to be true for exactly the first line written, as that one goes without a comma.
// Lines come one at a time, so there is no list here to tell it from.
std::string journalJsonLine(const progs::JournalLine& l, bool first, const Breaks& broken) {
    std::string j = first ? "{\"line\":" : ",{\"line\":";
    j += std::to_string(l.line);
    // One index runs through both tables, so a field and its column's name must stand at the same
    // place in each.
    for (size_t i = 0; i < std::size(progs::kJournalFields); ++i) {
        j += ",";
        j += jsonString(progs::kJournalColumns[i]);
        j += ':';
        j += jsonString(l.entry.*progs::kJournalFields[i]);
    }
    if (auto at = broken.find(l.line); at != broken.end())
        j += ",\"chain\":" + jsonString(text::chainBrokenHere(at->second));
    return j + "}";
}

// The order of the cases matters: `version` is a result that may hold an error, and it is read as
// a value only after both failure cases have returned. A device backed up for the first time has
// no previous version, so that is told before changed and unchanged.
std::string deviceBackupLine(const progs::DeviceBackup& b) {
    // A device expected and not found: "A50285BI was not found on this computer".
    if (b.port.empty() && !b.version)
        return b.device + " " + oneLine(b.version.error().text) + "\n";
    std::string t = b.device + "\t" + b.port + "\t";
    if (!b.version) return t + "failed: " + oneLine(b.version.error().text) + "\n";
    t += programs(b.programs) + "\t";
    if (!b.version->previous) return t + "first version\n";
    if (b.version->added)
        return t + "changed since " + progs::timeText(*b.version->previous) + "\n";
    return t + "unchanged\n";
}

namespace {

// Whether the journal line's time is at or after the local time `since`.
bool atOrAfter(std::string_view time, const progs::LocalTime& since) {
    // The journal's time is turned into local time before comparing, because `since` is local. A
    // time that cannot be read counts as not after it.
    const auto at = progs::journalSeconds(time);
    return at && progs::localTimeOf(*at) >= since;
}

}  // namespace

// Needs a `b` whose version succeeded and has a previous one, as both are read without a check;
// notice() calls it only for such devices. A journal that could not be read gives one line saying
// so.
std::string noticeWho(const progs::DeviceBackup& b,
                      const tu::Result<std::vector<progs::JournalLine>>& read) {
    if (!read) return "  " + text::noticeWhoUnknown(oneLine(read.error().text)) + "\n";
    const std::vector<progs::JournalLine>& journal = *read;
    const progs::LocalTime& since = *b.version->previous;
    // By upload (its end line), the changes it explains; in the journal's order.
    std::vector<std::pair<const progs::JournalEntry*, std::string>> by;
    std::string unexplained, interrupted;
    for (const auto& ch : b.changes) {
        // The search does not stop at a match, so the upload latest in the journal wins. The value
        // must match too: if an upload stored 20 and the device now has 25, that upload does not
        // explain the change.
        const progs::JournalEntry* found = nullptr;
        for (const auto& l : journal) {
            const progs::JournalEntry& e = l.entry;
            if (e.action == "upload" && e.device == b.device && e.program == ch.program &&
                e.field == ch.field && e.after == ch.after && atOrAfter(e.time, since))
                found = &e;
        }
        std::string what = "program " + oneLine(ch.program) + " " + oneLine(ch.field);
        if (found == nullptr) {
            unexplained += (unexplained.empty() ? "" : ", ") + what;
            continue;
        }
        // The journal has an entry for each field, so an upload is recognised by its time, user,
        // computer and reason together. Changes that share all four are joined in one line.
        auto at = std::find_if(by.begin(), by.end(), [&](const auto& u) {
            return u.first->time == found->time && u.first->user == found->user &&
                   u.first->computer == found->computer && u.first->reason == found->reason;
        });
        if (at == by.end()) {
            by.emplace_back(found, what);
        } else {
            at->second += ", " + what;
        }
    }
    std::string t;
    for (const auto& [u, what] : by)
        t += "  " +
             text::noticeExplained(oneLine(u->time), oneLine(u->user), oneLine(u->computer),
                                   oneLine(u->reason), what) +
             "\n";
    // Interrupted uploads are named only when some change is left unexplained, as possible causes
    // of it. They are found by the outcome that markInterrupted() sets, so it must have run on the
    // journal before.
    if (!unexplained.empty()) {
        t += "  " + text::noticeUnexplained(unexplained) + "\n";
        for (const auto& l : journal) {
            const progs::JournalEntry& e = l.entry;
            if (e.action == "upload" && e.device == b.device &&
                e.outcome == progs::kInterruptedOutcome && atOrAfter(e.time, since))
                t += "  " +
                     text::noticeInterrupted(oneLine(e.time), oneLine(e.user), oneLine(e.computer),
                                             oneLine(e.reason)) +
                     "\n";
        }
    }
    return t;
}

Notice notice(const tu::Result<std::vector<progs::DeviceBackup>>& run, const std::string& head,
              const std::vector<progs::DeviceBackup>& missing) {
    Notice n;
    std::string changed, failed;
    // Who made the changes: the journal's uploads, read for the first changed device.
    std::optional<tu::Result<std::vector<progs::JournalLine>>> journal;
    auto who = [&journal](const progs::DeviceBackup& b) {
        // Read at most once and only if some device changed. A failure is kept as well, so each
        // later device gets the same answer without another attempt.
        if (!journal) {
            auto folder = progs::historyFolder();
            journal = folder
                          ? progs::readJournal(progs::journalPath(*folder))
                          : tu::Result<std::vector<progs::JournalLine>>(tu::fail(folder.error()));
            // Two layers: the optional is filled by now, and this asks whether the reading itself
            // succeeded. Only then are there lines to mark.
            if (*journal) progs::markInterrupted(**journal);
        }
        return noticeWho(b, *journal);
    };
    if (run) {
        for (const auto& b : *run) {
            const std::string device = text::noticeDevice(b.device, b.port);
            if (!b.version) {
                ++n.failed;
                failed += device + ": " + oneLine(b.version.error().text) + "\n";
                continue;
            }
            // Devices unchanged or backed up for the first time are not in the notice. This also
            // ensures that there is a previous version for the lines below and for noticeWho().
            if (!b.version->added || !b.version->previous) continue;
            ++n.changed;
            changed += device + ", " + programs(b.programs) + ", changed since " +
                       progs::timeText(*b.version->previous) + "\n";
            for (const auto& ch : b.changes) {
                changed += "  program " + oneLine(ch.program) + ", " + oneLine(ch.field) + ": ";
                // For a program that came or went, the field holds one of these two texts instead
                // of a field's name, and only one side is shown: the new value or the old one.
                if (ch.field == progs::text::kNewProgram) {
                    changed += oneLine(ch.after);
                } else if (ch.field == progs::text::kNoLongerOnDevice) {
                    changed += "was " + oneLine(ch.before);
                } else {
                    changed += oneLine(ch.before) + " -> " + oneLine(ch.after);
                }
                changed += "\n";
            }
            changed += who(b);
        }
    }
    // Devices expected but not found count as failures, and are added even when the run as a whole
    // failed.
    for (const auto& m : missing) {
        ++n.failed;
        failed += deviceBackupLine(m);
    }
    // Put together only now, since the first line needs both counts and they are final only after
    // the two loops.
    n.text = text::noticeHead(n.changed, n.failed) + "\n";
    if (!run) {
        n.text += '\n';
        n.text += text::noticeNoDevice(oneLine(run.error().text)) + "\n";
    }
    if (!changed.empty()) n.text += std::string("\n") + text::kNoticeChanged + "\n" + changed;
    if (!failed.empty()) n.text += std::string("\n") + text::kNoticeFailed + "\n" + failed;
    // The journal's head, so that the notice carries it away from this computer.
    if (!head.empty()) n.text += "\n" + head + "\n";
    return n;
}

}  // namespace cli
