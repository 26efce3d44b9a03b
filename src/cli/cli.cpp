
#include "cli/cli.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <set>
#include <span>

#include "base/format.h"
#include "cli/texts.h"
#include "hw/hw.h"
#include "jobs/backupall.h"
#include "jobs/check.h"
#include "jobs/diff.h"
#include "jobs/jobend.h"
#include "jobs/keepers.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "jobs/ops.h"
#include "jobs/portopt.h"
#include "jobs/sentences.h"
#include "jobs/texts.h"
#include "jobs/transfer.h"
#include "jobs/transferjournal.h"
#include "jobs/upload.h"
#include "jobs/verify.h"
#include "program/program.h"
#include "program/xls.h"
#include "program/xlsxname.h"
#include "records/deviceid.h"
#include "records/history.h"
#include "records/history_os.h"
#include "records/historylist.h"
#include "records/journal.h"
#include "xlsx/fs.h"

namespace cli {

namespace {

using tu::Result;

// A job's progress as one line for the terminal, at most about 20 times a second, and
// its stop on Ctrl-C.
class ProgressLine : public progs::Observer {
  public:
    // `err`: where an upload's rows left out, and an adapter kept apart from another
    // that uses its serial number, are told, one line each.
    explicit ProgressLine(const Output& o, std::string* err = nullptr) : o_(o), err_(err) {}
    ~ProgressLine() override {
        if (shown_) o_.progress("");
    }
    void searching(const std::string& port) override {
        show(progs::text::searching(port, "..."), true);
    }
    void received(int count) override { show(progs::text::listed(count, step_, "..."), false); }
    void step(Step s) override {
        step_ = s;
        if (s == Step::saving) show(progs::text::savingCopy("..."), true);
    }
    void storing(int n, int total) override { show(progs::text::storing(n, total), n == total); }
    bool stopRequested() override {
        if (!o_.interrupted || !o_.interrupted()) return false;
        // A stopped backup first lets the device finish its listing (a few seconds at
        // most): say why nothing ends at once.
        if (!stopping_) show(progs::text::stopping("..."), true);
        stopping_ = true;
        return true;
    }
    void unreadable(std::string_view text) override {
        if (o_.line) o_.line(text);
    }
    void leftOut(size_t row, const std::string& reason) override {
        if (err_) *err_ += skipLine(row, reason);
    }
    void otherAdapter(const std::string& notice) override {
        if (err_) *err_ += notice + "\n";
    }

  private:
    // `now`: a line that stays for a while (the port asked, the last store), shown
    // even when the last one was shown a moment ago.
    void show(const std::string& line, bool now) {
        if (!o_.progress) return;
        auto t = std::chrono::steady_clock::now();
        if (!now && shown_ && t - last_ < progs::text::kProgressInterval) return;
        last_ = t;
        shown_ = true;
        o_.progress(line);
    }

