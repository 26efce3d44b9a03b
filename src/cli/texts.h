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
inline std::string journalBroken(std::string_view path, size_t line, std::string_view why) {
    return tu::fmt("%s: line %d is broken: %s", path, line, why);
}
inline std::string journalHolds(std::string_view path, size_t lines) {
    return tu::fmt("%s: %d lines, the chain holds", path, lines);
}
// How many lines are broken, after a line for each (journalBroken).
inline std::string journalLinesBroken(std::string_view path, size_t broken) {
    return tu::fmt("%s: the chain is broken at %d of its lines", path, broken);
}
// journal --head, and the end of backup --all's lines.
inline std::string journalHead(std::string_view path, size_t lines, std::string_view digest) {
    return tu::fmt("%s: %d lines, head %s", path, lines, digest.empty() ? "none" : digest);
}
inline std::string journalHoldsHead(std::string_view digest, size_t line) {
    return tu::fmt("the journal holds the head %s at line %d", digest, line);
}
inline std::string journalLacksHead(std::string_view path, std::string_view digest) {
    return tu::fmt(
        "%s: no line has the head %s: a line up to it was rewritten and the chain "
        "recomputed, or lines were removed from the end",
        path, digest);
}
inline std::string notADigest(std::string_view text) {
    return tu::fmt("journal --verify --head: %q is no chain's head (64 hex digits)", text);
}
// Lines that journal and journal --json pass over (to standard error).
inline std::string journalUnread(std::string_view path, size_t line, std::string_view why) {
    return tu::fmt("%s: line %d is passed over: %s (journal --verify names every broken line)",
                   path, line, why);
}

// ---- the command line ----
inline constexpr const char* kNoCommand = "no command given";
inline std::string unknownCommand(std::string_view name) {
    return tu::fmt("unknown command: %s", name);
}
inline std::string notADate(std::string_view text) {
    return tu::fmt("journal --since: %q is no date (2026-12-17 or 2026-12-17T08:00:00Z)", text);
}
inline std::string usageOf(std::string_view prog, std::string_view command) {
    return tu::fmt("Usage of %s %s:\n", prog, command);
}
inline std::string optionsGoFirst(std::string_view prog) {
    return tu::fmt("Options go before the command: %s -h lists them.\n", prog);
}
inline constexpr const char* kCommandsHead = "Commands (options go before the command):\n";

}  // namespace cli::text
