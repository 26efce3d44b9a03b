// The sentences the jobs build from their results: the upload's plan and its table,
// the read-back's findings, the done and failure lines. Their words are declared with
// their types (upload.h, progs.h) and live here, beside the fixed texts of texts.h.
#include "progs/texts.h"

#include <algorithm>

#include "base/format.h"
#include "progs/upload.h"

namespace progs {

namespace {

using Kind = Finding::Kind;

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

std::string planSummary(const UploadPlan& plan) {
    const size_t n = plan.compare.compared;
    std::string s;
    if (n == 0) {
        s = "The workbook has no programs to upload.";
    } else if (plan.changes() == 0 && plan.added() == 0) {
        s = n == 1 ? "The device already holds exactly this program."
                   : tu::fmt("The device already holds exactly these %d programs.", n);
    } else {
        s = tu::fmt("Upload %s: %s, %d new, %d unchanged%s.",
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
                for (const auto& field : f.fields) {
                    lines.push_back({row, f.program, text::kHeadings[field.field], field.device,
                                     field.workbook});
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

std::vector<FieldChange> fieldChanges(const UploadPlan& plan) {
    std::vector<FieldChange> changes;
    for (const Finding& f : plan.compare.findings) {
        if (f.kind == Kind::differs) {
            for (const auto& field : f.fields) {
                changes.push_back(
                    {f.program, text::kHeadings[field.field], field.device, field.workbook});
            }
        } else if (f.kind == Kind::missing) {
            changes.push_back({f.program, text::kNewProgram, "", f.workbook});
        }
    }
    return changes;
}

std::string readBackText(const Verification& v, const std::string& safetyCopy) {
    constexpr size_t kNamed = 10;
    std::vector<std::string> named;
    size_t more = 0;
    for (const Finding& f : v.findings) {
        if (f.kind != Kind::differs && f.kind != Kind::missing) continue;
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

std::string storeFailedText(const JobEnd& end) {
    std::string s = tu::fmt("%d of %d programs were stored before this.", end.stored, end.total);
    if (!end.safetyCopy.empty()) {
        s += '\n';
        s += copyKeptText(end.safetyCopy);
    }
    return s;
}

std::string uploadStoppedText(const JobEnd& end) {
    return tu::fmt("Upload stopped after %d of %d programs.", end.stored, end.total);
}

}  // namespace progs
