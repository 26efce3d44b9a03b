#include "progs/diff.h"

#include <algorithm>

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
            lines.push_back({"", f.program, "Only in A", f.device, ""});
    }
    return lines;
}

WorkbookDiff compareWorkbooks(const Rows& a, const Rows& b) {
    // A's programs as a device holds them after an upload of A: each once, by its last
    // row, in the order of their first.
    std::vector<DeviceProg> held;
    for (size_t i = 0; i < a.size(); ++i) {
        auto row = uploadVerdict(a[i], i + 1).row;
        if (!row) continue;
        DeviceProg p = deviceForm(std::move(*row));
        auto same = std::find_if(held.begin(), held.end(), [&](const DeviceProg& h) {
            return progNumber(h.number) == progNumber(p.number);
        });
        if (same != held.end()) {
            *same = std::move(p);
        } else {
            held.push_back(std::move(p));
        }
    }
    return {compareProgs(held, b)};
}

}  // namespace progs
