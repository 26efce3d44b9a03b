

/*
 * Builds an upload's plan in two passes over the same workbook: the comparison with the device's
 * listing gives the rows to send, and the row check gives the warnings and the skipped rows.
 */
#include "jobs/upload.h"

#include <algorithm>

#include "base/format.h"
#include "jobs/check.h"
#include "jobs/verify.h"
#include "program/numbers.h"
#include "program/program.h"
#include "program/rowfilter.h"

namespace progs {

using Kind = Finding::Kind;

namespace {

size_t count(const Verification& v, Kind kind) {
    return static_cast<size_t>(std::count_if(v.findings.begin(), v.findings.end(),
                                             [kind](const Finding& f) { return f.kind == kind; }));
}

}  // namespace

size_t UploadPlan::changes() const {
    return count(compare, Kind::differs);
}
size_t UploadPlan::added() const {
    return count(compare, Kind::missing);
}

UploadPlan planUpload(const std::vector<DeviceProg>& listing, const Rows& rows,
                      const RowProgs& progs) {
    UploadPlan plan;
    plan.compare = compareProgs(listing, progs);
    // The findings come in the order of their rows.
    for (const Finding& f : plan.compare.findings) {
        if (f.kind == Kind::differs || f.kind == Kind::missing) plan.sends.push_back(f.row);
    }
    for (CheckedRow& c : checkRows(rows).rows) {
        // Takes only the first `aboutValues` warnings of a row: of 3 warnings with a count of 2,
        // the third stays out of the plan.
        for (size_t w = 0; w < c.aboutValues; ++w)
            plan.warnings.push_back({c.row, std::move(c.warnings[w])});
        // Sheet rows count from 1, hence the - 1; the test for an empty row must come before its
        // first cell is read.
        if (c.request.empty() && !rows[c.row - 1].empty() &&
            looksLikeProgNumber(rows[c.row - 1][0]))
            plan.skipped.push_back(std::move(c));
    }
    return plan;
}

}  // namespace progs
