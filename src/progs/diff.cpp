#include "progs/diff.h"

#include <algorithm>
#include <map>

#include "progs/texts.h"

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

WorkbookDiff compareWorkbooks(const Rows& a, const Rows& b) {
    // A's programs as a device holds them after an upload of A: each once, by its last
    // row, in the order of their first.
    std::vector<DeviceProg> held;
    std::map<int, size_t> at;  // program number -> its place in `held`
    for (RowProg& p : uploadProgs(a)) {
        auto [it, fresh] = at.try_emplace(*progNumber(p.prog.number), held.size());
        if (fresh) {
            held.push_back(std::move(p.prog));
        } else {
            held[it->second] = std::move(p.prog);
        }
    }
    return {compareProgs(held, uploadProgs(b))};
}

}  // namespace progs
