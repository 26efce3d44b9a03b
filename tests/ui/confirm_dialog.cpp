// Shows the confirmation over a small window and prints the answer, "yes" or "no", so
// that the dialog tests can drive it from outside as a user would.
//   confirm_dialog [--programs N | --no-details]
// The details are a few lines by default; --programs N gives those of N changed
// programs, nine lines each, and prints to standard error how long the dialog took to
// come up (until its loop was first idle).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/ui.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    uiWindow* owner;
    std::string details;
    bool timed;
    Clock::time_point asked;
};

std::string changedPrograms(int n) {
    std::string text;
    for (int p = 1; p <= n; ++p) {
        text += "Program " + std::to_string(p) + "\n";
        for (int c = 1; c <= 6; ++c) text += "  Comp " + std::to_string(c) + ": 10 -> 12\n";
        text += "  Pause: 0 -> 5\n  Mix time, sec: 30 -> 45\n";
    }
    return text;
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
    const int yes =
        uiMsgBoxConfirm(run->owner, "Upload programs",
                        "Upload 3 programs: 1 change, 1 new, 1 unchanged. 1 row is skipped.",
                        run->details.c_str(), "Upload", "Cancel");
    std::printf("%s\n", yes ? "yes" : "no");
    std::fflush(stdout);
    uiQuit();
}

}  // namespace

int main(int argc, char** argv) {
    Run run{nullptr,
            "Program 3\n  Comp 1: 10 -> 12\n  Mix time, sec: 30 -> 45\nNew: program 7\n"
            "Skipped: row 14, \"12a\" is not a program number\n",
            false,
            {}};
    if (argc == 2 && std::strcmp(argv[1], "--no-details") == 0) {
        run.details.clear();
    } else if (argc == 3 && std::strcmp(argv[1], "--programs") == 0) {
        run.details = changedPrograms(std::atoi(argv[2]));
        run.timed = true;
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: confirm_dialog [--programs N | --no-details]\n");
        return 2;
    }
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
