// Writes a journal of about MB megabytes for the report's benchmark: day after day, a
// backup of each of ten devices, and now and then an upload (its begun line, its end and
// its changed fields; one in 40 killed after its begun line), as the tool writes them
// (progs::appendJournal).
//   journal_driver PATH MB       prints lines=N
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "records/journal.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: journal_driver PATH MB\n");
        return 2;
    }
    const std::string path = argv[1];
    const auto want = static_cast<std::uintmax_t>(std::atof(argv[2]) * 1e6);
    std::filesystem::remove(path);
    size_t lines = 0;
    std::vector<progs::JournalEntry> batch;
    for (int n = 0;; ++n) {
        progs::JournalEntry e;
        char time[32];
        std::snprintf(time, sizeof time, "2026-%02d-%02dT%02d:%02d:00Z", 1 + n / 40000 % 12,
                      1 + n / 1400 % 28, n / 60 % 24, n % 60);
        e.time = time;
        e.user = "operator" + std::to_string(n % 7);
        e.computer = "PLANT-PC" + std::to_string(n % 3);
        e.device = "TU" + std::to_string(1000 + n % 10);
        e.port = "/dev/ttyUSB" + std::to_string(n % 10);
        if (n % 25 == 0) {
            e.action = "upload";
            e.workbook = "/home/operator/recipes/batch-" + std::to_string(n) + ".xlsx";
            e.workbookSha256 = std::string(64, 'a' + n % 6);
            e.copy = "/home/operator/.local/state/talven-unit/history/" + e.device + "/copy-" +
                     std::to_string(n) + ".xlsx";
            e.changed = "2";
            e.added = "1";
            e.unchanged = "40";
            e.stored = "3";
            e.check = "equal";
            e.outcome = "done";
            e.reason = "Batch " + std::to_string(n) + ": more water, \"winter\" mix <CR-" +
                       std::to_string(n % 900) + ">";
            // The line before the first store; every 40th upload was killed after it.
            progs::JournalEntry begun = e;
            begun.check.clear();
            begun.outcome = "begun";
            batch.push_back(begun);
            if (n % 1000 == 0) continue;
            batch.push_back(e);
            for (int f = 0; f < 3; ++f) {
                progs::JournalEntry c = e;
                c.program = std::to_string(1 + (n + f) % 999);
                c.field = f == 2 ? "New program" : "Comp " + std::to_string(1 + f);
                c.before = f == 2 ? "" : std::to_string(n % 100);
                c.after = f == 2 ? "10,20,30,40,0,0,0,90" : std::to_string((n + 7) % 100);
                batch.push_back(c);
            }
        } else {
            e.action = "backup";
            e.copy = "/home/operator/.local/state/talven-unit/history/" + e.device + "/v-" +
                     std::to_string(n / 10) + ".xlsx";
            e.outcome = n % 97 == 0 ? "failed" : "done";
            if (e.outcome == "failed") {
                e.copy.clear();
                e.error = "Read line timeout";
            } else {
                e.changed = "0";
                e.added = "0";
                e.unchanged = "43";
            }
            batch.push_back(e);
        }
        if (batch.size() >= 5000) {
            if (!progs::appendJournal(path, batch)) return 1;
            lines += batch.size();
            batch.clear();
            if (std::filesystem::file_size(path) >= want) break;
        }
    }
    std::printf("lines=%zu\n", lines);
    return 0;
}
