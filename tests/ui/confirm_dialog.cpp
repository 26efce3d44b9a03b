// Shows the confirmation over a small window and prints the answer, "yes" or "no", and
// after yes what was typed in its field, when anything was ("typed: TEXT"), so that the
// dialog tests can drive it from outside as a user would.
//   confirm_dialog [--programs N | --no-details]
// The texts are those of an upload's plan: a few lines of details by default;
// --programs N gives those of N changed programs, eight lines each, and prints to standard error
// how long the dialog took to come up (until its loop was first idle).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "jobs/sentences.h"
#include "jobs/upload.h"
#include "program/program.h"
#include "program/rowfilter.h"
#include "ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    uiWindow* owner;
    std::string summary;
    std::vector<progs::PlanLine> lines;
    bool timed;
    Clock::time_point asked;
};

progs::DeviceProg onDevice(int number, const std::string& comp1, const std::string& mix) {
    return {std::to_string(number), {comp1, "20", "30", "40", "50", "60"}, "0", mix};
}
std::vector<std::string> row(const std::string& number, const std::string& comp1,
                             const std::string& mix) {
    return {number, comp1, "20", "30", "40", "50", "60", "", mix};
}

// The question an upload asks, worded as the window words it: by default program 3
// changes, 5 stays, 7 is new and a "12a" row is skipped; with `changed` > 0, that many
// programs whose every field changes.
progs::UploadPlan samplePlan(int changed) {
    std::vector<progs::DeviceProg> listing;
    std::vector<std::vector<std::string>> rows{{"PRG No"}};
    if (changed > 0) {
        for (int p = 1; p <= changed; ++p) {
            listing.push_back({std::to_string(p), {"10", "10", "10", "10", "10", "10"}, "0", "30"});
            rows.push_back({std::to_string(p), "12", "12", "12", "12", "12", "12", "1", "45"});
        }
    } else {
        listing = {onDevice(3, "10", "30"), onDevice(5, "10", "30")};
        rows.push_back(row("3", "12", "45"));
        rows.push_back(row("5", "10", "30"));
        rows.push_back(row("7", "10", "30"));
        rows.push_back(row("12a", "10", "30"));
    }
    const progs::Rows table = progs::Rows::of(rows);
    return progs::planUpload(listing, table, progs::uploadProgs(table));
}

void ask(void* data) {
    auto* run = static_cast<Run*>(data);
    if (run->timed) {
        run->asked = Clock::now();
        uiQueueMain(
            [](void* d) {
                auto* r = static_cast<Run*>(d);
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - r->asked);
                std::fprintf(stderr, "up after %lld ms\n", static_cast<long long>(ms.count()));
            },
            run);
    }
    std::vector<const char*> cells;
    for (const auto& line : run->lines) {
        for (const std::string& cell : line) cells.push_back(cell.c_str());
    }
    char* typed = nullptr;
    const int yes =
        uiMsgBoxConfirm(run->owner, "Upload programs", run->summary.c_str(),
                        static_cast<int>(progs::kPlanColumns.size()), progs::kPlanColumns.data(),
                        static_cast<int>(run->lines.size()), cells.data(), "Upload", "Cancel",
                        "Reason (optional)", nullptr, &typed);
    std::printf("%s\n", yes ? "yes" : "no");
    if (yes && typed == nullptr) std::printf("yes without the field's text\n");
    if (typed != nullptr && typed[0] != '\0') std::printf("typed: %s\n", typed);
    uiFreeText(typed);
    std::fflush(stdout);
    uiQuit();
}

}  // namespace

int main(int argc, char** argv) {
    Run run{nullptr, "", {}, false, {}};
    int changed = 0;
    bool details = true;
    if (argc == 2 && std::strcmp(argv[1], "--no-details") == 0) {
        details = false;
    } else if (argc == 3 && std::strcmp(argv[1], "--programs") == 0) {
        changed = std::atoi(argv[2]);
        run.timed = true;
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: confirm_dialog [--programs N | --no-details]\n");
        return 2;
    }
    const progs::UploadPlan plan = samplePlan(changed);
    run.summary = progs::planSummary(plan);
    if (details) run.lines = progs::planLines(plan);
    uiInitOptions options{sizeof options};
    if (const char* err = uiInit(&options)) {
        std::fprintf(stderr, "%s\n", err);
        uiFreeInitError(err);
        return 1;
    }
    run.owner = uiNewWindow("Talven Unit", 320, 160, 0);
    uiControlShow(uiControl(run.owner));
    uiQueueMain(ask, &run);
    uiMain();
    return 0;
}
