// `talven-cli report`: the journal as one HTML page an auditor can read and print. The
// page carries its own style and nothing else: no script, no image, no link outside.
#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/format.h"
#include "base/utf.h"
#include "cli/cli.h"
#include "cli/texts.h"

namespace cli {

namespace {

// "202E"
std::string hex4(char32_t cp) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string d(4, '0');
    for (int i = 3; i >= 0; --i, cp >>= 4) d[static_cast<size_t>(i)] = kDigits[cp & 0xF];
    return d;
}

// A field of the journal as HTML text: every character that could start markup or end
// an attribute written as an entity; control characters (NUL among them) and bytes that
// are no UTF-8 written as %q writes them (\x00, \t), C1 controls and direction marks as
// \u202E, so that nothing reaches the page raw that the journal's reader let through.
std::string esc(std::string_view s) {
    std::string h;
    h.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp = 0;
        const size_t n = tu::decodeUtf8(s, i, cp);
        if (n == 0 || cp < 0x20 || cp == 0x7F) {
            const std::string q = tu::quote(s.substr(i, n == 0 ? 1 : n));
            h += "<span class=\"ctl\">" + q.substr(1, q.size() - 2) + "</span>";
            i += n == 0 ? 1 : n;
            continue;
        }
        // The C1 controls, and the marks that turn the direction of text around, which
        // would show a field in another order than it is written.
        if ((cp >= 0x80 && cp < 0xA0) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
            (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
            h += tu::fmt("<span class=\"ctl\">\\u%s</span>", hex4(cp));
            i += n;
            continue;
        }
        switch (cp) {
            case '&':
                h += "&amp;";
                break;
            case '<':
                h += "&lt;";
                break;
            case '>':
                h += "&gt;";
                break;
            case '"':
                h += "&quot;";
                break;
            case '\'':
                h += "&#39;";
                break;
            default:
                h.append(s.substr(i, n));
        }
        i += n;
    }
    return h;
}

// "1,204"
std::string grouped(size_t n) {
    std::string d = std::to_string(n);
    for (size_t at = d.size(); at > 3; at -= 3) d.insert(at - 3, 1, ',');
    return d;
}

// A printed page: A4, the tables across its width, a table's head on every page. Every
// box keeps to the page's width whatever a field holds: the tables' columns are fixed
// (table-layout) and every text may break anywhere, so a field thousands of characters
// long without a space grows its row downwards, never the table sideways.
constexpr std::string_view kStyle =
    "@page{size:A4;margin:15mm}"
    "body{font:10pt/1.35 sans-serif;color:#000;margin:0 auto;max-width:180mm;"
    "overflow-wrap:anywhere}"
    "h1{font-size:16pt;margin:0 0 4pt}h2{font-size:13pt;margin:14pt 0 4pt;"
    "border-bottom:1px solid #888}h3{font-size:11pt;margin:10pt 0 2pt}"
    "table{border-collapse:collapse;width:100%;table-layout:fixed;margin:2pt 0 6pt}"
    "th,td{border:1px solid #aaa;padding:1pt 4pt;text-align:left;vertical-align:top;"
    "overflow-wrap:anywhere}"
    "th{background:#eee}thead{display:table-header-group}"
    "tr{break-inside:avoid}.upload{break-inside:avoid-page}"
    "dl{display:grid;grid-template-columns:max-content minmax(0,1fr);gap:0 8pt;margin:0}"
    "dt{font-weight:bold}dd{margin:0;min-width:0}"
    ".verdict{font-weight:bold;padding:4pt;border:2px solid #000}"
    ".broken{border-color:#b00;color:#b00}.none{color:#555}"
    ".failed{border-left:3pt solid #b00;padding-left:4pt}"
    ".mark{color:#b00;font-weight:bold}tr.mark td{border-color:#b00}"
    ".ctl{color:#b00;font-family:monospace}";

// A table of rows of texts from the journal, under its column names, each column as
// wide as its share of the page (in percent).
class Table {
  public:
    struct Column {
        const char* name;
        int percent;
    };
    explicit Table(std::initializer_list<Column> columns) : columns_(columns.size()) {
        h_ = "<table><colgroup>";
        for (const auto& c : columns) h_ += tu::fmt("<col style=\"width:%d%%\">", c.percent);
        h_ += "</colgroup><thead><tr>";
        for (const auto& c : columns) h_ += std::string("<th>") + c.name + "</th>";
        h_ += "</tr></thead><tbody>\n";
    }
    // `marks`: what the chain says of the row's lines, each on a row of its own after it.
    void row(std::initializer_list<std::string_view> cells, std::string_view marks = {}) {
        h_ += marks.empty() ? "<tr>" : "<tr class=\"mark\">";
        for (auto c : cells) h_ += "<td>" + esc(c) + "</td>";
        h_ += "</tr>\n";
        if (!marks.empty())
            h_ += tu::fmt("<tr class=\"mark\"><td class=\"mark\" colspan=\"%d\">", columns_) +
                  std::string(marks) + "</td></tr>\n";
        ++rows_;
    }
    // The table, or a line saying there is nothing where it has no rows.
    size_t size() const { return h_.size(); }
    // Once: the table's text is moved out.
    std::string html(std::string_view none) {
        if (rows_ == 0) return "<p class=\"none\">" + std::string(none) + "</p>\n";
        return std::move(h_) + "</tbody></table>\n";
    }

