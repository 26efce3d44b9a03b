/*
 * Works in a fixed order: port, workbook, device listing, plan. A step that fails ends the job
 * before the next one begins, so the caller's function gets a plan only when all of them gave a
 * result.
 */
#include "jobs/comparison.h"

#include "jobs/commands.h"
#include "jobs/sentences.h"
#include "jobs/texts.h"
#include "program/rowfilter.h"
#include "program/xls.h"

namespace progs {

namespace {

JobEnd failed(const tu::Error& e) {
    if (e.stopped()) return JobEnd{.ended = Ended::stopped};
    JobEnd end = failedEnd(e);
    if (e.portGone()) end.nextStep = compareGoneStep();
    return end;
}

}  // namespace

JobEnd compareWithDevice(PortChoice& pc, const std::string& path, Observer& obs,
                         const ShowComparison& show) {
    auto port = openPort(pc, obs);
    if (!port) return failed(port.error());
    auto book = readBook(path, [&obs](std::string_view t) { obs.unreadable(t); });
    if (!book) return failedEnd(book.error());
    const RowProgs progs = uploadProgs(
        book->rows, [&obs](size_t row, const std::string& why) { obs.leftOut(row, why); });
    // A workbook that gives no programs ends the job here, with the line already settled but the
    // listing not yet requested.
    if (progs.empty()) return failedEnd(tu::Error{firstSheetWithoutPrograms(path)});
    obs.step(Observer::Step::reading);
    auto listing = listProgs(**port, obs);
    if (!listing) return failed(listing.error());
    // listProgs can return a full listing although a stop was asked for after its last read, so
    // the request is looked at once more before the plan is shown.
    if (obs.stopRequested()) return JobEnd{.ended = Ended::stopped};
    UploadPlan plan = planUpload(*listing, book->rows, progs);
    plan.origin = book->origin;
    plan.device = deviceName(pc);
    plan.port = pc.chosen;
    show(plan);
    JobEnd end;
    end.unchanged = static_cast<int>(plan.unchanged());
    end.skipped = static_cast<int>(plan.skipped.size());
    return end;
}

}  // namespace progs
