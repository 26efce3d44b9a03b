

#include "jobs/check.h"

#include <map>

#include "base/format.h"
#include "jobs/texts.h"
#include "program/celltext.h"
#include "program/devicelines.h"
#include "program/numbers.h"
#include "program/program.h"
#include "program/rowfilter.h"

namespace progs {

namespace {

bool isWholeNumber(std::string_view cell) {
    return !cell.empty() && cell.find_first_not_of("0123456789") == std::string_view::npos;
}

// Values an upload sends as they are but the device will probably refuse or read
// otherwise: components and a mixing time that are not whole numbers, and a pause
// cell whose meaning the operator may not expect.
// `pauseCell` is the pause as the workbook has it. A cell that holds a formula without
// a saved result is named as such (by its reference, in row `row` of `rows`), not as
// the empty value it gives.
void doubtfulValues(const DeviceProg& prog, std::string_view pauseCell, const Rows& rows,
                    size_t row, std::vector<std::string>& warnings) {
    // The program's fields are the row's first cells, A to I.
    auto unsaved = [&](size_t field) {
        if (!rows.unsaved(row - 1, field)) return false;
        warnings.push_back(text::unsavedFormula(columnName(field) + std::to_string(row)));
        return true;
    };
    for (size_t k = 1; k <= prog.components.size(); ++k) {
        const std::string& c = prog.components[k - 1];
        if (unsaved(k)) continue;
        if (!isWholeNumber(c))
            warnings.push_back(text::notWhole(text::componentName(k), quotedCell(c)));
    }
    if (unsaved(7)) {
        // the pause is sent as the empty cell's: off
    } else if (pauseCell != "" && pauseCell != "0" && pauseCell != "1" && pauseCell != "Pause") {
        warnings.push_back(text::pauseSentAs(quotedCell(pauseCell), prog.pause));
    }
    if (unsaved(8)) return;
    if (!isWholeNumber(prog.mixTime))
        warnings.push_back(text::notWhole(text::kMixingTime, quotedCell(prog.mixTime)));
}

}  // namespace

WorkbookCheck checkRows(const Rows& rows) {
    WorkbookCheck check;
    std::map<int, size_t> storedAt;  // program number -> the last row that stores it
    for (size_t i = 0; i < rows.size(); ++i) {
        const Cells cells = rows[i];
        CheckedRow c;
        c.row = i + 1;
        UploadVerdict v = uploadVerdict(cells, c.row);
        if (!v.prog) {
            c.reason = std::move(v.reason);
            ++check.skips;
            check.rows.push_back(std::move(c));
            continue;
        }
        const DeviceProg& prog = *v.prog;
        DeviceProg shown = prog;
        for (size_t f = 0; f < DeviceProg::kFields; ++f) shown[f] = shownCell(shown[f]);
        c.request = storeRequest(shown);
        ++check.stores;

        doubtfulValues(prog, cells[7], rows, c.row, c.warnings);
        if (cells.size() > 9) {
            std::string columns = cells.size() == 10 ? "column J" : "columns J to ";
            if (cells.size() > 10) columns += columnName(cells.size() - 1);
            c.warnings.push_back(text::beyondNine(cells.size(), columns));
        }
        c.aboutValues = c.warnings.size();
        int number = *progNumber(prog.number);
        if (auto [at, fresh] = storedAt.try_emplace(number, c.row); !fresh) {
            c.warnings.push_back(text::alsoStoredBy(number, at->second));
            at->second = c.row;
        }
        check.warnings += c.warnings.size();
        check.rows.push_back(std::move(c));
    }
    return check;
}

}  // namespace progs
