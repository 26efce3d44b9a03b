/*
 * Turns the course of one transfer into journal entries and writes them. For an upload, watch()
 * and attach() put hooks into the job's options before it runs; the hooks note the plan and
 * whether the begun line was written. finish() reads these notes after the job to decide what to
 * write and whether to try again. The notes lie in one Plan behind a shared_ptr, because the hooks
 * hold copies of the pointer or of the whole journal and must still reach the same state.
 */
#include "jobs/transferjournal.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/sha256.h"
#include "jobs/keepers.h"
#include "jobs/sentences.h"
#include "jobs/texts.h"
#include "records/texts.h"

namespace progs {

namespace {

// Between two tries of an end's lines.
constexpr std::chrono::milliseconds kRetryPause{250};

std::string countText(size_t n) {
    return std::to_string(n);
}

const char* endedWord(Ended e) {
    // No default case, so a compiler can warn when an Ended is added without its word.
    switch (e) {
        case Ended::done:
            return "done";
        case Ended::stopped:
            return "stopped";
        case Ended::cancelled:
            return "cancelled";
        case Ended::declined:
            return "declined";
        case Ended::failed:
            return "failed";
    }
    return "";
}

const char* readBackWord(JobEnd::ReadBack c) {
    switch (c) {
        case JobEnd::ReadBack::none:
            return "";
        case JobEnd::ReadBack::equal:
            return "equal";
        case JobEnd::ReadBack::differs:
            return "differs";
    }
    return "";
}

}  // namespace

std::string fileSha256(const std::string& path) {
    if (path.empty()) return "";
    // As a u8string the bytes are taken as UTF-8; a plain std::string would be read in the
    // platform's narrow encoding, which on Windows can miss names outside its code page.
    std::u8string u8(path.begin(), path.end());
    std::ifstream in(std::filesystem::path(u8), std::ios::binary);
    if (!in) return "";
    tu::Sha256 s;
    char buf[65536];
    while (in) {
        in.read(buf, sizeof buf);
        // The last read comes up short and fails the stream, but gcount() still gives its bytes: a
        // file of 70000 bytes is added as 65536, then 4464.
        s.add(std::string_view(buf, static_cast<size_t>(in.gcount())));
    }
    // Only bad() tells a read error here; reaching the end of the file sets the fail bit as well,
    // so testing that would refuse complete files.
    if (in.bad()) return "";
    return tu::hexDigest(s.finish());
}

TransferJournal::TransferJournal(std::string action, std::string workbook, std::string journal)
    : action_(std::move(action)),
      workbook_(std::move(workbook)),
      journal_(std::move(journal)),
      plan_(std::make_shared<Plan>()) {
    // The journal outlives the working folder a relative name meant.
    if (workbook_.empty()) return;
    std::error_code ec;
    const auto abs = std::filesystem::absolute(
        std::filesystem::path(std::u8string(workbook_.begin(), workbook_.end())), ec);
    // A path that cannot be made absolute is kept as it was given.
    if (ec) return;
    const std::u8string u8 = abs.u8string();
    workbook_.assign(u8.begin(), u8.end());
}

void TransferJournal::watch(Safeguards& g) {
    // The question already set is moved into the wrapper, so watch() must come after `confirm` is
    // set. The wrapper holds the plan, not `this`, and so does not depend on the journal object's
    // life.
    g.confirm = [plan = plan_, ask = std::move(g.confirm)](const UploadPlan& p,
                                                           std::string& reason) {
        // Noted before the question is asked, so an upload that the operator cancels still has its
        // counts in the journal.
        plan->shown = true;
        plan->changed = p.changes();
        plan->added = p.added();
        plan->changes = fieldChanges(p);
        return ask ? ask(p, reason) : true;
    };
}

void TransferJournal::attach(const PortChoice& pc, UploadOptions& opt) {
    // Without safeguards no plan is noted: `shown` stays false, and the lines have neither the
    // plan's counts nor entries for single fields.
    if (opt.safeguards) watch(*opt.safeguards);
    // A copy shares the plan, where the begun line's failure is kept for finish().
    opt.beforeStores = [j = *this, &pc](const JobEnd& sofar) -> Result<void> {
        auto w = j.write({j.begun(pc, sofar)});
        // Decides what finish() does: after `written` it tries the end's lines repeatedly, after
        // `failed` it writes nothing.
        j.plan_->begun = w ? Plan::Begun::written : Plan::Begun::failed;
        return w;
    };
}

JournalEntry TransferJournal::head(const PortChoice& pc) const {
    JournalEntry e = newEntry();
    if (!pc.chosen.empty()) e.device = deviceName(pc);
    e.port = pc.chosen;
    e.action = action_;
    e.workbook = workbook_;
    // Hashed anew for each call, so the digest is that of the file when the entry is made, not
    // when the transfer started.
    e.workbookSha256 = fileSha256(workbook_);
    return e;
}

namespace {

// The counts and words of a line of an upload's end so far.
void uploadFields(JournalEntry& e, const JobEnd& end, bool planShown, size_t changed,
                  size_t added) {
    e.copy = end.safetyCopy;
    e.reason = end.reason;
    e.stored = countText(static_cast<size_t>(end.stored));
    // Without a plan the counts stay unset; a 0 would claim that a comparison found nothing to
    // change.
    if (planShown) {
        e.changed = countText(changed);
        e.added = countText(added);
        e.unchanged = countText(static_cast<size_t>(end.unchanged));
    }
}

}  // namespace

JournalEntry TransferJournal::begun(const PortChoice& pc, const JobEnd& sofar) const {
    JournalEntry e = head(pc);
    // Fills `stored` with the stores made so far, which the lines below replace: before the first
    // of 12 stores it goes from 0 to 12.
    uploadFields(e, sofar, plan_->shown, plan_->changed, plan_->added);
    // What it is to store, not what it stored yet.
    e.stored = countText(static_cast<size_t>(sofar.total));
    e.outcome = kBegunOutcome;
    return e;
}

std::vector<JournalEntry> TransferJournal::entries(const PortChoice& pc, const JobEnd& end) const {
    JournalEntry e = head(pc);
    std::vector<JournalEntry> lines;
    e.outcome = endedWord(end.ended);
    e.check = readBackWord(end.readBack);
    // An end that neither failed nor was stopped has no error to tell, so the field takes what the
    // read-back found.
    e.error = end.ended == Ended::failed    ? failureText(end)
              : end.ended == Ended::stopped ? end.error
                                            : end.readBackFound;
    if (action_ == "upload") {
        uploadFields(e, end, plan_->shown, plan_->changed, plan_->added);
    } else {
        e.copy = end.version;
        // For a backup that did not get done the count is left unset.
        if (end.ended == Ended::done) e.stored = countText(static_cast<size_t>(end.stored));
    }
    lines.push_back(e);
    if (!plan_->shown) return lines;
    // Only what the device acknowledged changed.
    for (const auto& ch : plan_->changes) {
        // Matched by sheet row: with changes on rows 3, 5 and 8, of which the device acknowledged
        // 3 and 8, the fields of row 5 get no line.
        const bool acknowledged = std::any_of(end.acknowledged.begin(), end.acknowledged.end(),
                                              [&](const SentProg& p) { return p.row == ch.row; });
        if (!acknowledged) continue;
        // Starts as a copy of the summary line, so each field's line has the same device,
        // workbook, digest and outcome and can be read alone.
        JournalEntry f = e;
        f.program = ch.program;
        f.field = ch.field;
        f.before = ch.before;
        f.after = ch.after;
        lines.push_back(std::move(f));
    }
    return lines;
}

std::vector<JournalEntry> TransferJournal::entries(const PortChoice& pc,
                                                   const Result<Verified>& r) const {
    JournalEntry e = head(pc);
    if (!r) {
        e.outcome = endedWord(Ended::failed);
        e.error = r.error().text;
    } else {
        e.outcome = endedWord(r->ended);
        // A verification that was stopped has no comparison, so its check and counts stay unset
        // instead of reading as "equal" with 0 differences.
        if (r->ended == Ended::done) {
            e.check = r->v.differences() == 0 ? "equal" : "differs";
            e.changed = countText(r->v.differences());
            e.unchanged = countText(r->v.equal);
        }
    }
    return {e};
}

Result<void> TransferJournal::write(const std::vector<JournalEntry>& entries) const {
    if (journal_.empty()) return journalTransfer(entries);
    if (auto r = appendJournal(journal_, entries); !r)
        return tu::fail(text::journalNotWritten(r.error()));
    return {};
}

JobEnd TransferJournal::finish(const PortChoice& pc, JobEnd end) const {
    switch (plan_->begun) {
        case Plan::Begun::failed:
            return end;  // its error is the upload's: nothing was stored
        case Plan::Begun::notYet:
            // A backup, or an upload that ended before its first store, left no begun line waiting
            // for its end, so one try is enough; a failure is only told in the end given back.
            if (auto w = write(entries(pc, end)); !w) end.journalError = w.error().text;
            return end;
        case Plan::Begun::written:
            break;
    }
    // The begun line is there: its end is what the record lacks, so it is tried again.
    const auto until = std::chrono::steady_clock::now() + endRetry;
    auto w = write(entries(pc, end));
    while (!w && std::chrono::steady_clock::now() < until) {
        // Sleeps no longer than the time left: with 100 ms to go it waits 100 ms, not 250, and
        // then makes a last try.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            kRetryPause, until - std::chrono::steady_clock::now()));
        w = write(entries(pc, end));
    }
    if (w) return end;
    // Lists the acknowledged programs as "4, 7, 12", so the message itself names what the journal
    // could not record.
    std::string programs;
    for (const SentProg& p : end.acknowledged)
        programs += (programs.empty() ? "" : ", ") + std::to_string(p.program);
    end.journalError = w.error().text + "\n" + text::recordIncomplete(programs);
    return end;
}

Result<void> TransferJournal::finish(const PortChoice& pc, const Result<Verified>& r) const {
    return write(entries(pc, r));
}

}  // namespace progs
