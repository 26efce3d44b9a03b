// Our workbook writer and reader, timed in process on the benchmark's program rows.
//   xlsx_driver write N FILE   writes N generated program rows under the header row
//   xlsx_driver read FILE      reads the first sheet back
//   xlsx_driver build N        builds N such rows in memory alone: the floor any reader
//                              returning rows of strings pays, without a file or parsing
// Prints key=value pairs: secs (the call alone), and for reading the rows, cells, and
// the bytes the rows themselves occupy (need: capacities; need_malloc: heap blocks).
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "progs/xls.h"
#include "rows.h"

namespace {

using bench::Rows;

// A heap block as glibc holds it: the usable size plus its 8-byte header.
size_t block(const void* p) {
    return p ? malloc_usable_size(const_cast<void*>(p)) + sizeof(size_t) : 0;
}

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
        size_t cells = 0, need = r->capacity() * sizeof(std::vector<std::string>),
               needMalloc = block(r->data());
        for (const auto& row : *r) {
            cells += row.size();
            need += row.capacity() * sizeof(std::string);
            needMalloc += block(row.data());
            for (const auto& s : row) {
                if (s.capacity() > 15) {  // beyond the in-place buffer
                    need += s.capacity() + 1;
                    needMalloc += block(s.data());
                }
            }
        }
        std::printf("secs=%.6f rows=%zu cells=%zu need=%zu need_malloc=%zu\n", secs, r->size(),
                    cells, need, needMalloc);
        return 0;
    }
    std::fputs("usage: xlsx_driver write N FILE | read FILE | build N\n", stderr);
    return 2;
}