  private:
    size_t columns_;
    std::string h_;
    size_t rows_ = 0;
};

// What a backup found, from its line's counts: "" where the line has none (a backup
// into a workbook of its own).
std::string backupFound(const progs::JournalEntry& e) {
    if (e.outcome != "done" || e.unchanged.empty()) return "";
    if (e.changed == "0" && e.added == "0") return "unchanged, " + e.unchanged + " programs";
    return tu::fmt("%s changed, %s new, %s unchanged", e.changed, e.added, e.unchanged);
}

// A backup that found the device changed since its last version (a first version, all
// of it new, is none).
bool foundChanges(const progs::JournalEntry& e) {
    return !backupFound(e).empty() && (e.changed != "0" || (e.added != "0" && e.unchanged != "0"));
}

// What a verification that found differences told: "2 of 5 programs differ ...".
std::string differText(const progs::JournalEntry& e) {
    const auto differ = std::stoull("0" + e.changed), equal = std::stoull("0" + e.unchanged);
    return text::programsDiffer(differ, differ + equal);
}

std::string deviceAndPort(const progs::JournalEntry& e) {
    if (e.port.empty()) return e.device;
    return e.device + " (" + e.port + ")";
}

std::string programsStored(std::string_view n) {
    return std::string(n) + (n == "1" ? " program" : " programs");
}

// An upload as one transfer: the line that said it began (none for an upload that
// stored nothing: it was declined or failed before its stores), its end (none for
// one that was interrupted) and the end's changed fields.
struct Upload {
    std::optional<progs::JournalLine> begun, end;
    std::vector<progs::JournalLine> changes;
    // An interrupted upload's next backup of its device: what the device held after it.
    std::string seenBy;
    bool open = true;  // its end may still come
    // Once it is told (its lines are then let go): its entry ("" where it is not shown)
    // and what it says as a backup's explanation.
    bool told = false;
    std::string html, explains;

