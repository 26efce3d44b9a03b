// The journal's reader on arbitrary bytes: the lines that `journal` and `--json` read,
// the chain that `--verify` checks and the head that `--head` prints, and an append
// after those bytes. Besides running clean under the sanitizers, it holds that
//   - every line the reader passes over is a line the check names broken;
//   - the head, where the chain holds throughout, is found by the check at its line;
//   - an append after any bytes adds lines that read back as given (a line break in a
//     value as " / ", a text from outside cut to its length), whose chain holds, and
//     changes no verdict on a line before.
// The appended values are pieces of the input, so that quotes, commas, apostrophes and
// what starts a formula reach the writer too. The input's first byte shapes the text
// before that: a piece of it repeated into a line longer than the end the append reads
// first (64 KiB), the text cut short, a run of NUL bytes after it (a crash's damage),
// so that the reader and the append meet lines past that length and damaged ends.
#include <algorithm>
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

// The text the input's first byte makes of the rest: its bits say whether a piece is
// repeated past 64 KiB (bits 0, 6 and 7), the text cut, NUL bytes added.
std::string shaped(std::string_view input) {
    if (input.empty()) return {};
    const unsigned char shape = static_cast<unsigned char>(input[0]);
    std::string text(input.substr(1));
    // Rarer than the others: a line that long makes a run slow.
    if ((shape & 0xc1) == 0xc1 && !text.empty()) {
        // The middle third (a byte at least) repeated to more than 64 KiB, in place.
        const size_t at = text.size() / 3, n = std::max<size_t>(1, text.size() / 3);
        const std::string piece = text.substr(at, n);
        std::string longer;
        while (longer.size() <= 65 * 1024) longer += piece;
        text.insert(at, longer);
    }
    if ((shape & 2) != 0) text.resize(text.size() - text.size() * ((shape >> 4) & 7) / 16);
    if ((shape & 4) != 0) text.append(static_cast<size_t>(1) << (10 + ((shape >> 3) & 7)), '\0');
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string shapedText =
        shaped(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string_view text = shapedText;
    size = text.size();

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
    if (!head.digest.empty() && verdict.broken.empty()) {
        const auto at = progs::journalChain(text, head.digest).headLine;
        check(at.has_value() && head.lines + 1 == *at);
    }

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
        const progs::JournalEntry kept = progs::asJournaled(added[i]);
        for (auto m : progs::kJournalFields) check(got.*m == oneLine(kept.*m));
    }
    const progs::JournalChain verdictAfter = progs::journalChain(longer);
    check(sameLines(verdict.broken, verdictAfter.broken));
    check(verdictAfter.lines == verdict.lines + added.size());
    const progs::JournalHead headAfter = progs::journalHeadOf(longer);
    check(progs::journalChain(longer, headAfter.digest).headLine == after.back().line);
    check(headAfter.lines + 1 == after.back().line);
    return 0;
}
