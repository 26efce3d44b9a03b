// The journal's reader on arbitrary bytes: the lines that `journal` and `--json` read,
// the chain that `--verify` checks and the head that `--head` prints, and an append
// after those bytes. Besides running clean under the sanitizers, it holds that
//   - every line the reader passes over is a line the check names broken;
//   - the head, where there is one, is found by the check at a line;
//   - an append after any bytes adds lines that read back as given (a line break in a
//     value as " / "), whose chain holds, and changes no verdict on a line before.
// The appended values are pieces of the input, so that quotes, commas, apostrophes and
// what starts a formula reach the writer too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/journal.h"

namespace {

// A value as the journal keeps it: each line break as " / ".
std::string oneLine(std::string_view v) {
    std::string t;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\r' || v[i] == '\n') {
            t += " / ";
            if (v[i] == '\r' && i + 1 < v.size() && v[i + 1] == '\n') ++i;
        } else {
            t += v[i];
        }
    }
    return t;
}

void check(bool holds) {
    if (!holds) __builtin_trap();
}

bool sameLines(const std::vector<progs::JournalBreak>& a,
               const std::vector<progs::JournalBreak>& b) {
    return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    std::vector<progs::JournalBreak> unread;
    const auto lines = progs::journalLines(text, &unread);
    const progs::JournalChain verdict = progs::journalChain(text);
    for (const auto& u : unread) {
        bool named = false;
        for (const auto& b : verdict.broken) named = named || b.line == u.line;
        check(named);
    }
    check(verdict.lines <= lines.size());
    const progs::JournalHead head = progs::journalHeadOf(text);
    if (!head.digest.empty()) check(progs::journalChain(text, head.digest).headLine.has_value());

    // Two entries after the text, their values pieces of it.
    const size_t third = size / 3;
    progs::JournalEntry a;
    a.time = "2026-12-17T00:40:05Z";
    a.action = "upload";
    a.reason = std::string(text.substr(0, third));
    a.error = std::string(text.substr(third, third));
    progs::JournalEntry b = a;
    b.program = "7";
    b.before = std::string(text.substr(2 * third));
    b.after = a.reason;
    const std::vector<progs::JournalEntry> added = {a, b};
    const std::string longer = std::string(text) + progs::journalAppendix(text, added);

    std::vector<progs::JournalBreak> unreadAfter;
    const auto after = progs::journalLines(longer, &unreadAfter);
    check(sameLines(unread, unreadAfter));
    check(after.size() == lines.size() + added.size());
    for (size_t i = 0; i < added.size(); ++i) {
        const progs::JournalEntry& got = after[lines.size() + i].entry;
        for (auto m : progs::kJournalFields) check(got.*m == oneLine(added[i].*m));
    }
    const progs::JournalChain verdictAfter = progs::journalChain(longer);
    check(sameLines(verdict.broken, verdictAfter.broken));
    check(verdictAfter.lines == verdict.lines + added.size());
    const progs::JournalHead headAfter = progs::journalHeadOf(longer);
    check(progs::journalChain(longer, headAfter.digest).headLine == after.back().line);
    return 0;
}