    const progs::JournalEntry& first() const { return begun ? begun->entry : end->entry; }
    // The line whose counts and words the entry shows: its end where it has one.
    const progs::JournalEntry& last() const { return end ? end->entry : begun->entry; }
    bool interrupted() const { return !end; }
};

// What makes two lines of an upload one transfer: after its begun line, the next line
// with the same is its end, or (begun too) a new start that shows it interrupted. The
// pairing by which `journal` marks an upload interrupted (progs::markInterrupted).
using UploadKey = std::array<std::string, 5>;
UploadKey uploadKey(const progs::JournalEntry& e) {
    return {e.action, e.user, e.computer, e.port, e.workbook};
}

// What a backup that found its device changed says of the upload ("" where it stored
// nothing).
std::string explanationOf(const Upload& u) {
    const auto& last = u.last();
    if (!u.interrupted() && (last.stored.empty() || last.stored == "0")) return "";
    std::string fields;
    for (const auto& c : u.changes) {
        fields += fields.empty() ? "" : ", ";
        fields += "program " + c.entry.program + " " + c.entry.field;
    }
    if (u.interrupted()) fields = text::kInterruptedFields;
    return text::explainedByUpload(u.first().time, u.first().user, fields);
}

// Why the upload is a failure too ("" where it is none): the words the operator was
// given, as its end line holds them.
std::string uploadFailure(const Upload& u) {
    const progs::JournalEntry& e = u.last();
    if (u.interrupted()) return text::uploadInterrupted(e.stored);
    if (e.outcome == "failed") return e.error;
    if (e.check == "differs") return text::readBackDiffers(e.error);
    if (e.outcome == "stopped" && !e.stored.empty() && e.stored != "0")
        return text::uploadStoppedAfter(programsStored(e.stored));
    return "";
}

}  // namespace

// The report, built line by line in the journal's order. What it keeps between lines:
// the page's entries told so far (as HTML), the lines of the uploads not yet told (a
// begun upload waits for its end; one without an end, for the backup that shows what
// the device held), and per device the uploads since its last backup, which explain
// what that backup finds.
class ReportBuilder {
  public:
    explicit ReportBuilder(const ReportInput& in) : in_(in) {
        if (in.chain) {
            for (const auto& b : in.chain->broken) breaks_.emplace(b.line, b.why);
        }
    }

    void add(const progs::JournalLine& l) {
        const progs::JournalEntry& e = l.entry;
        noteBreaksBefore(l);
        // An upload's field lines follow its end: any other line tells it.
        if (lastEnded_ && !fieldOf(*lastEnded_, e)) {
            tell(*lastEnded_);
            lastEnded_.reset();
        }
        if (shown(e)) {
            if (firstTime_.empty()) firstTime_ = e.time;
            lastTime_ = e.time;
        }
        if (e.action == "upload") return addUpload(l);
        if (!shown(e)) {
            if (e.action == "backup") backupSeen(e, nullptr);
            return;
        }
        const std::string marks = marksOf({l.line});
        if (e.outcome == "failed")
            failure(l.line, e, e.error, e.action == "backup" ? "" : e.copy, marks);
        if (e.action == "backup") {
            std::string explained;
            backupSeen(e, &explained);
            backups_.row({e.time, deviceAndPort(e), e.outcome, backupFound(e), explained, e.copy},
                         marks);
        } else if (e.action == "verify") {
            if (e.check == "differs") {
                // The safety copy of the upload it checks, where one to this device with
                // this workbook came before it.
                auto up = lastCopy_.find(e.device + '\n' + e.workbook);
                failure(l.line, e, text::readBackDiffers(differText(e)),
                        up == lastCopy_.end() ? std::string() : up->second, marks);
            }
            std::string verdict = e.check;
            if (!e.changed.empty())
                verdict += tu::fmt(" (%s different, %s equal)", e.changed, e.unchanged);
            verifications_.row({e.time, e.device, e.workbook, e.outcome, verdict}, marks);
        } else if (e.action == "notice") {
            notices_.row({e.time, e.outcome, e.error}, marks);
        }
        noteDevice(e);
    }

    std::string html();

