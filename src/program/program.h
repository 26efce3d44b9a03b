// One program of the Talven Unit and its two forms. The device keeps numbered
// programs; each is nine texts: the number, six component values, the pause flag and
// the mixing time. The tool reads only the number (an upload stores a program only
// when it names one from 1 to 999) and the pause flag; every other field goes both
// ways as the same text, bytes as they came.
//
// The forms differ in the number's and the pause flag's texts, and each has a type,
// so that a program in one form cannot be sent or saved as the other:
// - ProgRow, the workbook form: a row's cells A..I. No pause is an empty cell; a
//   backup writes "Pause" for a pause, and an upload reads "" and "0" as no pause and
//   any other text as a pause.
// - DeviceProg, the device form: the fields of a listing line "P7,…" (its number
//   without the P) and of a store request "P,7,…". No pause is "0"; the tool sends "0"
//   or "1".
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace progs {

enum class Form { workbook, device };

template <Form F>
struct Prog {
    static constexpr size_t kFields = 9;  // also the workbook's columns A..I

    std::string number;
    std::array<std::string, 6> components;
    std::string pause;
    std::string mixTime;

    // Field i in column order: 0 the number, 1..6 the components, 7 the pause flag,
    // 8 the mixing time. For what goes through every field alike.
    const std::string& operator[](size_t i) const {
        return i == 0 ? number : i <= 6 ? components[i - 1] : i == 7 ? pause : mixTime;
    }
    std::string& operator[](size_t i) { return const_cast<std::string&>(std::as_const(*this)[i]); }
    bool operator==(const Prog&) const = default;
};

using ProgRow = Prog<Form::workbook>;
using DeviceProg = Prog<Form::device>;

// ---- between the forms ----

// The pause flag in device form: "" and "0" mean no pause ("0"), anything else "1".
std::string pauseToDevice(std::string_view cell);

// The upload's conversion: the pause flag as pauseToDevice gives it, the rest as it is.
DeviceProg deviceForm(ProgRow row);
// The backup's: a device pause flag of exactly "0" is no pause (""), any other text
// a pause ("Pause"); the rest as it is.
ProgRow workbookForm(DeviceProg prog);

// ---- the workbook's rows ----

// A row's first nine cells as a program, or nothing when it has fewer. The one place
// where the texts of a workbook row become a program.
template <class Cells>
std::optional<ProgRow> progRow(const Cells& cells) {
    if (cells.size() < ProgRow::kFields) return std::nullopt;
    ProgRow row;
    for (size_t i = 0; i < ProgRow::kFields; ++i) row[i] = std::string(cells[i]);
    return row;
}

// A program as a workbook row's texts, A..I: what a backup writes.
std::vector<std::string> rowCells(const ProgRow& row);

}  // namespace progs
