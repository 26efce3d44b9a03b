// Shows the confirmation over a small window and prints the answer, "yes" or "no", and
// after yes what was typed in its field, when anything was ("typed: TEXT"), so that the
// dialog tests can drive it from outside as a user would.
//   confirm_dialog [--programs N | --no-details] [--initial TEXT]
// The texts are those of an upload's plan as the window shows it: a few rows by default;
// --programs N gives those of N changed programs, a row each, and prints to standard
// error how long the dialog took to come up (until its loop was first idle). --initial
// puts TEXT in the field as it opens.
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
    std::vector<progs::QuestionRow> rows;
    std::string initial;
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
// changes, 5 is unchanged, 7 is new, a "12a" row is skipped and 40, which the workbook
// does not hold, stays; with `changed` > 0, that many programs whose every field
// changes.
progs::UploadPlan samplePlan(int changed) {
    std::vector<progs::DeviceProg> listing;
    std::vector<std::vector<std::string>> rows{{"PRG No"}};
    if (changed > 0) {
        for (int p = 1; p <= changed; ++p) {
            listing.push_back({std::to_string(p), {"10", "10", "10", "10", "10", "10"}, "0", "30"});
            rows.push_back({std::to_string(p), "12", "12", "12", "12", "12", "12", "1", "45"});
        }
    } else {
        listing = {onDevice(3, "10", "30"), onDevice(5, "10", "30"), onDevice(40, "10", "30")};
        rows.push_back(row("3", "12", "45"));
        rows.push_back(row("5", "10", "30"));
        rows.push_back(row("7", "10", "30"));
        rows.push_back(row("12a", "10", "30"));
    }
    const progs::Rows table = progs::Rows::of(rows);
    progs::UploadPlan plan = progs::planUpload(listing, table, progs::uploadProgs(table));
    plan.device = "devA";
    plan.port = "/dev/ttyUSB0";
    plan.safetyCopy = "/h/devA/2027-01-02_122450.xlsx";
    return plan;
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
    const std::vector<std::string> columns = progs::questionColumns();
    std::vector<const char*> headings, cells;
    for (const std::string& h : columns) headings.push_back(h.c_str());
    for (const auto& row : run->rows) {
        for (const std::string& cell : row) cells.push_back(cell.c_str());
    }
    char* typed = nullptr;
    const int yes = uiMsgBoxConfirm(run->owner, "Upload programs", run->summary.c_str(),
                                    static_cast<int>(columns.size()), headings.data(),
                                    static_cast<int>(run->rows.size()), cells.data(), "Upload",
                                    "Cancel", "Reason (optional)", run->initial.c_str(), &typed);
    std::printf("%s\n", yes ? "yes" : "no");
    if (yes && typed == nullptr) std::printf("yes without the field's text\n");
    if (typed != nullptr && typed[0] != '\0') std::printf("typed: %s\n", typed);
    uiFreeText(typed);
    std::fflush(stdout);
    uiQuit();
}

}  // namespace

int main(int argc, char** argv) {
    Run run{nullptr, "", {}, "", false, {}};
    int changed = 0;
    bool details = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-details") == 0) {
            details = false;
        } else if (std::strcmp(argv[i], "--programs") == 0 && i + 1 < argc) {
            changed = std::atoi(argv[++i]);
            run.timed = true;
        } else if (std::strcmp(argv[i], "--initial") == 0 && i + 1 < argc) {
            run.initial = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: confirm_dialog [--programs N | --no-details] [--initial TEXT]\n");
            return 2;
        }
    }
    const progs::UploadPlan plan = samplePlan(changed);
    run.summary = progs::questionSummary(plan);
    if (details) run.rows = progs::questionRows(plan);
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