  private:
    // Whether `e` is a changed field's line of the upload `i`, which ended just before.
    bool fieldOf(size_t i, const progs::JournalEntry& e) const {
        const progs::JournalEntry& end = uploads_[i].end->entry;
        return e.action == "upload" && !e.program.empty() && e.time == end.time &&
               e.device == end.device;
    }
    // Tells the upload `i`: its entry where it is shown, and its failure; then lets its
    // lines go.
    void tell(size_t i) {
        Upload& u = uploads_[i];
        if (u.told) return;
        u.told = true;
        u.explains = explanationOf(u);
        const progs::JournalEntry& first = u.first();
        if (shown(first)) {
            noteDevice(first);
            u.html = uploadHtml(u);
            if (std::string f = uploadFailure(u); !f.empty()) {
                std::string marks;
                if (u.begun) marks = marksOf({u.begun->line});
                if (u.end) {
                    std::string m = marksOf({u.end->line});
                    if (!m.empty()) marks += (marks.empty() ? "" : "<br>") + m;
                }
                failure(u.begun ? u.begun->line : u.end->line, first, f, u.last().copy, marks);
            }
        }
        u.begun.reset();
        u.end.reset();
        u.changes = {};
    }

    bool shown(const progs::JournalEntry& e) const {
        return (!in_.device || e.device == *in_.device) && (!in_.since || e.time >= *in_.since);
    }
    void noteDevice(const progs::JournalEntry& e) {
        if (!e.device.empty()) devices_.insert(e.device);
    }

    void addUpload(const progs::JournalLine& l) {
        const progs::JournalEntry& e = l.entry;
        if (!e.program.empty()) {
            // A changed field: of the upload that ended just before it.
            if (lastEnded_) uploads_[*lastEnded_].changes.push_back(l);
            return;
        }
        // The begun upload this line is the end of, or whose interruption it shows.
        std::optional<size_t> of;
        if (auto at = open_.find(uploadKey(e)); at != open_.end()) {
            of = at->second;
            open_.erase(at);
        }
        if (of) {
            uploads_[*of].open = false;
            // Begun anew: the one before has no end.
            if (e.outcome == progs::kBegunOutcome && !uploads_[*of].seenBy.empty()) tell(*of);
        }
        if (e.outcome == progs::kBegunOutcome) {
            uploads_.emplace_back().begun = l;
            open_.emplace(uploadKey(e), uploads_.size() - 1);
            sinceBackup_[e.device].push_back(uploads_.size() - 1);
            return;
        }
        lastCopy_[e.device + '\n' + e.workbook] = e.copy;
        if (of) {
            uploads_[*of].end = l;
            lastEnded_ = *of;
            return;
        }
        uploads_.emplace_back().end = l;
        uploads_.back().open = false;
        lastEnded_ = uploads_.size() - 1;
        sinceBackup_[e.device].push_back(uploads_.size() - 1);
    }

    // A backup line of a device: which uploads since the device's last backup explain
    // what it found (into `explained`, where given), and what it shows of them.
    void backupSeen(const progs::JournalEntry& e, std::string* explained) {
        if (e.outcome != "done" || e.device.empty()) return;
        auto at = sinceBackup_.find(e.device);
        std::vector<size_t> since;
        if (at != sinceBackup_.end()) since = std::move(at->second), sinceBackup_.erase(at);
        std::string by;
        for (size_t i : since) {
            Upload& u = uploads_[i];
            const std::string explains = u.told ? u.explains : explanationOf(u);
            if (!explains.empty()) by += (by.empty() ? "" : "; ") + explains;
            // An upload without its end so far: this backup shows what the device held
            // after it; it is told once it is known to have no end.
            if (!u.told && u.interrupted() && u.seenBy.empty()) {
                u.seenBy = e.time;
                if (!u.open) tell(i);
            }
        }
        if (explained == nullptr || !foundChanges(e)) return;
        *explained = by.empty() ? std::string(text::kChangedAtTheDevice) : by;
    }

