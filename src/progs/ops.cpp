#include "progs/progs.h"
#include "progs/xls.h"

namespace progs {

Result<void> getProgs(const std::string& path) {
    auto port = openPort();
    if (!port) return tu::fail(port.error());
    serial::Port& p = **port;  // closed by its owner on every way out

    hw::writeLine(p, "P");
    std::vector<ProgRow> listing;
    for (;;) {
        hw::Line line = hw::portReadln(p, hw::kLineDeadline);
        if (!line.ok()) {
            (void)p.close();
            return tu::fail(*line.error);
        }
        if (line.text == "+OK") break;
        if (auto row = parseProgLine(line.text)) listing.push_back(std::move(*row));
    }
    auto written = writeXls(path, listing);
    (void)p.close();
    return written;
}

Result<void> setProgs(const std::string& path) {
    auto port = openPort();
    if (!port) return tu::fail(port.error());
    serial::Port& p = **port;

    auto rows = readXls(path);
    if (!rows) {
        (void)p.close();
        return tu::fail(rows.error());
    }
    for (const auto& cells : *rows) {
        if (cells.size() <= 8 || !isProgNumber(cells[0])) continue;
        ProgRow row(cells.begin(), cells.begin() + 9);
        if (auto r = setProg(p, row); !r) {
            (void)p.close();
            return r;
        }
    }
    (void)p.close();
    return {};
}

}  // namespace progs
