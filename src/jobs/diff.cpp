

/*
 * Lets workbook A stand in for the device: its programs become a listing, which the upload's
 * verification compares with B's rows. A program that B lacks therefore comes out as onlyOnDevice,
 * and the counts and lines are worked out from the findings on each call.
 */
#include "jobs/diff.h"

#include <algorithm>
#include <map>

#include "jobs/sentences.h"
#include "jobs/texts.h"
#include "jobs/upload.h"
#include "jobs/verify.h"
#include "program/numbers.h"
#include "program/program.h"
#include "program/rowfilter.h"
#include "program/xls.h"

namespace progs {

size_t WorkbookDiff::onlyInA() const {
    return static_cast<size_t>(
        std::count_if(compare.findings.begin(), compare.findings.end(),
                      [](const Finding& f) { return f.kind == Finding::Kind::onlyOnDevice; }));
}

std::vector<PlanLine> WorkbookDiff::lines() const {
    UploadPlan plan;
    plan.compare = compare;
    std::vector<PlanLine> lines = planLines(plan);
    for (const Finding& f : compare.findings) {
        if (f.kind == Finding::Kind::onlyOnDevice)
            lines.push_back({"", f.program, text::kOnlyInA, f.device, ""});
    }
    return lines;
}

WorkbookDiff compareWorkbooks(KeptProgs a, const KeptProgs& b) {
    // A's programs as a device holds them after an upload of A: each once, by its last
    // row, in the order of their first.
    auto first = [&a](const RowProg& p) { return a.rowsOf.at(*progNumber(p.prog.number)).front(); };
    // With program 7 in rows 2 and 9 and program 3 in row 5, the kept rows are 9 and 5 but the
    // first ones 2 and 5, so 7 goes before 3. The sort has to come before the moves below, since
    // its comparison reads each program's number.
    std::sort(a.last.begin(), a.last.end(),
              [&](const RowProg& x, const RowProg& y) { return first(x) < first(y); });
    std::vector<DeviceProg> held;
    held.reserve(a.last.size());
    for (RowProg& p : a.last) held.push_back(std::move(p.prog));
    return {compareProgs(held, b)};
}

Result<WorkbookDiff> diffWorkbooks(const std::string& a, const std::string& b,
                                   const FailureLine& told) {
    auto kept = [&told](const std::string& path) -> Result<KeptProgs> {
        auto rows = readXls(path, told);
        if (!rows) return tu::fail(rows.error());
        return keptProgs(*rows);
    };
    // A goes first: if it cannot be read, B is not opened and A's error is the one returned.
    auto ka = kept(a);
    if (!ka) return tu::fail(ka.error());
    auto kb = kept(b);
    if (!kb) return tu::fail(kb.error());
    return compareWorkbooks(std::move(*ka), *kb);
}

}  // namespace progs