    // The chain's marks of the lines given, as HTML.
    std::string marksOf(std::initializer_list<size_t> lines) const {
        std::string m;
        for (size_t line : lines) {
            auto at = breaks_.find(line);
            if (at == breaks_.end()) continue;
            if (!m.empty()) m += "<br>";
            m += esc(text::lineBroken(line, at->second));
        }
        return m;
    }
    // Marks of broken lines that no line read stands for (a line passed over): where
    // they stand, after the line read before them.
    void noteBreaksBefore(const progs::JournalLine& l) {
        for (auto at = breaks_.upper_bound(lastLine_); at != breaks_.end() && at->first < l.line;
             ++at)
            passedOver_.push_back({at->first, at->second, lastEntry_});
        lastLine_ = l.line;
        lastEntry_ = lineText(l);
        if (breaks_.contains(l.line)) readBroken_.push_back({l.line, breaks_[l.line], lastEntry_});
    }
    // "line 6 (2026-12-18T02:00:00Z, backup, TU0002)"
    static std::string lineText(const progs::JournalLine& l) {
        std::string what = l.entry.time + ", " + l.entry.action;
        if (!l.entry.device.empty()) what += ", " + l.entry.device;
        if (!l.entry.program.empty()) what += ", program " + l.entry.program + " " + l.entry.field;
        return tu::fmt("line %d (%s)", l.line, what);
    }

    void failure(size_t line, const progs::JournalEntry& e, std::string_view words,
                 std::string_view copy, std::string_view marks) {
        failures_.push_back({line, e.time, e.action, deviceAndPort(e), std::string(words),
                             std::string(copy), std::string(marks)});
    }

    std::string uploadHtml(const Upload& u);

    const ReportInput& in_;
    std::map<size_t, std::string> breaks_;  // every broken line and why
    size_t lastLine_ = 0;
    std::string firstTime_, lastTime_;  // of the lines shown
    std::string lastEntry_;
    struct PassedOver {
        size_t line;
        std::string why, after;
    };
    std::vector<PassedOver> passedOver_, readBroken_;
    std::map<std::string, std::string, std::less<>> persons_;
    std::map<std::string, std::optional<progs::Origin>> origins_;
    std::set<std::string> devices_;
    std::vector<Upload> uploads_;
    std::map<UploadKey, size_t> open_;  // begun uploads without their end yet
    std::optional<size_t> lastEnded_;   // the upload whose field lines may follow
    std::map<std::string, std::vector<size_t>> sinceBackup_;
    std::map<std::string, std::string> lastCopy_;  // by device and workbook, the last upload's
    Table backups_{{"Time", 17},  {"Device (port)", 17}, {"Outcome", 9},
                   {"Found", 15}, {"Explained by", 22},  {"Version", 20}};
    Table verifications_{
        {"Time", 17}, {"Device", 15}, {"Workbook", 33}, {"Outcome", 12}, {"Verdict", 23}};
    Table notices_{{"Time", 20}, {"Outcome", 15}, {"Error", 65}};
    struct Failure {
        size_t line;
        std::string time, action, device, words, copy, marks;
    };
    std::vector<Failure> failures_;
};

