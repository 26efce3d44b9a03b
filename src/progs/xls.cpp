/*
 * Turns program rows into an XLSX workbook and back; writing touches the path only at the final
 * save, and reading hands back the header row with the rest.
 */
#include "progs/xls.h"

#include "base/format.h"
#include "base/stdout.h"
#include "xlsx/workbook.h"

namespace progs {

namespace {

// Column order for the caller's cells, whose number and order are not checked against it.
const std::vector<std::string> kHeader = {"PRG No", "Comp 1", "Comp 2", "Comp 3",       "Comp 4",
                                          "Comp 5", "Comp 6", "Pause",  "Mix time, sec"};

}  // namespace

tu::Result<void> writeXls(const std::string& path,
                          const std::vector<std::vector<std::string>>& rows) {
    xlsx::Writer wb;
    // n is the sheet row, from 1: two programs give A1 for the header, A2 for rows[0], A3 for
    // rows[1]; no programs leave just the header.
    for (size_t n = 1; n <= rows.size() + 1; ++n) {
        const auto& row = n == 1 ? kHeader : rows[n - 2];
        std::string cell = "A";
        cell += std::to_string(n);  // (not "A" + ...: g++ 12 warns falsely about that)
        if (auto r = wb.writeRow("Sheet1", cell, row); !r) return r;
    }
    if (auto r = wb.save(path); !r)
        return tu::fail(tu::fmt("Sving file %q failed: %v", path, r.error()));
    return {};
}

tu::Result<std::vector<std::vector<std::string>>> readXls(const std::string& path) {
    auto wb = xlsx::Workbook::open(path);
    if (!wb) {
        tu::printLine(wb.error().text);
        return tu::fail(tu::fmt("File %q opening error: %v", path, wb.error()));
    }
    const auto& sheets = wb->sheets();
    // front() below needs at least one sheet; its name is not checked.
    if (sheets.empty()) return tu::fail(tu::fmt("Document %s empty", path));
    auto rows = wb->rows(sheets.front());
    if (!rows) return tu::fail(tu::fmt("Document %q reading error: %v", path, rows.error()));
    return std::move(*rows);
}

}  // namespace progs
