// Makes a history folder for the History window's benchmark: DEVICES devices (TU1000,
// TU1001, ...) of VERSIONS versions each, every version a workbook of 999 programs
// (copies of one written per device), and a backup line in the journal for each
// version, appended after whatever journal the folder holds already (journal_driver
// grows one to a size first).
//   history_driver FOLDER DEVICES VERSIONS      prints versions=N lines=N
//   history_driver --read FOLDER                 prints the seconds the History window's
//                                                reading takes, by part
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "program/program.h"
#include "program/xls.h"
#include "records/historylist.h"
#include "records/journal.h"

namespace {

// The History window's reading of FOLDER, timed by part.
int timeReading(const std::string& folder) {
    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) {
        return std::chrono::duration<double>(Clock::now() - t).count();
    };
    const auto start = Clock::now();
    auto h = progs::readHistoryFolder(folder);
    if (!h) {
        std::fprintf(stderr, "%s\n", h.error().text.c_str());
        return 1;
    }
    const double read = since(start);
    const size_t copies = h->copies.size(), lines = h->journal.size();
    const auto indexed = Clock::now();
    const progs::HistoryIndex index = progs::historyIndex(std::move(*h));
    std::printf("copies=%zu lines=%zu devices=%zu read=%.2fs index=%.2fs\n", copies, lines,
                index.devices.size(), read, since(indexed));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--read") return timeReading(argv[2]);
    if (argc != 4) {
        std::fprintf(stderr, "usage: history_driver FOLDER DEVICES VERSIONS\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int devices = std::atoi(argv[2]), versions = std::atoi(argv[3]);
    std::vector<progs::DeviceProg> listing;
    for (int p = 1; p <= 999; ++p) {
        const std::string n = std::to_string(p);
        listing.push_back({n, {n, "20", "30", "40", "0", "0"}, p % 2 ? "0" : "1", "15"});
    }
    std::vector<progs::JournalEntry> lines;
    for (int d = 0; d < devices; ++d) {
        const std::string device = "TU" + std::to_string(1000 + d);
        const std::filesystem::path dir = folder / device;
        std::filesystem::create_directories(dir);
        const std::string first = (dir / "first.xlsx").string();
        if (!progs::writeProgs(first, listing, progs::Origin{device, "2026-01-01 00:00"})) return 1;
        for (int v = 0; v < versions; ++v) {
            char name[64];
            std::snprintf(name, sizeof name, "2026-%02d-%02d_%02d%02d00_%s.xlsx", 1 + v / 28 % 12,
                          1 + v % 28, d % 24, v % 60, device.c_str());
            const std::filesystem::path copy = dir / name;
            std::filesystem::copy_file(first, copy,
                                       std::filesystem::copy_options::overwrite_existing);
            progs::JournalEntry e;
            char time[32];
            std::snprintf(time, sizeof time, "2026-%02d-%02dT%02d:%02d:00Z", 1 + v / 28 % 12,
                          1 + v % 28, d % 24, v % 60);
            e.time = time;
            e.user = "operator";
            e.computer = "PLANT-PC";
            e.device = device;
            e.port = "/dev/ttyUSB0";
            e.action = "backup";
            e.copy = copy.string();
            e.outcome = "done";
            e.stored = "999";
            lines.push_back(std::move(e));
        }
        std::filesystem::remove(first);
    }
    if (!progs::appendJournal((folder / "journal.csv").string(), lines)) return 1;
    std::printf("versions=%d lines=%zu\n", devices * versions, lines.size());
    return 0;
}
