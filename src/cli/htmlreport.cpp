// `talven-cli report`: the journal as one HTML page an auditor can read and print. The
// page carries its own style and nothing else: no script, no image, no link outside.
#include <algorithm>
#include <set>

#include "base/format.h"
#include "cli/cli.h"
#include "cli/texts.h"

namespace cli {

namespace {

// A field of the journal as HTML text: every character that could start markup or end
// an attribute written as an entity.
std::string esc(std::string_view s) {
    std::string h;
    h.reserve(s.size());
    for (char ch : s) {
        switch (ch) {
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
                h += ch;
        }
    }
    return h;
}

// "1,204"
std::string grouped(size_t n) {
    std::string d = std::to_string(n);
    for (size_t at = d.size(); at > 3; at -= 3) d.insert(at - 3, 1, ',');
    return d;
}

// A printed page: A4, the tables across its width, a table's head on every page.
constexpr std::string_view kStyle =
    "@page{size:A4;margin:15mm}"
    "body{font:10pt/1.35 sans-serif;color:#000;margin:0 auto;max-width:180mm}"
    "h1{font-size:16pt;margin:0 0 4pt}h2{font-size:13pt;margin:14pt 0 4pt;"
    "border-bottom:1px solid #888}h3{font-size:11pt;margin:10pt 0 2pt}"
    "table{border-collapse:collapse;width:100%;margin:2pt 0 6pt}"
    "th,td{border:1px solid #aaa;padding:1pt 4pt;text-align:left;vertical-align:top}"
    "td{overflow-wrap:break-word}td.path{overflow-wrap:anywhere}"
    "th,td:first-child{white-space:nowrap}"
    "th{background:#eee}thead{display:table-header-group}"
    "tr{break-inside:avoid}.upload{break-inside:avoid-page}"
    "dl{display:grid;grid-template-columns:max-content 1fr;gap:0 8pt;margin:0}"
    "dt{font-weight:bold}dd{margin:0;overflow-wrap:anywhere}"
    ".verdict{font-weight:bold;padding:4pt;border:2px solid #000}"
    ".broken{border-color:#b00;color:#b00}.none{color:#555}";

// A table of rows of texts from the journal, under its column names.
class Table {
  public:
    // `paths`: the columns of paths, which may break anywhere to fit the page.
    explicit Table(std::initializer_list<const char*> columns,
                   std::initializer_list<size_t> paths = {})
        : paths_(paths) {
        h_ = "<table><thead><tr>";
        for (const char* c : columns) h_ += std::string("<th>") + c + "</th>";
        h_ += "</tr></thead><tbody>\n";
    }
    void row(std::initializer_list<std::string_view> cells) {
        h_ += "<tr>";
        size_t i = 0;
        for (auto c : cells) {
            const bool path = std::find(paths_.begin(), paths_.end(), i++) != paths_.end();
            h_ += (path ? "<td class=\"path\">" : "<td>") + esc(c) + "</td>";
        }
        h_ += "</tr>\n";
        ++rows_;
    }
    // The table, or a line saying there is nothing where it has no rows.
    std::string html(std::string_view none) const {
        if (rows_ == 0) return "<p class=\"none\">" + std::string(none) + "</p>\n";
        return h_ + "</tbody></table>\n";
    }

