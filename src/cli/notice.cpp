// `backup --all --notify CMD`: the notice command run under its time limit, and the
// journal's line of how it ended.
#include <optional>

#include "cli/cli.h"
#include "cli/texts.h"
#include "jobs/transferjournal.h"

namespace cli {

namespace {

// Why a notice command that ended as `end` says failed; nothing when it did not.
std::optional<std::string> noticeFailure(const tu::Result<CommandEnd>& end,
                                         std::chrono::seconds limit) {
    if (!end) return text::noticeNotStarted(end.error().text);
    switch (end->how) {
        case CommandEnd::How::exited:
            if (end->code == 0) return std::nullopt;
            return text::noticeFailed(end->code);
        case CommandEnd::How::signalled:
            return text::noticeSignalled(end->code, end->signal);
        case CommandEnd::How::timedOut:
            return text::noticeTimedOut(limit.count());
    }
    return std::nullopt;
}

}  // namespace

progs::JournalEntry noticeLine(const tu::Result<CommandEnd>& end, size_t bytes,
                               std::chrono::seconds limit) {
    progs::JobEnd ended;
    if (auto why = noticeFailure(end, limit)) ended = progs::failedEnd(tu::Error{*why});
    progs::JournalEntry line = progs::TransferJournal("notice", "").entries({}, ended).front();
    line.stored.clear();  // a notice stores no program
    // Done, but the notice did not reach the command whole: the line says so.
    if (end && !noticeFailure(end, limit) && end->unread > 0)
        line.error = text::noticeUnread(end->unread, bytes);
    return line;
}

std::string sendNotice(const std::string& command, std::chrono::seconds limit,
                       const tu::Result<std::vector<progs::DeviceBackup>>& run,
                       const std::vector<progs::DeviceBackup>& missing, const std::string& head) {
    // A run the user stopped tells nobody.
    if (!run && run.error().stopped()) return {};
    const Notice n = notice(run, head, missing);
    if (n.changed == 0 && n.failed == 0 && run) return {};
    const auto end = runShell(command, n.text,
                              {{std::string(text::kChangedVariable), std::to_string(n.changed)},
                               {std::string(text::kFailedVariable), std::to_string(n.failed)}},
                              limit);
    std::string said;
    if (auto why = noticeFailure(end, limit)) said += *why + "\n";
    if (auto j = progs::journalTransfer({noticeLine(end, n.text.size(), limit)}); !j)
        said += j.error().text + "\n";
    return said;
}

}  // namespace cli
