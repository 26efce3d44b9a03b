#include "progs/progs.h"
#include "progs/xls.h"

namespace progs {

Result<void> getProgs(const std::string& path) {
    auto port = openPort();
    if (!port) return tu::fail(port.error());
    // `port` closes the port as it goes out of scope on every way out; on success
    // that is after writeXls has returned and before its result is handed back.
    auto listing = listProgs(**port);
    if (!listing) return tu::fail(listing.error());
    return writeXls(path, *listing);
}

Result<void> setProgs(const std::string& path) {
    auto port = openPort();
    if (!port) return tu::fail(port.error());
    serial::Port& p = **port;  // closed by `port` at scope exit, on every way out

    auto rows = readXls(path);
    if (!rows) return tu::fail(rows.error());
    for (const auto& cells : *rows) {
        auto row = uploadRow(cells);
        if (!row) continue;
        if (auto r = setProg(p, *row); !r) return r;
    }
    return {};
}

}  // namespace progs
