/*
 * Reports what an upload would do with each row, without a device: a row is either counted as
 * skipped, with its reason, or as stored, with its request and any warnings.
 */
#include <map>

#include "base/format.h"
#include "progs/verify.h"

namespace progs {

namespace {

// A column's letters: 0 is A, 25 Z, 26 AA.
std::string columnName(size_t index) {
    std::string name;
    // Letters come out last first, and there is no zero digit, hence the n - 1. Index 27 starts as
    // n = 28: 27 % 26 gives B, then n = 1 gives A, so "AB".
    for (size_t n = index + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

}  // namespace

WorkbookCheck checkRows(const Rows& rows) {
    WorkbookCheck check;
    std::map<int, size_t> storedAt;  // program number -> the last row that stores it
    for (size_t i = 0; i < rows.size(); ++i) {
        const Cells cells = rows[i];
        CheckedRow c;
        c.row = i + 1;
        UploadVerdict v = uploadVerdict(cells);
        if (!v.row) {
            c.reason = std::move(v.reason);
            ++check.skips;
            check.rows.push_back(std::move(c));
            continue;
        }
        ProgRow shown = deviceForm(std::move(*v.row));
        for (auto& field : shown) field = shownCell(field);
        c.request = storeRequest(shown);
        ++check.stores;

        int number = *progNumber(cells[0]);
        // try_emplace leaves an existing entry alone, so the warning can name the earlier row
        // before it is replaced. With program 7 on rows 2, 5 and 9, row 5 names row 2 and row 9
        // names row 5.
        if (auto [at, fresh] = storedAt.try_emplace(number, c.row); !fresh) {
            c.warnings.push_back(
                tu::fmt("program %d is also stored by row %d; the device keeps this later row",
                        number, at->second));
            at->second = c.row;
        }
        if (cells.size() > 9) {
            // Ten cells give "column J", twelve give "columns J to L".
            std::string columns = cells.size() == 10 ? "column J" : "columns J to ";
            if (cells.size() > 10) columns += columnName(cells.size() - 1);
            c.warnings.push_back(
                tu::fmt("%d cells; only the first nine are sent, not %s", cells.size(), columns));
        }
        check.warnings += c.warnings.size();
        check.rows.push_back(std::move(c));
    }
    return check;
}

}  // namespace progs
