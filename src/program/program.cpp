/*
 * Converts a program between its workbook row and the device's form, where only the pause field
 * changes.
 */
#include "program/program.h"

namespace progs {

std::string pauseToDevice(std::string_view cell) {
    return cell.empty() || cell == "0" ? "0" : "1";
}

DeviceProg deviceForm(ProgRow row) {
    return {std::move(row.number), std::move(row.components), pauseToDevice(row.pause),
            std::move(row.mixTime)};
}

ProgRow workbookForm(DeviceProg prog) {
    // The cell's own wording does not survive a round trip: "x" goes out as "1" and returns as
    // "Pause".
    return {std::move(prog.number), std::move(prog.components), prog.pause == "0" ? "" : "Pause",
            std::move(prog.mixTime)};
}

std::vector<std::string> rowCells(const ProgRow& row) {
    std::vector<std::string> cells(ProgRow::kFields);
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = row[i];
    return cells;
}

}  // namespace progs
