// The sentences the jobs build from their results: the upload's plan and its table,
// the read-back's findings, the done and failure lines. Their words are declared with
// their types (upload.h, progs.h) and live here, beside the fixed texts of texts.h.
#include "progs/texts.h"

#include <algorithm>

#include "base/format.h"
#include "progs/historylist.h"
#include "progs/upload.h"

namespace progs {

namespace {

using Kind = Finding::Kind;

// Joins row numbers for a message: rows 3 and 7 give "3, 7", and an empty list gives an empty
// string.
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

// Cuts the time to the minute only when it has the expected shape, 19 characters with a colon at
// index 16; a time in another form is shown whole. Without a device to upload to, the sentence
// ends after the origin.
std::string originText(const Origin& origin, std::string_view uploadingTo) {
    std::string s = "This workbook is a backup of device " + origin.device;
    if (!origin.taken.empty()) {
        // To the minute, as the operator reads a time; the seconds are in the property.
        const bool ours = origin.taken.size() == 19 && origin.taken[16] == ':';
        s += ", taken " + (ours ? origin.taken.substr(0, 16) : origin.taken);
    }
    if (uploadingTo.empty()) return s + ".";
    return s + "; you are uploading to " + std::string(uploadingTo) + ".";
}

// Gives text only when the workbook names its device, the connected device is known and the two
// differ. Otherwise it is empty, which planSummary takes as having nothing to put on a line of its
// own.
std::string otherDeviceText(const UploadPlan& plan) {
    if (!plan.origin || plan.device.empty() || plan.origin->device == plan.device) return {};
    return originText(*plan.origin, plan.device);
}

std::string planSummary(const UploadPlan& plan) {
    const size_t n = plan.compare.compared;
    std::string s = otherDeviceText(plan);
    if (!s.empty()) s += '\n';
    // Tested before the "already holds" case: a plan that compared no programs has no changes or
    // additions either, and would otherwise be told that the device holds "these 0 programs".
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

// Each line's cells are row, program, field, the device's value and the workbook's value. Warnings
// and skipped rows come first and leave the program and the device's value empty, since they
// concern a row and not a stored value.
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
                // One line per differing field, so a program that differs in three fields takes
                // three lines with the same row and program.
                for (const auto& field : f.fields) {
                    lines.push_back({row, f.program, text::kHeadings[field.field], field.device,
                                     field.workbook});
                }
                break;
            case Kind::missing:
                lines.push_back({row, f.program, text::kNewProgram, "", f.workbook});
                break;
            // Not a change in itself: it tells which rows store the same program and which one
            // wins, as in "stored by rows 3, 7; the device keeps row 7".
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

// Takes only the findings that alter the device, in the findings' order. Warnings, skipped rows
// and repeated programs, which planLines also shows, have no entry here.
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

// Expects a verification that found a differing or missing program; with none, the list after the
// colon would be empty.
std::string readBackText(const Verification& v, const std::string& safetyCopy) {
    constexpr size_t kNamed = 10;
    std::vector<std::string> named;
    size_t more = 0;
    for (const Finding& f : v.findings) {
        if (f.kind != Kind::differs && f.kind != Kind::missing) continue;
        // Only the first ten programs are named and the rest are counted, which bounds the
        // sentence: twelve findings give ten names and " and 2 more".
        if (named.size() < kNamed)
            named.push_back(f.program);
        else
            ++more;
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
    return tu::fmt("%s stored, %d unchanged, %s skipped.",
                   tu::counted(static_cast<size_t>(end.stored), "program", "programs"),
                   end.unchanged, tu::counted(static_cast<size_t>(end.skipped), "row", "rows"));
}

// Shared by failedText, after a failed store, and uploadGoneStep, for a failure outside a store.
// The safety copy gets a second line only when one was made.
std::string storeFailedText(const JobEnd& end) {
    std::string s = tu::fmt("%d of %d programs were stored before this.", end.stored, end.total);
    if (!end.safetyCopy.empty()) {
        s += '\n';
        s += copyKeptText(end.safetyCopy);
    }
    return s;
}

std::string uploadGoneStep(const JobEnd& end) {
    // A total of 0 means that the workbook was not read, so 0 of 0 must not count as all stored.
    // With everything stored the advice is to make a backup and look; otherwise it is to upload
    // again.
    const bool allStored = end.total > 0 && end.stored == end.total && !end.failedStore;
    std::string step(text::kPlugInAgain);
    step += allStored ? text::kSeeWhatItHolds : text::kUploadAgain;
    step += '.';
    // A failed store says what was stored on a line of its own (failedText).
    if (!allStored && !end.failedStore) {
        step += ' ';
        step += end.stored == 0 ? std::string(text::kNothingStored) : storeFailedText(end);
    }
    return step;
}

// `existed` chooses between saying that the file at the path is unchanged and saying that nothing
// was saved there. The advice to plug in comes first, and only when the port is gone.
std::string backupFailedStep(const tu::Error& e, const std::string& path, bool existed) {
    std::string step;
    if (e.portGone) {
        step += text::kPlugInAgain;
        step += text::kBackupAgain;
        step += ". ";
    }
    step += existed ? text::fileAsItWas(path) : text::nothingSaved(path);
    return step;
}

std::string uploadStoppedText(const JobEnd& end) {
    return tu::fmt("Upload stopped after %d of %d programs.", end.stored, end.total);
}

// Without a failed store, the layer below has already said everything, so its text is returned
// unchanged.
std::string failureText(const JobEnd& end) {
    if (!end.failedStore) return end.error;
    const SentProg& p = *end.failedStore;
    // An answer from the device is a definite refusal. Without one, the request may still have
    // arrived, so the last sentence leaves open whether the program is stored.
    if (end.refused) {
        // An empty reply: the device's line says nothing, so the second line names it.
        if (end.error.starts_with('\n'))
            return text::emptyStoreReply(tu::fmt("%d (row %d)", p.program, p.row));
        return tu::fmt("The device refused program %d (row %d): %s", p.program, p.row, end.error);
    }
    return tu::fmt(
        "The store of program %d (row %d) failed: %s; the device may or may not hold it.",
        p.program, p.row, end.error);
}

// The order is failure, next step, then counts and safety copy. The counts are added here only for
// a failed store; uploadGoneStep leaves them out in that case, so they are not told twice.
std::string failedText(const JobEnd& end) {
    std::string s = failureText(end);
    if (!end.nextStep.empty()) {
        s += '\n';
        s += end.nextStep;
    }
    if (!end.failedStore) return s;
    s += '\n';
    s += storeFailedText(end);
    return s;
}

// An entry with a program describes one field, such as "program 3, Pause: 0 → 1"; one without
// describes a whole job by its action, outcome and counts.
std::string journalWhat(const JournalEntry& e) {
    if (!e.program.empty()) {
        std::string s = "program " + e.program + ", " + e.field + ": ";
        // A new program has no earlier value, so only what was stored is shown, without an arrow.
        if (e.field == text::kNewProgram) return s + e.after;
        return s + e.before + " \u2192 " + e.after;
    }
    std::string s = e.action + " " + e.outcome;
    std::vector<std::string> counts;
    // The counts are text, and an empty one is left out, whereas "0" is shown. The count of new
    // programs appears only beside a count of changed ones.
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
    // For a verification the check is the job's own result; for other jobs it came from reading
    // back, and says so.
    if (!e.check.empty()) counts.push_back(e.action == "verify" ? e.check : "read back " + e.check);
    for (size_t i = 0; i < counts.size(); ++i) s += (i == 0 ? ": " : ", ") + counts[i];
    // The error follows a colon when there are no counts and a semicolon otherwise. Without a " /
    // " in it, find returns npos and substr keeps the whole text.
    if (!e.error.empty()) {
        // Its first line: the rest is in the journal's file.
        s += (counts.empty() ? ": " : "; ") + e.error.substr(0, e.error.find(" / "));
    }
    if (!e.reason.empty()) s += "; reason: " + e.reason;
    return s;
}

}  // namespace progs