    const Output& o_;
    std::string* err_;
    bool shown_ = false;
    bool stopping_ = false;
    std::optional<Step> step_;  // of an upload with a safety copy, once told
    std::chrono::steady_clock::time_point last_;
};

// What a command gets: its own arguments, the port listing and the port choice in
// force, and what reports and stops a job.
struct Call {
    std::span<const std::string> args;
    tu::FlagRead flags;  // the command's flags given
    // `flag` as a command line writes it ("--json") or as its table names it ("json").
    static std::string_view bare(std::string_view flag) {
        return flag.substr(std::min(flag.find_first_not_of('-'), flag.size()));
    }
    // Whether a boolean flag of the command was given as true.
    bool has(std::string_view flag) const { return flags.isSet(bare(flag)); }
    // The value of a flag that takes one, where it was given.
    std::optional<std::string> value(std::string_view flag) const {
        if (!flags.has(bare(flag))) return std::nullopt;
        return flags.text(bare(flag));
    }
    const Lister& lister;
    progs::PortChoice& port;
    const Output& o;
    std::string& out;
    std::string& err;
    int& status;  // the exit status of a command that succeeds: 0 unless it says otherwise
};

struct Command {
    const char* name;
    const char* operand;  // "FILE", "A B", or nullptr for none
    const char* what;
    Result<void> (*run)(const Call&);
    // The flags it takes after its name and before its operand, read as the options
    // before the command are (tu::readFlags, which also refuses a flag given without the
    // one its Flag::needs names).
    std::span<const tu::Flag> flags{};
    // A flag given which it takes no operand ("all" of backup --all), if any.
    std::string_view operandless{};
    // Where set, the operand it takes given its flags (nullptr: none), in place of
    // `operand`: DIGEST of journal --verify --head DIGEST.
    const char* (*operandOf)(const tu::FlagRead&) = nullptr;
    // The exit status when it fails: 1, or 2 where its 1 says something else (diff).
    int failed = 1;
};

Result<void> findCmd(const Call& c) {
    ProgressLine obs(c.o);
    if (c.has("--all")) {
        auto found = hw::findDevices(c.port.lister(), obs, c.port.opener);
        if (!found) return tu::fail(found.error());
        if (found->empty()) return tu::fail(std::string(hw::text::kInterfaceNotFound));
        // Each with the name its history has, where its adapter has a serial number.
        for (const auto& p : *found) {
            c.out += p.name;
            if (!p.serialNumber.empty()) {
                c.out += '\t';
                c.out += progs::deviceName(p.name, *found);
            }
            c.out += "\n";
        }
        return {};
    }
    auto name = progs::choosePort(c.port, obs);
    if (!name) return tu::fail(name.error());
    c.out += *name + "\n";
    return {};
}

Result<void> portsCmd(const Call& c) {
    auto ports = c.lister();
    if (!ports) return tu::fail(ports.error());
    bool slow = false;
    for (const auto& p : *ports) {
        c.out += p.name + (p.usb ? "\tusb" : "\t-");
        if (!p.vid.empty() || !p.pid.empty()) c.out += "\t" + p.vid + ":" + p.pid;
        // The serial number as the history names the device (the same where it is clean).
        if (!p.serialNumber.empty()) {
            c.out += '\t';
            c.out += progs::deviceName(p.name, *ports);
        }
        if (p.latencyMs >= 0) c.out += tu::fmt("\tlatency %d ms", p.latencyMs);
        c.out += "\n";
        slow = slow || p.latencyMs > 1;
    }
    // Each short reply waits out the adapter's timer: an upload pays it once a program.
    if (slow) c.err += lowerLatencyHint() + "\n";
    return {};
}

Result<void> backupAllCmd(const Call& c);

// How a command ends after its job: `failure`, the words of a job that did not end done
// (empty: it did), then the journal's failure, which never takes their place.
Result<void> endWith(const progs::JobEnd& end, std::string failure) {
    if (!end.journalError.empty()) {
        if (!failure.empty()) failure += '\n';
        failure += end.journalError;
    }
    if (failure.empty()) return {};
    return tu::fail(failure);
}

Result<void> backupCmd(const Call& c) {
    if (c.has("--all")) return backupAllCmd(c);
    std::string path = progs::completeXlsxName(c.args[0]);
    progs::JobEnd r;
    {
        ProgressLine obs(c.o, &c.err);
        r = progs::backup(c.port, path, obs);
    }
    switch (r.ended) {
        case progs::Ended::done:
            c.out += progs::text::savedTo(path) + "\n";
            return endWith(r, "");
        case progs::Ended::failed:
            return endWith(r, progs::failedText(r));
        case progs::Ended::stopped:
        case progs::Ended::cancelled:  // a backup asks nothing
        case progs::Ended::declined:
            break;
    }
    return endWith(r, text::kBackupStopped);
}

// Exit status of `backup --all` when a device's programs changed since its last version.
constexpr int kChanged = 3;

// The journal's line of one device's backup: a done one with its counts (changed, new,
// unchanged), so that a line says a device was found unchanged.
progs::JournalEntry deviceJournalLine(const progs::DeviceBackup& b, const Lister& lister) {
    progs::PortChoice pc{.lister = lister, .chosen = b.port};
    progs::JobEnd end;
    if (!b.version && b.version.error().stopped()) {
        end.ended = progs::Ended::stopped;
    } else if (!b.version) {
        end = progs::failedEnd(b.version.error());
    } else {
        end.version = b.version->path;
        end.stored = end.total = static_cast<int>(b.programs);
    }
    auto line = progs::TransferJournal("backup", "").entries(pc, end).front();
    line.device = b.device;  // as the run named it; a device not found has no port
    if (b.version) {
        const auto counts = progs::backupCounts(b);
        line.changed = std::to_string(counts.changed);
        line.added = std::to_string(counts.added);
        line.unchanged = std::to_string(counts.unchanged);
    }
    return line;
}

// The journal's head as journal --head prints it.
Result<std::string> headLine(const std::string& folder) {
    const std::string path = progs::journalPath(folder);
    auto head = progs::journalHead(path);
    if (!head) return tu::fail(head.error());
    return text::journalHead(path, head->lines, head->digest);
}

// The devices this run expected and did not find (progs::DevicesSeen over the
// journal), each a device that failed; none where the journal cannot be read, which is
// said.
std::vector<progs::DeviceBackup> missingDevices(const Call& c, const std::string& folder,
                                                const Result<std::vector<progs::DeviceBackup>>& run,
                                                long long within) {
    // A line at a time: only each device's last good backup and computer are kept.
    progs::DevicesSeen seen;
    auto read = progs::readJournal(progs::journalPath(folder),
                                   [&seen](progs::JournalLine&& l) { seen.see(l.entry); });
    if (!read) {
        c.err += read.error().text + "\n";
        return {};
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    std::vector<progs::DeviceBackup> missing;
    for (const auto& d :
         seen.expected(now, within, progs::os::computerName(), folder, c.flags.all("expect"))) {
        const bool found = run && std::any_of(run->begin(), run->end(),
                                              [&](const auto& b) { return b.device == d; });
        if (!found) missing.push_back(progs::notFound(d));
    }
    return missing;
}

// The time limit of backup --all's notice command.
Result<std::chrono::seconds> noticeLimit(const Call& c) {
    const auto given = c.value("--notify-timeout");
    if (!given) return kNoticeLimit;
    const auto seconds = durationSeconds(*given);
    if (!seconds || *seconds == 0)
        return tu::fail(text::notADuration("backup --notify-timeout", *given));
    return std::chrono::seconds(*seconds);
}

// The notice of backup --all, where --notify asks for one: after the run's summary and
// head are on standard output and its lines in the journal, so that a notice command
// that hangs or fails takes nothing of them away.
// `missing`: the devices expected and not found (missingDevices).
void notify(const Call& c, const Result<std::vector<progs::DeviceBackup>>& run,
            const std::vector<progs::DeviceBackup>& missing, std::chrono::seconds limit,
            const std::string& head) {
    const auto command = c.value("--notify");
    if (!command) return;
    if (c.o.write && !c.out.empty()) c.o.write(c.out), c.out.clear();
    c.err += sendNotice(*command, limit, run, missing, head);
}

Result<void> backupAllCmd(const Call& c) {
    auto limit = noticeLimit(c);
    if (!limit) return tu::fail(limit.error());
    auto folder = progs::madeHistoryFolder();
    if (!folder) return tu::fail(folder.error());
    const std::string window = c.value("--expect-within").value_or("30d");
    const auto within = durationSeconds(window);
    if (!within) return tu::fail(text::notADuration("backup --all --expect-within", window));
    Result<std::vector<progs::DeviceBackup>> all;
    {
        ProgressLine obs(c.o, &c.err);
        all = progs::backupAll(c.port.lister, c.port.opener, obs, progs::History{*folder});
    }
    // A run the user stopped expects nothing.
    std::vector<progs::DeviceBackup> missing;
    if (all || !all.error().stopped()) missing = missingDevices(c, *folder, all, *within);
    std::vector<progs::JournalEntry> lines;
    if (!all) {
        // No device, or the search failed: a line of its own, with no device, then the
        // devices expected.
        progs::JobEnd end{.ended = progs::Ended::stopped};
        if (!all.error().stopped()) end = progs::failedEnd(all.error());
        lines = progs::TransferJournal("backup", "").entries({}, end);
    }
    bool failed = !missing.empty(), changed = false;
    if (all) {
        for (const auto& b : *all) {
            lines.push_back(deviceJournalLine(b, c.port.lister));
            c.out += deviceBackupLine(b);
            failed = failed || !b.version;
            changed = changed || (b.version && b.version->added && b.version->previous);
        }
    }
    for (const auto& m : missing) {
        lines.push_back(deviceJournalLine(m, c.port.lister));
        c.out += deviceBackupLine(m);
    }
    auto j = progs::journalTransfer(lines);
    // The chain's head, for the log of a scheduled run and the notice to carry away: the
    // same head, that of the run's own lines.
    // A run that found no device prints no head, as it prints no summary of its own.
    auto head = headLine(*folder);
    if (all && j && head) c.out += *head + "\n";
    notify(c, all, missing, *limit, head.value_or(""));
    if (!all) {
        if (!j) return tu::fail(all.error().text + "\n" + j.error().text);
        return tu::fail(all.error());
    }
    if (!j) return tu::fail(j.error());
    if (!head) return tu::fail(head.error());
    if (failed) return tu::fail(text::kNotEveryDevice);
    if (changed) c.status = kChanged;
    return {};
}

Result<void> verifyCmd(const Call& c) {
    Result<progs::Verified> r;
    std::string journalError;
    {
        ProgressLine obs(c.o, &c.err);
        r = progs::verify(c.port, c.args[0], obs, journalError);
    }
    // The journal's failure is told after the verification's own words, never instead.
    std::string failure;
    if (!r) {
        failure = r.error().text;
    } else {
        switch (r->ended) {
            case progs::Ended::done:
                c.out += verifyText(r->v);
                if (r->v.differences() > 0)
                    failure = text::programsDiffer(r->v.differences(), r->v.compared);
                break;
            case progs::Ended::stopped:
            case progs::Ended::cancelled:  // a verification asks nothing
            case progs::Ended::declined:
            case progs::Ended::failed:  // a failure is the error above
                failure = text::kVerificationStopped;
                break;
        }
    }
    if (!journalError.empty()) {
        if (!failure.empty()) failure += '\n';
        failure += journalError;
    }
    if (failure.empty()) return {};
    return tu::fail(failure);
}

Result<void> uploadCmd(const Call& c) {
    // Without --safety-copy the plain upload: not a byte more on the line.
    progs::UploadOptions opt;
    opt.reason = c.value("--reason").value_or("");
    if (c.has("--safety-copy")) {
        // Told as soon as it is saved: it is there whatever happens after.
        // Only the programs that change or are new, unless --all-rows.
        opt.safeguards = progs::Safeguards{
            .keepCopy =
                [&c, keep = progs::safetyCopyKeeper(c.port)](
                    const std::vector<progs::DeviceProg>& listing) {
                    auto saved = keep(listing);
                    if (saved) c.out += text::kSafetyCopySaved + *saved + "\n";
                    return saved;
                },
            // Nobody is asked; a backup of another device and what the device may read
            // otherwise are told first.
            .confirm =
                [&c](const progs::UploadPlan& plan, std::string&) {
                    if (auto other = progs::otherDeviceText(plan); !other.empty())
                        c.err += other + "\n";
                    for (const auto& w : plan.warnings) c.err += warningLine(w.row, w.text);
                    return true;
                },
            .allRows = c.has("--all-rows"),
        };
    }
    progs::JobEnd r;
    {
        ProgressLine obs(c.o, &c.err);
        r = progs::upload(c.port, c.args[0], obs, opt);
    }
    switch (r.ended) {
        case progs::Ended::done:
            break;
        case progs::Ended::failed:
            return endWith(r, progs::failedText(r));
        case progs::Ended::stopped:
            return endWith(r, progs::uploadStoppedText(r));
        case progs::Ended::cancelled:  // talven-cli asks nothing
        case progs::Ended::declined:
            return endWith(r, text::kUploadCancelled);
    }
    c.out += std::string(progs::text::kUploadDone) + "\n";
    if (!c.has("--verify")) return endWith(r, "");
    // The verification's words come with the upload's journal failure, not instead.
    auto v = verifyCmd(c);
    return endWith(r, v ? "" : v.error().text);
}

// Standard output a piece at a time, as it is made, for what can be far longer than
// what is worth holding (a workbook's texts, years of journal).
std::function<void(const std::string&)> streamed(const Call& c) {
    return [&c](const std::string& piece) {
        if (!c.o.write) return void(c.out += piece);
        if (!c.out.empty()) c.o.write(c.out), c.out.clear();
        c.o.write(piece);
    };
}

Result<void> dumpCmd(const Call& c) {
    auto rows = progs::readXls(c.args[0], c.o.line);
    if (!rows) return tu::fail(rows.error());
    // The texts can be far longer than the file (a shared string used by many cells):
    // the JSON goes out as it is made.
    const auto put = streamed(c);
    jsonRows(*rows, put);
    put("\n");
    return {};
}

Result<void> checkCmd(const Call& c) {
    // With --json standard output is one JSON document, also when the file cannot be
    // read: then {"error": ...}, and the failure's text on standard error alone.
    const bool json = c.has("--json");
    auto book = progs::readBook(c.args[0], json ? nullptr : c.o.line);
    if (!book) {
        if (json) c.out += "{\"error\":" + jsonString(book.error().text) + "}\n";
        return tu::fail(book.error());
    }
    auto check = progs::checkRows(book->rows);
    check.origin = book->origin;
    if (check.stores == 0) check.note = progs::firstSheetWithoutPrograms(c.args[0]);
    c.out += json ? checkJson(check) : checkText(check);
    return {};
}

// The exit status of a reader of the history (history, journal, report) whose folder is
// not there: not the 1 of a history that says something.
constexpr int kNoHistory = 2;

// The history folder as its readers take it (progs::existingHistoryFolder).
Result<std::string> readersFolder(const Call& c) {
    auto folder = progs::existingHistoryFolder();
    if (!folder) c.status = kNoHistory;
    return folder;
}

Result<void> historyCmd(const Call& c) {
    const auto stale = c.value("--stale");
    const auto seconds = stale ? durationSeconds(*stale) : std::nullopt;
    if (stale && !seconds) return tu::fail(text::notADuration("history --stale", *stale));
    auto folder = readersFolder(c);
    if (!folder) return tu::fail(folder.error());
    const auto device = c.value("--device");
    const std::string path = progs::journalPath(*folder);
    auto ofDevice = [&](const progs::JournalEntry& e) { return !device || e.device == *device; };
    if (stale) {
        // From the journal alone, and only from one that reads whole: a line missed
        // could be the last good one.
        LastGoodBackups last;
        auto read = progs::readJournal(path, [&](progs::JournalLine&& l) {
            if (ofDevice(l.entry)) last.see(l.entry);
        });
        if (!read) return tu::fail(read.error());
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        c.out += staleText(last, now, *seconds);
        if (!c.out.empty()) c.status = 1;
        return {};
    }
    // A device's folder that cannot be read is a line of its own; the others are listed.
    std::vector<tu::Error> unread;
    auto copies =
        progs::historyCopies(progs::History{*folder}, &unread, progs::copyPrograms, device);
    if (!copies) return tu::fail(copies.error());
    for (const auto& u : unread) c.err += u.text + "\n";
    // The versions are listed also where the journal cannot be read, with why.
    Confirmations confirmed = unconfirmed(*copies);
    // Of the other lines, only those that name a version listed (by its file name, as
    // progs::namesCopy does), for the copies of cancelled uploads.
    std::set<std::string, std::less<>> names;
    auto fileName = [](std::string_view p) { return p.substr(p.find_last_of("/\\") + 1); };
    for (const auto& h : *copies) names.emplace(fileName(h.path));
    std::vector<progs::JournalLine> naming;
    auto read = progs::readJournal(path, [&](progs::JournalLine&& l) {
        if (!ofDevice(l.entry)) return;
        confirm(confirmed, l.entry);
        if (l.entry.program.empty() && !l.entry.copy.empty() &&
            names.contains(fileName(l.entry.copy)))
            naming.push_back(std::move(l));
    });
    std::set<std::string> cancelled;
    if (read) {
        std::erase_if(confirmed, [](const auto& kv) { return kv.second.empty(); });
        cancelled = progs::cancelledUploadCopies(*copies, naming);
    } else {
        confirmed.clear();
        c.err += read.error().text + "\n";
    }
    c.out += c.has("--json") ? historyJson(*folder, *copies, confirmed, cancelled)
                             : historyText(*folder, *copies, confirmed, cancelled);
    return {};
}

Result<void> diffCmd(const Call& c) {
    auto found = progs::diffWorkbooks(c.args[0], c.args[1], c.o.line);
    if (!found) return tu::fail(found.error());
    c.out += diffText(c.args[0], c.args[1], *found);
    if (!found->equal()) {
        c.err += text::workbooksDiffer(c.args[0], c.args[1]) + "\n";
        c.status = 1;
    }
    return {};
}

// A chain's head as given: 64 hex digits, either case.
std::optional<std::string> headDigest(std::string_view given) {
    std::string d(given);
    for (char& ch : d) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (d.size() != 64 || d.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    return d;
}

Result<void> journalVerify(const Call& c, const std::string& path) {
    std::optional<std::string> head;
    if (c.has("--head")) {
        head = headDigest(c.args[0]);
        if (!head) return tu::fail(text::notADigest(c.args[0]));
    }
    auto check = progs::verifyJournal(path, head.value_or(""));
    if (!check) return tu::fail(check.error());
    // The journal's order is the order of writing: a line dated after the next one
    // tells of a clock, not of an edit.
    // Read a line at a time, the line before kept.
    std::optional<progs::JournalLine> before;
    auto clocks = progs::readJournal(path, [&](progs::JournalLine&& l) {
        if (before && progs::datedAfter(before->entry, l.entry)) {
            const auto& a = *before;
            c.out += text::journalClockAhead(path, a.line, a.entry.time, l.line, l.entry.time,
                                             a.entry.computer) +
                     "\n";
        }
        before = std::move(l);
    });
    (void)clocks;  // what cannot be read, the chain's check below names
    std::string broken;
    for (const auto& b : check->broken) broken += text::journalBroken(path, b.line, b.why) + "\n";
    if (head && !check->headLine)
        broken += text::journalLacksHead(path, *head, check->lastHeld) + "\n";
    if (!broken.empty()) {
        broken += text::journalLinesBroken(path, check->broken.size());
        return tu::fail(broken);
    }
    c.out += text::journalHolds(path, check->lines);
    if (head) c.out += "; " + text::journalHoldsHead(*head, *check->headLine - 1);
    c.out += "\n";
    return {};
}

Result<void> journalCmd(const Call& c) {
    const auto since = c.value("--since");
    const auto device = c.value("--device");
    if (since && !c.has("--verify") && !c.has("--head")) {
        if (std::string fault = journalDateFault(*since); !fault.empty()) return tu::fail(fault);
    }
    auto folder = readersFolder(c);
    if (!folder) return tu::fail(folder.error());
    const std::string path = progs::journalPath(*folder);
    if (c.has("--verify")) return journalVerify(c, path);
    if (c.has("--head")) {
        auto head = progs::journalHead(path);
        if (!head) return tu::fail(head.error());
        c.out += text::journalHead(path, head->lines, head->digest) + "\n";
        return {};
    }
    // Before the filter: an upload's end may be a line the filter leaves out. The file
    // is read twice, a line at a time: first for the uploads without an end, then to
    // print.
    progs::UnendedUploads unended;
    if (auto r = progs::readJournal(path, [&](progs::JournalLine&& l) { unended.see(l); }); !r)
        return tu::fail(r.error());
    const std::set<size_t> marked = unended.lines();
    // The chain's word on each line, where it does not hold.
    Breaks broken;
    auto chain = progs::verifyJournal(path);
    if (chain) {
        for (const auto& br : chain->broken) broken.emplace(br.line, br.why);
    }
    const bool json = c.has("--json");
    const auto put = streamed(c);
    size_t shown = 0, seen = 0;
    if (json) put(journalJsonStart(path));
    auto read = progs::readJournal(
        path,
        [&](progs::JournalLine&& l) {
            if (marked.contains(seen++)) progs::markInterrupted(l.entry);
            if ((device && l.entry.device != *device) || (since && l.entry.time < *since)) return;
            if (json) return put(journalJsonLine(l, shown++ == 0, broken));
            put((shown++ == 0 ? journalTextHeader() : std::string()) + journalTextLine(l, broken));
        },
        [&](progs::JournalBreak&& u) { c.err += text::journalUnread(path, u.line, u.why) + "\n"; });
    if (!read) return tu::fail(read.error());
    if (!chain) c.err += chain.error().text + "\n";
    if (json) {
        put("]}\n");
    } else if (shown == 0) {
        put(journalTextNone(path));
    }
    return {};
}

Result<void> reportCmd(const Call& c) {
    const auto since = c.value("--since");
    if (since) {
        if (std::string fault = journalDateFault(*since, "report"); !fault.empty())
            return tu::fail(fault);
    }
    auto folder = readersFolder(c);
    if (!folder) return tu::fail(folder.error());
    const std::string path = progs::journalPath(*folder);
    cli::ReportInput in{
        path,      {}, progs::verifyJournal(path), since, c.value("--device"), progs::utcNow(),
        TU_VERSION};
    if (auto head = progs::journalHead(path); head) in.head = head->digest;
    in.computer = progs::newEntry().computer;
    in.personName = personName;
    in.workbookOrigin = [](const std::string& path,
                           const std::string& sha256) -> std::optional<progs::Origin> {
        if (sha256.empty() || progs::fileSha256(path) != sha256) return std::nullopt;
        auto book = progs::readBook(path);
        return book ? book->origin : std::nullopt;
    };
    // Every line, a line at a time: an upload's end, a device's backup before the
    // period, explain what is shown; the report keeps what it shows.
    Report report(in);
    auto read = progs::readJournal(path, [&](progs::JournalLine&& l) { report.add(l); });
    if (!read) return tu::fail(read.error());
    // Written whole or not at all, as a workbook is saved.
    if (auto w = xlsx::replaceFile(c.args[0], report.html()); !w) return tu::fail(w.error());
    c.out += text::reportWritten(c.args[0]) + "\n";
    return {};
}

// Each command's flags: one line a flag. A boolean flag is given as "--name" (or
// "-name", "--name=false"); a flag with a value as "--name VALUE" and read with
// Call::flags.text(name).
constexpr tu::Flag kJsonFlag{"json", tu::FlagKind::boolean, "the same as one JSON document"};
constexpr tu::Flag kFindFlags[] = {
    {"all", tu::FlagKind::boolean,
     "ask every USB serial port (not -p); print each where the device\n"
     "answers, with its USB serial number where it has one (as the\n"
     "history names the device)"},
};
constexpr tu::Flag kBackupFlags[] = {
    {"all", tu::FlagKind::boolean,
     "no FILE: every device found on the USB ports, each on its own port\n"
     "at once, into its history folder; a line per device; exit status\n"
     "0 when none changed since its last version, 3 when one did"},
    {.name = "notify",
     .kind = tu::FlagKind::text,
     .usage = "the same; when a device changed or failed, or none was found, run\n"
              "CMD through the shell with a notice on its standard input (what\n"
              "changed, what failed) and the numbers of changed and failed devices\n"
              "in TALVEN_UNIT_CHANGED and TALVEN_UNIT_FAILED",
     .valueName = "CMD",
     .needs = "all"},
    {.name = "expect-within",
     .kind = tu::FlagKind::text,
     .usage = "the same; a device of the history with a good backup on this\n"
              "computer within DURATION (10s, 30m, 12h, 2d) that is not found\n"
              "counts as failed",
     .valueName = "DURATION",
     .defaultText = "30d",
     .needs = "all"},
    {.name = "expect",
     .kind = tu::FlagKind::text,
     .usage = "the same; the device NAME (its folder in the history) counts as\n"
              "failed when it is not found, wherever it was last seen; may be\n"
              "given more than once",
     .valueName = "NAME",
     .needs = "all",
     .repeated = true},
    {.name = "notify-timeout",
     .kind = tu::FlagKind::text,
     .usage = "the same, the notice command ended with every process it started\n"
              "once it has run for DURATION (10s, 30m, 12h; 60s unless given)",
     .valueName = "DURATION",
     .needs = "notify"},
};
constexpr tu::Flag kUploadFlags[] = {
    {"safety-copy", tu::FlagKind::boolean,
     "the same, after saving the device's programs as they are in the\n"
     "history folder (talven-cli history); nothing is stored when\n"
     "they cannot be read or saved; only the programs that change or\n"
     "are new are stored"},
    {.name = "all-rows",
     .kind = tu::FlagKind::boolean,
     .usage = "the same, but every row is stored, also the programs the device\n"
              "already holds",
     .needs = "safety-copy"},
    {"verify", tu::FlagKind::boolean, "the same, then verify FILE as verify does"},
    {"reason", tu::FlagKind::text, "the same, with why the programs change, for the journal",
     "TEXT"},
};
constexpr tu::Flag kCheckFlags[] = {kJsonFlag};
constexpr tu::Flag kDeviceFlag{"device", tu::FlagKind::text, "the same, of the device NAME only",
                               "NAME"};
constexpr tu::Flag kHistoryFlags[] = {
    kJsonFlag,
    kDeviceFlag,
    {"stale", tu::FlagKind::text,
     "the devices whose last good backup in the journal is older than\n"
     "DURATION (10s, 30m, 12h, 2d): exit status 1 when there is one,\n"
     "0 when none",
     "DURATION"},
};
constexpr tu::Flag kSinceFlag{"since", tu::FlagKind::text,
                              "the same, from DATE on (2026-12-17, or with the UTC time)", "DATE"};
constexpr tu::Flag kReportFlags[] = {kSinceFlag, kDeviceFlag};
constexpr tu::Flag kJournalFlags[] = {
    kJsonFlag,
    kDeviceFlag,
    kSinceFlag,
    {"verify", tu::FlagKind::boolean,
     "check every line's chain; exit status 1 naming each line that\n"
     "was changed, removed or moved"},
    {"head", tu::FlagKind::boolean,
     "print the number of lines and the chain's head (the last line's\n"
     "digest), to keep away from this computer; journal --verify --head\n"
     "DIGEST also checks that the journal still holds that head: then a\n"
     "rewritten chain and lines removed from the end are found too"},
};

// New commands go here; usage and argument checks follow from the table.
const Command kCommands[] = {
    {"find", nullptr, "choose the port as the window would (-p, or the search) and print it",
     findCmd, kFindFlags},
    {"ports", nullptr,
     "list the serial ports: name, usb or -, VID:PID, serial number, and\n"
     "the USB adapter's latency timer where the system tells it",
     portsCmd},
    {"backup", "FILE",
     "save the device's programs in FILE (.xlsx added unless there), and\n"
     "in the device's history folder when they changed",
     backupCmd, kBackupFlags, "all"},
    {"upload", "FILE", "store the programs of workbook FILE in the device", uploadCmd,
     kUploadFlags},
    {"dump", "FILE", "print the rows of workbook FILE's first sheet as JSON", dumpCmd},
    {"check", "FILE",
     "what an upload of FILE would do with each row (no device needed):\n"
     "store and the request sent, or skip and why; warnings for values the\n"
     "device may refuse, a program stored by several rows and cells after\n"
     "the ninth",
     checkCmd, kCheckFlags},
    {"verify", "FILE",
     "compare the device's programs with the rows an upload of FILE stores;\n"
     "exit status 1 when one differs or is missing from the device",
     verifyCmd},
    {"history", nullptr,
     "list the versions of the devices' programs (safety copies and\n"
     "backups that found them changed), newest first: time, device,\n"
     "programs an upload of the copy stores, path; after a device's newest\n"
     "version since when its programs are unchanged and when a backup\n"
     "last confirmed it",
     historyCmd, kHistoryFlags},
    {"diff",
     "A B",
     "compare the programs of workbooks A and B (a version, a backup)\n"
     "field by field; exit status 1 when they differ, 2 when one cannot\n"
     "be read",
     diffCmd,
     {},
     {},
     nullptr,
     2},
    {"journal",
     nullptr,
     "print the journal of every transfer: who, when, which device,\n"
     "what changed from which value to which, and why",
     journalCmd,
     kJournalFlags,
     {},
     [](const tu::FlagRead& f) -> const char* {
         return f.isSet("verify") && f.isSet("head") ? "DIGEST" : nullptr;
     }},
    {"report", "FILE",
     "write the journal as one HTML page for an auditor (FILE, printable\n"
     "on A4): the chain's verdict, each upload with who, why and its\n"
     "changed fields, each backup, verification and failure",
     reportCmd, kReportFlags},
};

const Command* findCommand(const std::string& name) {
    for (const auto& c : kCommands) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

// A command's lines of the usage: the command, then the command with each flag.
std::string commandLines(const Command& c) {
    constexpr size_t kIndent = 26;
    std::string u;
    auto line = [&](const std::string& flags, std::string what, bool operand = true) {
        std::string head = std::string("  ") + c.name;
        head += flags;
        if (c.operand && operand) head += std::string(" ") + c.operand;
        // A head too long for its column gets a line of its own.
        if (head.size() >= kIndent) {
            head += '\n';
            head.append(kIndent, ' ');
        } else {
            head.resize(kIndent, ' ');
        }
        for (size_t nl = what.find('\n'); nl != std::string::npos; nl = what.find('\n', nl + 1))
            what.insert(nl + 1, kIndent, ' ');
        u += head + what + "\n";
    };
    // A flag as the usage writes it: " --name" and its value's name.
    auto written = [](const tu::Flag& f) {
        std::string w = " --";
        w += f.name;
        if (!f.valueName.empty()) {
            w += ' ';
            w += f.valueName;
        }
        return w;
    };
    line("", c.what);
    for (const tu::Flag& f : c.flags) {
        if (f.hidden) continue;
        std::string flags;
        for (const tu::Flag& n : c.flags) {
            if (!f.needs.empty() && n.name == f.needs) flags += written(n);
        }
        // A flag given only with the one that takes no operand takes none either.
        const bool operandless =
            !c.operandless.empty() && (f.name == c.operandless || f.needs == c.operandless);
        line(flags + written(f), std::string(f.usage), !operandless);
    }
    return u;
}

// The usage of one command, for `talven-cli COMMAND --help`.
std::string commandUsage(const Command& c, const std::string& prog) {
    return text::usageOf(prog, c.name) + commandLines(c) + text::optionsGoFirst(prog);
}

bool asksForHelp(const std::string& arg) {
    return arg == "-h" || arg == "-help" || arg == "--help";
}

std::string commandsUsage() {
    std::string u = text::kCommandsHead;
    for (const auto& c : kCommands) u += commandLines(c);
    u += "Examples:\n"
         "  talven-cli check progs.xlsx\n"
         "  talven-cli -p /dev/ttyUSB0 verify progs.xlsx\n"
         "  talven-cli upload --verify progs.xlsx\n"
         "  talven-cli find --all\n"
         "  talven-cli history\n"
         "  talven-cli upload --safety-copy --reason \"batch 7: more water\" progs.xlsx\n"
         "  talven-cli journal --verify\n";
    u += "Options:\n";
    return u;
}

// talven-cli's flags: the window's -p and its own. The sysfs roots are listed in the
// usage only where they work (sysfsOptionsUsage).
const tu::Flag kFlags[] = {
    progs::kPortFlag,
    {"version", tu::FlagKind::boolean, "print the version"},
    {"sysfs-root", tu::FlagKind::text, "", "DIR", "", true},
    {"dev-root", tu::FlagKind::text, "", "DIR", "", true},
};

}  // namespace

int run(const std::vector<std::string>& args, const std::string& prog, Output& o) {
    const std::string usage = tu::usageOf(prog, kFlags, commandsUsage()) + sysfsOptionsUsage();
    auto wrong = [&](const std::string& complaint) {
        o.err += complaint + "\n" + usage;
        return 2;
    };

    tu::FlagRead flags = tu::readFlags(kFlags, args);
    if (flags.exitCode == 0) {
        // -h: asked for, so on standard output.
        o.out += usage;
        return 0;
    }
    if (flags.exitCode > 0) return wrong(flags.complaint);
    if (flags.isSet("version")) {
        o.out += "talven-cli " TU_VERSION "\n";
        return 0;
    }
    const size_t next = flags.next;

    if (next >= args.size()) return wrong(text::kNoCommand);
    const Command* cmd = findCommand(args[next]);
    if (cmd == nullptr) return wrong(text::unknownCommand(args[next]));
    std::vector<std::string> operands(args.begin() + static_cast<std::ptrdiff_t>(next) + 1,
                                      args.end());
    if (std::any_of(operands.begin(), operands.end(), asksForHelp)) {
        o.out += commandUsage(*cmd, prog);
        return 0;
    }
    // The command's flags as the options are read: up to its first argument that is
    // not one.
    tu::FlagRead given = tu::readFlags(cmd->flags, operands, cmd->name);
    if (given.exitCode > 0) return wrong(given.complaint);
    operands.erase(operands.begin(), operands.begin() + static_cast<std::ptrdiff_t>(given.next));
    const bool alone = !cmd->operandless.empty() && given.isSet(cmd->operandless);
    const char* named = cmd->operandOf ? cmd->operandOf(given) : cmd->operand;
    const std::string operand = named && !alone ? named : "";
    const size_t want = operand.empty() ? 0 : std::count(operand.begin(), operand.end(), ' ') + 1;
    if (operands.size() != want) {
        if (want == 0) {
            std::string head = cmd->name;
            if (alone) {
                head += " --";
                head += cmd->operandless;
            }
            return wrong(head + " takes no arguments");
        }
        if (want == 1) return wrong(std::string(cmd->name) + " takes one argument: " + operand);
        return wrong(std::string(cmd->name) + " takes " + std::to_string(want) +
                     " arguments: " + operand);
    }

    Lister lister = serial::listPorts;
    if (flags.has("sysfs-root") || flags.has("dev-root")) {
        auto root = [&flags](std::string_view name, const char* fallback) {
            std::string v = flags.text(name);
            return v.empty() ? std::string(fallback) : v;
        };
        lister = sysfsLister(root("sysfs-root", "/sys"), root("dev-root", "/dev"));
    }
    const std::string option = flags.text("p", "auto");
    progs::PortChoice port{.optionSource = [option] { return option; }, .lister = lister};

    int status = 0;
    Result<void> r =
        cmd->run(Call{operands, std::move(given), lister, port, o, o.out, o.err, status});
    if (!r) {
        o.err += r.error().text + "\n";
        // A failure that gave its own status first (a history folder that is missing).
        return status != 0 ? status : cmd->failed;
    }
    return status;
}

}  // namespace cli
