// The texts of a program's workbook form: the workbook's headings and its file errors
// (kept letter for letter, the odd spellings included: operators know them and scripts
// match them), the document properties a backup names its device in, and the row
// filter's reasons. The jobs' words are jobs/texts.h, the records' records/texts.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"

namespace progs::text {

// ---- the workbook ----
// The header row's cells, A..I: one heading per field of a program.
inline const std::vector<std::string> kHeadings = {
    "PRG No", "Comp 1", "Comp 2", "Comp 3", "Comp 4", "Comp 5", "Comp 6", "Pause", "Mix time, sec"};

// A field as the messages about a row name it: its heading without the unit
// ("Mix time" for "Mix time, sec").
inline std::string fieldName(size_t field) {
    const std::string& h = kHeadings[field];
    return h.substr(0, h.find(','));
}

inline constexpr std::string_view kSavingFailed = "Sving file %q failed: %v";
inline constexpr std::string_view kOpeningFailed = "File %q opening error: %v";
inline constexpr std::string_view kDocumentEmpty = "Document %s empty";
inline constexpr std::string_view kReadingFailed = "Document %q reading error: %v";

// ---- the workbook's own words ----
// Worded freely, and may be reworded.

// The upload's table names a program the device does not hold yet so, in its Field
// column; so does the journal.
inline constexpr const char* kNewProgram = "New program";

// The custom document properties in which a backup names its device and time
// (progs::Origin), as a spreadsheet application shows them under File › Properties.
// Workbooks already written hold these names: a new name would not find them.
inline constexpr std::string_view kDeviceProperty = "Talven Unit device";
inline constexpr std::string_view kTakenProperty = "Talven Unit backup time";

// A file an upload or check cannot read as a workbook: not a ZIP archive (an .xls, a
// text file), or an archive without a workbook in it (an .ods); `name`: the file's name.
inline std::string notAWorkbook(std::string_view name) {
    return tu::fmt(
        "%s is not an XLSX workbook; an .xls or .ods file? Save it as .xlsx in the spreadsheet "
        "program.",
        name);
}

// Why the row filter skips a row.
inline constexpr const char* kEmptyRow = "empty row";
// `what`: what in cell `cell` the device's line cannot carry.
inline constexpr const char* kComma = "a comma";
inline constexpr const char* kLineBreak = "a line break";
inline constexpr const char* kCarriageReturn = "a carriage return";
inline std::string cannotCarry(std::string_view cell, std::string_view what) {
    return tu::fmt("cell %s holds %s, which the device's line cannot carry", cell, what);
}
inline std::string notAProgNumber(std::string_view quoted) {
    return tu::fmt("first cell %s is not a program number 1..999", quoted);
}
// A row with cells past the last column a sheet has, which the reader does not keep.
inline constexpr const char* kRowCut =
    "it has cells past column XFD, the last of the 16,384 a sheet has, which are not read";
inline std::string fieldEmpty(size_t field, std::string_view column) {
    return tu::fmt("%s (column %s) is empty", fieldName(field), column);
}

// A guarded upload's workbook whose first sheet holds no program rows: that sheet's
// quoted name where it has one, and the quoted names of the sheets that hold some.
inline std::string firstSheetWithoutRows(std::optional<std::string_view> quotedName,
                                         const std::vector<std::string>& holding) {
    if (!quotedName) return "The first sheet holds no program rows.";
    std::string s = tu::fmt("The first sheet, %s, holds no program rows", *quotedName);
    if (holding.empty()) return s + ".";
    std::string list;
    for (size_t i = 0; i < holding.size(); ++i) {
        if (i > 0) list += i + 1 == holding.size() ? " and " : ", ";
        list += holding[i];
    }
    s += tu::fmt("; the programs are on %s %s.", holding.size() == 1 ? "sheet" : "sheets", list);
    return s;
}

// Where a workbook came from, as a backup wrote it into the workbook (progs::Origin),
// and, where given, the device it is uploaded to. The workbook's words are anyone's:
// shown as text (tu::shownText).
inline std::string backupOf(std::string_view device, std::string_view taken,
                            std::string_view uploadingTo) {
    // A device's name is at most 41 characters (deviceName); what is longer is cut.
    std::string s = "This workbook is a backup of device " + tu::shownText(device, 64);
    if (!taken.empty()) {
        // To the minute, as the operator reads a time; the seconds are in the property.
        const bool ours = taken.size() == 19 && taken[16] == ':';
        s += ", taken " + tu::shownText(ours ? taken.substr(0, 16) : taken, 64);
    }
    if (uploadingTo.empty()) return s + ".";
    return s + "; you are uploading to " + std::string(uploadingTo) + ".";
}

}  // namespace progs::text
