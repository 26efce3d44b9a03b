// The sentences the jobs build from their results: the upload's plan and its table,
// the read-back's findings, the done and failure lines.

#include "jobs/sentences.h"

#include <algorithm>

#include "base/format.h"
#include "jobs/check.h"
#include "jobs/jobend.h"
#include "jobs/texts.h"
#include "jobs/upload.h"
#include "jobs/verify.h"
#include "program/celltext.h"
#include "program/program.h"
#include "program/texts.h"
#include "program/xls.h"

namespace progs {

namespace {

using Kind = Finding::Kind;

// Rows 4 and 9 give "4, 9"; no rows give an empty string.
std::string rowList(const std::vector<size_t>& rows) {
    std::string s;
    for (size_t r : rows) s += (s.empty() ? "" : ", ") + std::to_string(r);
    return s;
}

// Where the device's programs as they were before an upload are.
std::string copyKeptText(const std::string& safetyCopy) {
    return "The device's programs before the upload are kept in " + safetyCopy + ".";
}

}  // namespace

std::string otherDeviceText(const UploadPlan& plan) {
    // An unnamed target is left out because its empty name would differ from every named origin
    // and pass for another device. Equal names mean the workbook goes back to where it came from.
    if (!plan.origin || plan.device.empty() || plan.origin->device == plan.device) return {};
    return originText(*plan.origin, plan.device);
}

namespace {

// The plan's skipped rows and warnings, counted after its line.
std::string rowNotes(const UploadPlan& plan) {
    // Each note brings its own leading space, so the result can be appended straight to a finished
    // sentence, and is empty when there is nothing to tell.
    std::string s;
    if (!plan.skipped.empty()) {
        s += plan.skipped.size() == 1 ? std::string(" 1 row is skipped.")
                                      : tu::fmt(" %d rows are skipped.", plan.skipped.size());
    }
    if (!plan.warnings.empty()) {
        // Appended in two steps: " " + a temporary makes GCC 12 at -O3 warn (-Wrestrict).
        s += ' ';
        s += tu::counted(plan.warnings.size(), "warning.", "warnings.");
    }
    return s;
}

}  // namespace

std::string planSummary(const UploadPlan& plan) {
    const size_t n = plan.compare.compared;
    std::string s = otherDeviceText(plan);
    if (!s.empty()) s += '\n';
    // Tested first: a workbook without programs also has no changes and nothing new, and would
    // otherwise be told as a device that already holds "these 0 programs".
    if (n == 0) {
        s += "The workbook has no programs to upload.";
    } else if (plan.changes() == 0 && plan.added() == 0) {
        s += n == 1 ? "The device already holds exactly this program."
                    : tu::fmt("The device already holds exactly these %d programs.", n);
    } else {
        s += tu::fmt("Upload %s: %s, %d new, %d unchanged%s.",
                     tu::counted(plan.sends.size(), "program", "programs"),
                     tu::counted(plan.changes(), "change", "changes"), plan.added(),
                     plan.unchanged(), plan.unchanged() > 0 ? " (not sent)" : "");
    }
    return s + rowNotes(plan);
}

// After the warnings and the skipped rows, the lines keep the order of compare.findings, so
// changed fields, new programs and repeated ones may alternate.
std::vector<PlanLine> planLines(const UploadPlan& plan) {
    std::vector<PlanLine> lines;
    for (const UploadPlan::Warning& w : plan.warnings)
        lines.push_back({std::to_string(w.row), "", "Warning", "", w.text});
    for (const CheckedRow& c : plan.skipped)
        lines.push_back({std::to_string(c.row), "", "Skipped", "", c.reason});
    for (const Finding& f : plan.compare.findings) {
        const std::string row = std::to_string(f.row);
        switch (f.kind) {
            case Kind::differs:
                // One line per changed field: a program with three changed fields takes three
                // lines, all with the same row and program number.
                for (const auto& field : f.fields) {
                    lines.push_back({row, f.program, text::kHeadings[field.field],
                                     shownCell(field.device), shownCell(field.workbook)});
                }
                break;
            case Kind::missing:
                lines.push_back({row, f.program, text::kNewProgram, "", f.workbook});
                break;
            case Kind::repeated:
                lines.push_back({row, f.program, "Several rows", "",
                                 tu::fmt("stored by rows %s; the device keeps row %d",
                                         rowList(f.rows), f.row)});
                break;
            case Kind::onlyOnDevice:
                break;  // an upload leaves it as it is
        }
    }
    return lines;
}

namespace {

// What, the row, the program's fields, the note.
constexpr size_t kQuestionColumns = 2 + ProgRow::kFields + 1;

// A field of a program in the workbook's form, as the question shows it: the pause as
// "Pause" or empty, every other field as it is.
std::string workbookField(const DeviceProg& prog, size_t field) {
    // Only the pause reads differently in a workbook, so workbookForm is asked for field 7 alone.
    return field == 7 ? workbookForm(prog).pause : prog[field];
}

// The question's row of a program the upload changes or adds, or that stays: each
// field in the workbook's form, a changed one as "old → new". Where the workbook's form
// hides a change (a pause "2" sent as "1": "Pause" both), the device's values are shown.
QuestionRow programRow(const Finding& f, std::string_view status) {
    // All cells exist from the start and are empty, so the indexed writes below stay in range and
    // the note is left blank for the caller to fill.
    QuestionRow row(kQuestionColumns);
    row[0] = std::string(status);
    // A program found only on the device has no workbook row, so its Row cell stays empty.
    if (f.kind != Kind::onlyOnDevice) row[1] = std::to_string(f.row);
    row[2] = f.program;
    const DeviceProg& shown = f.kind == Kind::onlyOnDevice ? f.onDevice : f.inWorkbook;
    // Field i goes to column 2 + i, behind the status and the row. The loop starts at 1 because
    // column 2 already holds the program number from f.program.
    for (size_t i = 1; i < DeviceProg::kFields; ++i) row[2 + i] = workbookField(shown, i);
    // Overwrites only the cells of changed fields; the others keep the plain value written above.
    for (const Finding::Field& changed : f.fields) {
        std::string before = workbookField(f.onDevice, changed.field);
        std::string after = workbookField(f.inWorkbook, changed.field);
        if (before == after) {
            before = shownCell(changed.device);
            after = shownCell(changed.workbook);
        }
        // A change from 10 to 12 reads "10 → 12", a value that was empty "→ 12", and one that
        // becomes empty "10 →", with no stray space at either end.
        std::string cell = before.empty() ? "→" : before + " →";
        if (!after.empty()) cell += " " + after;
        row[2 + changed.field] = std::move(cell);
    }
    return row;
}

// For rows that have no field values to show: the cells between the program and the note stay
// empty, but the row is as wide as programRow's, so both fit one table.
QuestionRow noteRow(std::string_view status, size_t row, std::string program, std::string note) {
    QuestionRow r(kQuestionColumns);
    r[0] = std::string(status);
    r[1] = std::to_string(row);
    r[2] = std::move(program);
    r.back() = std::move(note);
    return r;
}

// With f.rows 4 and 9 and f.row 9 this reads "stored by rows 4, 9; the device keeps row 9".
std::string repeatedNote(const Finding& f) {
    return tu::fmt("stored by rows %s; the device keeps row %d", rowList(f.rows), f.row);
}

}  // namespace

// The order here is the one programRow and noteRow write by index: status 0, row 1, the headings
// from 2, the note last. A column added or moved here needs the same change in both and in
// kQuestionColumns.
std::vector<std::string> questionColumns() {
    std::vector<std::string> c = {"Upload", "Row"};
    c.insert(c.end(), text::kHeadings.begin(), text::kHeadings.end());
    c.push_back("Note");
    return c;
}

std::vector<QuestionRow> questionRows(const UploadPlan& plan) {
    std::vector<QuestionRow> rows;
    for (const UploadPlan::Warning& w : plan.warnings)
        rows.push_back(noteRow("warning", w.row, "", w.text));
    for (const CheckedRow& c : plan.skipped)
        rows.push_back(noteRow("skipped", c.row, "", c.reason));
    const std::vector<Finding>& found = plan.compare.findings;
    // Counts by index because a repeated finding looks at the one after it and may use it up.
    for (size_t i = 0; i < found.size(); ++i) {
        const Finding& f = found[i];
        switch (f.kind) {
            case Kind::differs:
                rows.push_back(programRow(f, "changed"));
                break;
            case Kind::missing:
                rows.push_back(programRow(f, "new"));
                break;
            // The size is tested before found[i + 1] is read, so a repeated finding at the end of
            // the list counts as not sent. The pairing relies on the program's differs or missing
            // finding coming directly after its repeated one; with another finding between them
            // the program would get two rows.
            case Kind::repeated: {
                // Told on the program's own row, which follows it where the program is
                // sent; a program the device holds already gets a row for it alone.
                const bool sent =
                    i + 1 < found.size() && found[i + 1].program == f.program &&
                    (found[i + 1].kind == Kind::differs || found[i + 1].kind == Kind::missing);
                if (sent) {
                    rows.push_back(programRow(
                        found[i + 1], found[i + 1].kind == Kind::differs ? "changed" : "new"));
                    // The last cell is the note, which programRow left empty.
                    rows.back().back() = repeatedNote(f);
                    // Skips the finding just shown. For repeated 5, differs 5, missing 8 the table
                    // gets a "changed" row for 5 with the note, then a "new" row for 8; without
                    // this step 5 would appear twice.
                    ++i;
                } else {
                    rows.push_back(noteRow("unchanged", f.row, f.program, repeatedNote(f)));
                }
                break;
            }
            case Kind::onlyOnDevice:
                rows.push_back(programRow(f, "stays"));
                break;
        }
    }
    return rows;
}

// Counts every program that stays but names only the first kNamed, in the order of the findings.
// An empty result lets questionSummary drop the line.
std::string stayingText(const UploadPlan& plan) {
    constexpr size_t kNamed = 20;
    std::string list;
    size_t n = 0;
    for (const Finding& f : plan.compare.findings) {
        if (f.kind != Kind::onlyOnDevice) continue;
        // n is compared before it is raised, so its values 0 to 19 are named. With 23 programs the
        // list has twenty, n ends at 23 and " and 3 more" follows.
        if (n++ < kNamed) list += (list.empty() ? "" : ", ") + f.program;
    }
    if (n == 0) return {};
    if (n > kNamed) list += tu::fmt(" and %d more", n - kNamed);
    return tu::fmt(
        "%s on the device as %s: %s. The workbook does not hold %s, and the device "
        "has no delete.",
        n == 1 ? "Stays" : "Stay", n == 1 ? "it is" : "they are", list, n == 1 ? "it" : "them");
}

// Each optional part brings its own line break in front, so a part that is left out leaves no
// blank line behind.
std::string questionSummary(const UploadPlan& plan) {
    std::string s = planSummary(plan);
    if (!plan.port.empty()) {
        s += '\n';
        s += plan.device.empty() || plan.device == plan.port
                 ? tu::fmt("To the device on %s.", plan.port)
                 : tu::fmt("To device %s on %s.", plan.device, plan.port);
    }
    if (std::string staying = stayingText(plan); !staying.empty()) s += '\n' + staying;
    if (!plan.safetyCopy.empty()) s += '\n' + copyKeptText(plan.safetyCopy);
    return s;
}

std::string compareSummary(const UploadPlan& plan) {
    std::string s = "The workbook";
    // Without an origin, or with one that has no time, the line keeps "The workbook". Otherwise
    // the first 16 characters of the time are taken, so "2027-01-02 12:24:07" becomes "2027-01-02
    // 12:24"; a shorter text is used whole. The origin's device is named only where it is not the
    // one compared against.
    if (plan.origin && !plan.origin->taken.empty()) {
        // To the minute, as the history lists its versions.
        s = "Version of " + plan.origin->taken.substr(0, 16);
        if (!plan.origin->device.empty() && plan.origin->device != plan.device)
            s += " of device " + plan.origin->device;
    }
    s += plan.device.empty() || plan.device == plan.port
             ? tu::fmt(" against the device on %s", plan.port)
             : tu::fmt(" against device %s on %s", plan.device, plan.port);
    // Changed and new programs count together as differing, and the verb follows their sum:
    // "differs" for 1, "differ" for 0 or several.
    const size_t differ = plan.changes() + plan.added();
    s += tu::fmt(": %s %s, %d equal.", tu::counted(differ, "program", "programs"),
                 differ == 1 ? "differs" : "differ", plan.unchanged());
    return s + rowNotes(plan);
}

// Gives the values as the finding holds them, without the shownCell that planLines puts around
// them for display. Repeated programs and those only on the device give no entry, as neither is a
// change to a field or a new program.
std::vector<FieldChange> fieldChanges(const UploadPlan& plan) {
    std::vector<FieldChange> changes;
    for (const Finding& f : plan.compare.findings) {
        if (f.kind == Kind::differs) {
            for (const auto& field : f.fields) {
                changes.push_back(
                    {f.program, text::kHeadings[field.field], field.device, field.workbook, f.row});
            }
        } else if (f.kind == Kind::missing) {
            changes.push_back({f.program, text::kNewProgram, "", f.workbook, f.row});
        }
    }
    return changes;
}

// The sentence says that every program was stored, so call this only for an upload whose stores
// all succeeded.
std::string readBackText(const Verification& v, const std::string& safetyCopy) {
    constexpr size_t kNamed = 10;
    std::vector<std::string> named;
    size_t more = 0;
    for (const Finding& f : v.findings) {
        // The other kinds do not say that the device lacks something that was stored.
        if (f.kind != Kind::differs && f.kind != Kind::missing) continue;
        // Keeps counting past the limit without building more text: with 13 such findings ten are
        // named and the list ends in " and 3 more".
        if (named.size() >= kNamed) {
            ++more;
            continue;
        }
        // The program, and what of it the device holds otherwise.
        std::string fields;
        for (const auto& field : f.fields) {
            if (!fields.empty()) fields += "; ";
            fields += text::heldInstead(text::fieldName(field.field), field.device, field.workbook);
        }
        // A missing program has no held values to set against the stored ones, so fixed words
        // stand in place of its fields.
        named.push_back(
            tu::fmt("%s (%s)", f.program, f.kind == Kind::missing ? text::kNotHeld : fields));
    }
    std::string list;
    for (const auto& p : named) list += (list.empty() ? "" : ", ") + p;
    if (more > 0) list += tu::fmt(" and %d more", more);
    std::string s = tu::fmt(
        "Every program was stored, but the device does not hold what was stored for %s: %s.",
        tu::counted(v.differences(), "program", "programs"), list);
    if (!safetyCopy.empty()) {
        s += '\n';
        s += copyKeptText(safetyCopy);
    }
    return s;
}

std::string doneCountsText(const JobEnd& end) {
    // The counts in JobEnd are signed; the casts rely on them not being negative, as a negative
    // one would turn into a huge number.
    return tu::fmt("%s stored, %d unchanged, %s skipped.",
                   tu::counted(static_cast<size_t>(end.stored), "program", "programs"),
                   end.unchanged, tu::counted(static_cast<size_t>(end.skipped), "row", "rows"));
}

std::string storeFailedText(const JobEnd& end) {
    std::string s = tu::fmt("%d of %d programs were stored before this.", end.stored, end.total);
    if (!end.safetyCopy.empty()) {
        s += '\n';
        s += copyKeptText(end.safetyCopy);
    }
    return s;
}

namespace {

// The start of the step after a failure of the link, or empty for any other failure.
std::string_view linkStep(const tu::Error& e) {
    // The texts returned are constants, so the view stays valid after the call. Each ends in "then
    // ", so a caller must append what to do next; an empty view tells it that the link was not the
    // cause.
    switch (e.kind) {
        case tu::Error::Kind::portGone:
            return text::kPlugInAgain;
        case tu::Error::Kind::noPort:
            return text::kPlugIn;
        case tu::Error::Kind::noDevice:
        case tu::Error::Kind::timeout:
            return text::kCheckDevice;
        default:
            return {};
    }
}

std::string uploadStep(std::string_view start, const JobEnd& end) {
    // A total of 0 is excluded because 0 of 0 would count as all stored. With 5 of 5 stored and no
    // failed store the advice is to make a backup, since uploading again would not show what the
    // device holds; with 2 of 5 it is to start the upload again.
    const bool allStored = end.total > 0 && end.stored == end.total && !end.failedStore;
    std::string step(start);
    step += allStored ? text::kSeeWhatItHolds : text::kUploadAgain;
    step += '.';
    // A failed store says what was stored on a line of its own (failedText).
    if (!allStored && !end.failedStore) {
        step += ' ';
        // After 0 stores the step ends in "Nothing was stored.", otherwise in the count and, where
        // there is one, the place of the safety copy.
        step += end.stored == 0 ? std::string(text::kNothingStored) : storeFailedText(end);
    }
    return step;
}

}  // namespace

std::string compareGoneStep() {
    return std::string(text::kPlugInAgain) + std::string(text::kCompareAgain) + ".";
}

std::string uploadGoneStep(const JobEnd& end) {
    return uploadStep(text::kPlugInAgain, end);
}

std::string uploadFailedStep(const tu::Error& e, const JobEnd& end) {
    const std::string_view start = linkStep(e);
    // An empty step is what failedText leaves out, so such a failure is told by its own words
    // alone.
    if (start.empty()) return {};
    return uploadStep(start, end);
}

std::string backupFailedStep(const tu::Error& e, const std::string& path, bool existed) {
    // Unlike the upload's step this is never empty: a failure that has nothing to do with the link
    // still tells what became of the file.
    std::string step(linkStep(e));
    if (!step.empty()) {
        step += text::kBackupAgain;
        step += ". ";
    }
    step += existed ? text::fileAsItWas(path) : text::nothingSaved(path);
    return step;
}

std::string uploadStoppedText(const JobEnd& end) {
    return tu::fmt("Upload stopped after %d of %d programs.", end.stored, end.total);
}

std::string uploadStoppedHolds(const JobEnd& end) {
    // Returns before the safety copy is mentioned: no store changed the device, so there is
    // nothing to restore.
    if (end.stored == 0) return std::string(text::kNothingStored);
    // Stopped after 2 of 5, this speaks of the other 3 programs. It expects a stop before the last
    // store, as equal counts would give "The other 0 programs".
    std::string s = text::notStored(end.total - end.stored);
    if (!end.safetyCopy.empty()) {
        s += '\n';
        s += copyKeptText(end.safetyCopy);
    }
    return s;
}

std::string failureText(const JobEnd& end) {
    // Without a failed store the error is already the whole message, and p below must not be read.
    if (!end.failedStore) return end.error;
    const SentProg& p = *end.failedStore;
    // A refusal means the device answered, so its own line is quoted as the reason.
    if (end.refused) {
        // An empty reply: the device's line says nothing, so the sentence names it.
        if (end.error.empty())
            return text::emptyStoreReply(tu::fmt("%d (row %d)", p.program, p.row));
        return tu::fmt("The device refused program %d (row %d): %s", p.program, p.row, end.error);
    }
    // No refusal came back, so whether the device took the program is unknown, and the sentence
    // has to say so.
    return tu::fmt(
        "The store of program %d (row %d) failed: %s; the device may or may not hold it.",
        p.program, p.row, end.error);
}

std::string failedText(const JobEnd& end) {
    // The order is what went wrong, what to do next, then the counts. A refused program 3 from row
    // 4 with 2 of 5 stored and no next step gives "The device refused program 3 (row 4): ERR FULL"
    // and, below it, "2 of 5 programs were stored before this."
    std::string s = failureText(end);
    if (!end.nextStep.empty()) {
        s += '\n';
        s += end.nextStep;
    }
    // The counts are added only for a failed store; for other failures uploadStep has already put
    // them into the next step, and they would appear twice.
    if (!end.failedStore) return s;
    s += '\n';
    s += storeFailedText(end);
    return s;
}

}  // namespace progs