std::string ReportBuilder::uploadHtml(const Upload& u) {
    const progs::JournalEntry& first = u.first();
    const progs::JournalEntry& e = u.last();
    const std::string failed = uploadFailure(u);
    std::string h = std::string("<div class=\"upload") + (failed.empty() ? "" : " failed") +
                    "\"><h3>" + esc(first.time) + " &middot; " + esc(deviceAndPort(e)) +
                    "</h3>\n<dl>";
    auto item = [&h](const char* name, std::string_view value) {
        h += std::string("<dt>") + name + "</dt><dd>" + esc(value) + "</dd>";
    };
    // The person's name where this computer knows the login (a line of another computer
    // names an account of that one).
    std::string who = e.user;
    if (in_.personName && !e.user.empty() && e.computer == in_.computer) {
        auto at = persons_.find(e.user);
        if (at == persons_.end()) at = persons_.emplace(e.user, in_.personName(e.user)).first;
        if (!at->second.empty() && at->second != e.user) who = at->second + " (" + e.user + ")";
    }
    item("Who", who);
    item("Computer", e.computer);
    item("Workbook", e.workbook);
    if (!e.workbookSha256.empty()) {
        // The short form, the whole digest where the pointer rests and in the print's
        // footnote-like small text after it.
        h += "<dt>SHA-256</dt><dd><span title=\"" + esc(e.workbookSha256) + "\">" +
             esc(e.workbookSha256.substr(0, 12)) + "&hellip;</span> <small>" +
             esc(e.workbookSha256) + "</small></dd>";
    }
    // A backup of another device, as the upload's question said (the workbook is read
    // where it is still the file uploaded).
    if (in_.workbookOrigin && !e.workbook.empty()) {
        const std::string key = e.workbook + '\n' + e.workbookSha256;
        auto at = origins_.find(key);
        if (at == origins_.end())
            at = origins_.emplace(key, in_.workbookOrigin(e.workbook, e.workbookSha256)).first;
        if (at->second && !e.device.empty() && at->second->device != e.device)
            item("Other device", progs::originText(*at->second, e.device));
    }
    item("Reason", e.reason);
    item("Safety copy", e.copy.empty() ? std::string("none") : e.copy);
    if (u.begun && u.end && u.begun->entry.time != u.end->entry.time)
        item("Ended", u.end->entry.time);
    std::string outcome;
    if (u.interrupted()) {
        outcome = text::uploadInterrupted(e.stored);
        outcome +=
            u.seenBy.empty() ? std::string(text::kNoBackupSince) : text::backupAfterwards(u.seenBy);
    } else {
        outcome = e.outcome;
        if (!e.stored.empty()) outcome += ", " + programsStored(e.stored) + " stored";
        if (e.outcome == "failed" && !e.error.empty()) outcome += ": " + e.error;
    }
    item("Outcome", outcome);
    if (!u.interrupted()) {
        std::string check = e.check.empty() ? std::string("none") : e.check;
        if (e.check == "differs" && !e.error.empty()) check += ": " + e.error;
        item("Read-back", check);
    }
    h += "</dl>\n";
    std::string marks;
    for (const auto* l : {u.begun ? &*u.begun : nullptr, u.end ? &*u.end : nullptr}) {
        if (l == nullptr) continue;
        if (std::string m = marksOf({l->line}); !m.empty())
            marks += (marks.empty() ? "" : "<br>") + m;
    }
    if (!marks.empty()) h += "<p class=\"mark\">" + marks + "</p>\n";
    Table t({{"Program", 12}, {"Field", 22}, {"Old", 33}, {"New", 33}});
    for (const auto& c : u.changes)
        t.row({c.entry.program, c.entry.field, c.entry.before, c.entry.after}, marksOf({c.line}));
    if (u.interrupted())
        return h + "<p class=\"none\">" + esc(text::kInterruptedChanges) + "</p></div>\n";
    // Without its plan (an upload without safety copy) the device was not read first.
    if (e.changed.empty() && u.changes.empty())
        return h +
               "<p class=\"none\">The device was not read before this upload: its changes are not "
               "known.</p></div>\n";
    return h + t.html("No program changed.") + "</div>\n";
}

