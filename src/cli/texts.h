// talven-cli's own sentences: how a command ends when it does not end done, and what it
// says of the command line. The reports (check's rows, verify's findings, the history,
// diff and journal listings, backup --all's lines) are laid out in reports.cpp; the
// words of a transfer shared with the window are progs/texts.h.
//
// Scripts match these lines, so change one only on purpose.
#pragma once

#include <string>
#include <string_view>

#include "base/format.h"

namespace cli::text {

// ---- how a command ends ----
inline constexpr const char* kBackupStopped = "Backup stopped; nothing written";
inline constexpr const char* kNotEveryDevice = "Not every device was backed up";
inline constexpr const char* kVerificationStopped = "Verification stopped";
inline constexpr const char* kUploadCancelled = "Upload cancelled; nothing stored";
inline constexpr const char* kSafetyCopySaved = "Safety copy saved to ";  // + its path
inline std::string workbooksDiffer(std::string_view a, std::string_view b) {
    return tu::fmt("%s and %s differ", a, b);
}
// An empty history: it holds safety copies and backups alike, each a version.
inline std::string noVersions(std::string_view folder) {
    return tu::fmt("no versions (safety copies or backups) in %s", folder);
}
inline std::string journalBroken(std::string_view path, size_t line, std::string_view why) {
    return tu::fmt("%s: line %d is broken: %s", path, line, why);
}
inline std::string journalHolds(std::string_view path, size_t lines) {
    return tu::fmt("%s: %s, the chain holds", path, tu::counted(lines, "line", "lines"));
}

// ---- the command line ----
inline constexpr const char* kNoCommand = "no command given";
inline std::string unknownCommand(std::string_view name) {
    return tu::fmt("unknown command: %s", name);
}
inline std::string notADate(std::string_view text) {
    return tu::fmt("journal --since: %q is no date (2026-12-17 or 2026-12-17T08:00:00Z)", text);
}
// `what`: the part of the date or time that does not exist ("month 13").
inline std::string impossibleDate(std::string_view text, std::string_view what) {
    return tu::fmt("journal --since: %q is no date: there is no %s", text, what);
}
inline std::string usageOf(std::string_view prog, std::string_view command) {
    return tu::fmt("Usage of %s %s:\n", prog, command);
}
inline std::string optionsGoFirst(std::string_view prog) {
    return tu::fmt("Options go before the command: %s -h lists them.\n", prog);
}
inline constexpr const char* kCommandsHead = "Commands (options go before the command):\n";

}  // namespace cli::text
