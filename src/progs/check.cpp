#include <map>

#include "base/format.h"
#include "progs/verify.h"

namespace progs {

WorkbookCheck checkRows(const Rows& rows) {
    WorkbookCheck check;
    std::map<int, size_t> storedAt;  // program number -> the last row that stores it
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& cells = rows[i];
        CheckedRow c;
        c.row = i + 1;
        UploadVerdict v = uploadVerdict(cells, c.row);
        if (!v.row) {
            c.reason = std::move(v.reason);
            ++check.skips;
            check.rows.push_back(std::move(c));
            continue;
        }
        c.request = storeRequest(deviceForm(std::move(*v.row)));
        ++check.stores;

        int number = *progNumber(cells[0]);
        if (auto [at, fresh] = storedAt.try_emplace(number, c.row); !fresh) {
            c.warnings.push_back(
                tu::fmt("program %d is also stored by row %d; the device keeps this later row",
                        number, at->second));
            at->second = c.row;
        }
        if (cells.size() > 9) {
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
