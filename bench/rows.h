// The program rows the benchmarks write and read: the same rows every peer writes (see
// peers/data.txt).
#pragma once

#include <string>
#include <vector>

namespace bench {

using Rows = std::vector<std::vector<std::string>>;

// N rows of nine cells: program number, six levels, an optional "Pause", a time.
inline Rows programRows(long n) {
    Rows rows;
    rows.reserve(static_cast<size_t>(n));
    for (long i = 1; i <= n; ++i) {
        std::vector<std::string> r;
        r.reserve(9);
        r.push_back(std::to_string(i % 999 + 1));
        for (long k = 1; k <= 6; ++k) r.push_back(std::to_string((i * (k + 3) * 7) % 101));
        r.push_back(i % 3 == 0 ? "Pause" : "");
        r.push_back(std::to_string(5 + (i * 37) % 596));
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace bench