  private:
    std::vector<size_t> paths_;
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

std::string deviceAndPort(const progs::JournalEntry& e) {
    if (e.port.empty()) return e.device;
    return e.device + " (" + e.port + ")";
}

// An upload's line and the lines of its changed fields after it.
struct Upload {
    const progs::JournalEntry* line;
    std::vector<const progs::JournalEntry*> changes;
};

std::string uploadHtml(const Upload& u) {
    const progs::JournalEntry& e = *u.line;
    std::string h = "<div class=\"upload\"><h3>" + esc(e.time) + " &middot; " +
                    esc(deviceAndPort(e)) + "</h3>\n<dl>";
    auto item = [&h](const char* name, std::string_view value) {
        h += std::string("<dt>") + name + "</dt><dd>" + esc(value) + "</dd>";
    };
    item("Who", e.user);
    item("Computer", e.computer);
    item("Workbook", e.workbook);
    item("Reason", e.reason);
    item("Safety copy", e.copy);
    std::string outcome = e.outcome;
    if (!e.stored.empty())
        outcome += ", " + e.stored + (e.stored == "1" ? " program" : " programs") + " stored";
    if (e.outcome == "failed" && !e.error.empty()) outcome += ": " + e.error;
    item("Outcome", outcome);
    std::string check = e.check.empty() ? std::string("none") : e.check;
    if (e.check == "differs" && !e.error.empty()) check += ": " + e.error;
    item("Read-back", check);
    h += "</dl>\n";
    Table t({"Program", "Field", "Old", "New"}, {2, 3});
    for (const auto* c : u.changes) t.row({c->program, c->field, c->before, c->after});
    // Without its plan (an upload without safety copy) the device was not read first.
    if (e.changed.empty() && u.changes.empty())
        return h +
               "<p class=\"none\">The device was not read before this upload: its changes are not "
               "known.</p></div>\n";
    return h + t.html("No program changed.") + "</div>\n";
}

}  // namespace

std::string reportHtml(const ReportInput& in) {
    const auto& lines = in.lines;
    std::set<std::string> devices;
    for (const auto& l : lines) {
        if (!l.entry.device.empty()) devices.insert(l.entry.device);
    }
    std::vector<Upload> uploads;
    Table backups({"Time", "Device (port)", "Outcome", "Found", "Version"}, {1, 4});
    Table verifications({"Time", "Device", "Workbook", "Outcome", "Verdict"}, {2});
    Table failures({"Time", "Action", "Device (port)", "Error"}, {2, 3});
    for (const auto& l : lines) {
        const progs::JournalEntry& e = l.entry;
        if (e.action == "upload" && !e.program.empty()) {
            // A changed field: of the upload just before it.
            if (!uploads.empty() && uploads.back().line->time == e.time &&
                uploads.back().line->device == e.device)
                uploads.back().changes.push_back(&e);
            continue;
        }
        if (e.outcome == "failed") failures.row({e.time, e.action, deviceAndPort(e), e.error});
        if (e.action == "upload") {
            uploads.push_back({&e, {}});
        } else if (e.action == "backup") {
            backups.row({e.time, deviceAndPort(e), e.outcome, backupFound(e), e.copy});
        } else if (e.action == "verify") {
            std::string verdict = e.check;
            if (!e.changed.empty())
                verdict += tu::fmt(" (%s different, %s equal)", e.changed, e.unchanged);
            verifications.row({e.time, e.device, e.workbook, e.outcome, verdict});
        }
    }

    std::string h =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<title>Talven Unit: journal report</title><style>";
    h += kStyle;
    h += "</style></head><body>\n<h1>Talven Unit: journal report</h1>\n";

    // The chain's verdict over the whole journal, whatever the period shown.
    std::string verdict;
    bool broken = true;
    if (!in.chain) {
        verdict = text::chainNotChecked(in.chain.error().text);
    } else if (!in.chain->broken.empty()) {
        const auto& first = in.chain->broken.front();
        verdict = text::chainBroken(in.chain->broken.size(), first.line, first.why);
    } else {
        broken = false;
        verdict = text::chainHolds(grouped(in.chain->lines), in.head);
    }
    h += std::string("<p class=\"verdict") + (broken ? " broken" : "") + "\">" + esc(verdict) +
         "</p>\n<dl>";
    auto item = [&h](const char* name, std::string_view value) {
        h += std::string("<dt>") + name + "</dt><dd>" + esc(value) + "</dd>";
    };
    item("Journal", in.path);
    std::string from = in.since.value_or(lines.empty() ? std::string() : lines.front().entry.time);
    std::string to = lines.empty() ? in.made : lines.back().entry.time;
    item("Period", from.empty() ? "no lines" : from + " to " + to);
    std::string names;
    for (const auto& d : devices) names += (names.empty() ? "" : ", ") + d;
    if (in.device) names = *in.device;
    item("Devices", names.empty() ? std::string("none") : names);
    item("Made", in.made + " by talven-cli " + in.version);
    h += "</dl>\n";

    h += "<h2>Uploads</h2>\n";
    if (uploads.empty()) h += "<p class=\"none\">No upload in this period.</p>\n";
    for (const auto& u : uploads) h += uploadHtml(u);
    h += "<h2>Backups</h2>\n" + backups.html("No backup in this period.");
    h += "<h2>Verifications</h2>\n" + verifications.html("No verification in this period.");
    h += "<h2>Failures</h2>\n" + failures.html("No failure in this period.");
    return h + "</body></html>\n";
}

}  // namespace cli