std::string ReportBuilder::html() {
    // The lines passed over after the last line read.
    noteBreaksBefore({std::numeric_limits<size_t>::max(), {}});
    // Those not told yet: the last, and the interrupted ones no backup came after.
    for (size_t i = 0; i < uploads_.size(); ++i) tell(i);
    // Each text is copied once, into a page as long as all of them.
    size_t size = 0;
    for (const Upload& u : uploads_) size += u.html.size();
    std::string uploads;
    uploads.reserve(size);
    for (Upload& u : uploads_) uploads += std::exchange(u.html, {});
    uploads_ = {};
    std::sort(failures_.begin(), failures_.end(),
              [](const Failure& a, const Failure& b) { return a.line < b.line; });
    Table failures({{"Time", 17},
                    {"Action", 9},
                    {"Device (port)", 17},
                    {"What the operator was told", 34},
                    {"Safety copy to take it back", 23}});
    for (const auto& f : failures_)
        failures.row({f.time, f.action, f.device, f.words, f.copy}, f.marks);

    std::string h;
    h.reserve(uploads.size() + backups_.size() + verifications_.size() + notices_.size() +
              failures.size() + (size_t{64} << 10));
    h += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<title>Talven Unit: journal report</title><style>";
    h += kStyle;
    h += "</style></head><body>\n<h1>Talven Unit: journal report</h1>\n";

    // The chain's verdict over the whole journal, whatever the period shown.
    std::string verdict;
    bool broken = true;
    if (!in_.chain) {
        verdict = text::chainNotChecked(in_.chain.error().text);
    } else if (!in_.chain->broken.empty()) {
        const auto& first = in_.chain->broken.front();
        verdict = text::chainBroken(in_.chain->broken.size(), first.line, first.why);
    } else {
        broken = false;
        verdict = text::chainHolds(grouped(in_.chain->lines), in_.head);
    }
    h += std::string("<p class=\"verdict") + (broken ? " broken" : "") + "\">" + esc(verdict) +
         "</p>\n";
    // Each line that does not hold, where it stands.
    if (!passedOver_.empty() || !readBroken_.empty()) {
        std::vector<std::pair<size_t, std::string>> all;
        for (const auto& p : readBroken_)
            all.emplace_back(p.line, text::brokenLineIs(p.after, p.why));
        for (const auto& p : passedOver_)
            all.emplace_back(p.line, text::passedOverLine(p.line, p.after, p.why));
        std::sort(all.begin(), all.end());
        h += "<ul class=\"mark\">";
        for (const auto& [line, what] : all) h += "<li>" + esc(what) + "</li>";
        h += "</ul>\n";
    }
    h += "<dl>";
    auto item = [&h](const char* name, std::string_view value) {
        h += std::string("<dt>") + name + "</dt><dd>" + esc(value) + "</dd>";
    };
    item("Journal", in_.path);
    std::string from = in_.since.value_or(firstTime_);
    std::string to = lastTime_.empty() ? in_.made : lastTime_;
    item("Period", from.empty() ? "no lines" : from + " to " + to);
    std::string names;
    for (const auto& d : devices_) names += (names.empty() ? "" : ", ") + d;
    if (in_.device) names = *in_.device;
    item("Devices", names.empty() ? std::string("none") : names);
    item("Made", in_.made + " by talven-cli " + in_.version);
    h += "</dl>\n";

    h += "<h2>Uploads</h2>\n";
    h += uploads.empty() ? "<p class=\"none\">No upload in this period.</p>\n" : uploads;
    uploads = {};
    h += "<h2>Backups</h2>\n";
    h += backups_.html("No backup in this period.");
    h += "<h2>Verifications</h2>\n";
    h += verifications_.html("No verification in this period.");
    h += "<h2>Notices</h2>\n";
    h += notices_.html("No notice in this period.");
    h += "<h2>Failures</h2>\n";
    h += failures.html("No failure in this period.");
    h += "</body></html>\n";
    return h;
}

Report::Report(const ReportInput& in) : b_(std::make_unique<ReportBuilder>(in)) {}
Report::~Report() = default;
void Report::add(const progs::JournalLine& l) {
    b_->add(l);
}
std::string Report::html() {
    return b_->html();
}

std::string reportHtml(const ReportInput& in) {
    Report r(in);
    for (const auto& l : in.lines) r.add(l);
    return r.html();
}

}  // namespace cli
