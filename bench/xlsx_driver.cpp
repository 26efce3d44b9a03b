// Our workbook writer and reader, timed in process on the benchmark's program rows.
//   xlsx_driver write N FILE   writes N generated program rows under the header row
//   xlsx_driver read FILE      reads the first sheet back
//   xlsx_driver build N        builds N such rows in memory alone: the floor any reader
//                              returning rows of strings pays, without a file or parsing
// Prints key=value pairs: secs (the call alone), and for reading the rows, cells, the
// bytes of the texts the cells show, the file's size and the memory budget of a read:
// the file, the texts and 16 bytes a cell.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "program/xls.h"
#include "rows.h"

namespace {

using bench::Rows;

}  // namespace

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "write" && argc == 4) {
        Rows rows = bench::programRows(std::atol(argv[2]));
        auto t0 = Clock::now();
        auto r = progs::writeXls(argv[3], rows);
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().text.c_str());
            return 1;
        }
        std::printf("secs=%.6f\n", secs);
        return 0;
    }
    if (cmd == "build" && argc == 3) {
        auto t0 = Clock::now();
        Rows rows = bench::programRows(std::atol(argv[2]));
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        std::printf("secs=%.6f rows=%zu\n", secs, rows.size());
        return 0;
    }
    if (cmd == "read" && argc == 3) {
        auto t0 = Clock::now();
        auto r = progs::readXls(argv[2]);
        double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        if (!r) {
            std::fprintf(stderr, "%s\n", r.error().text.c_str());
            return 1;
        }
        // The memory goal of a read: the file, the texts the cells show and 16 bytes a cell.
        size_t cells = 0, text = 0;
        for (const auto row : *r) {
            cells += row.size();
            for (std::string_view t : row) text += t.size();
        }
        std::FILE* f = std::fopen(argv[2], "rb");
        long file = 0;
        if (f) std::fseek(f, 0, SEEK_END), file = std::ftell(f), std::fclose(f);
        std::printf("secs=%.6f rows=%zu cells=%zu text=%zu file=%ld budget=%zu\n", secs, r->size(),
                    cells, text, file, static_cast<size_t>(file) + text + 16 * cells);
        return 0;
    }
    std::fputs("usage: xlsx_driver write N FILE | read FILE | build N\n", stderr);
    return 2;
}
