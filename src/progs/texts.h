// The tool's own texts for what the jobs do: the boxes, their titles, the progress
// words and the file errors, shared by the window and talven-cli.
//
// These are the tool's established texts. Operators know them and scripts match them,
// so they are kept letter for letter, the odd spellings below included: do not
// correct them. A text that is new may be worded freely; one listed here may not.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "progs/progs.h"

namespace progs::text {

// ---- the outcome of a transfer ----
inline constexpr std::string_view kSavedTo = "Programs seved to ";  // + the workbook's path
inline constexpr std::string_view kUploadDone = "Program uploading done";
inline constexpr std::string_view kUploadError = "Program uploading error";  // box title
inline constexpr std::string_view kBackupError = "Program backup error";     // box title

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

// ---- progress while a transfer runs ----
// The window shows at most one change per interval, and so does a terminal.
inline constexpr std::chrono::milliseconds kProgressInterval{50};
// The window writes "…"; a terminal, which may not show it, "...".
inline std::string searching(std::string_view port, std::string_view ellipsis) {
    return "Looking for the device" + std::string(ellipsis) + " (asking " + std::string(port) + ")";
}
inline std::string received(int count) {
    return tu::fmt("Programs received: %d", count);
}
inline std::string storing(int n, int total) {
    return tu::fmt("Storing program %d of %d", n, total);
}
// An upload with safeguards reads the device's programs before its first store and
// again after its last, and saves a safety copy between.
inline std::string savingCopy(std::string_view ellipsis) {
    return "Saving a safety copy" + std::string(ellipsis);
}
// A listing's count so far: a backup's (no step told), or that of an upload's step.
inline std::string listed(int count, std::optional<Observer::Step> step,
                          std::string_view ellipsis) {
    using Step = Observer::Step;
    if (step == Step::reading)
        return tu::fmt("Reading the device's programs%s %d", ellipsis, count);
    if (step == Step::checking) return tu::fmt("Checking the device%s %d", ellipsis, count);
    return received(count);
}
inline std::string stopping(std::string_view ellipsis) {
    return "Stopping" + std::string(ellipsis);
}

}  // namespace progs::text
