

#include "jobs/ops.h"

#include <filesystem>
#include <system_error>

#include "base/format.h"
#include "jobs/commands.h"
#include "jobs/jobend.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "jobs/sentences.h"
#include "jobs/texts.h"
#include "jobs/upload.h"
#include "jobs/verify.h"
#include "program/numbers.h"
#include "program/rowfilter.h"
#include "program/xls.h"
#include "records/history.h"

namespace progs {

namespace {

const JobEnd kStopped{.ended = Ended::stopped};

// A job's outcome for what went wrong below it: a stop ends the job as stopped.
JobEnd ended(const tu::Error& e) {
    if (e.stopped()) return kStopped;
    return failedEnd(e);
}

// The outcome of a port choice that did not give a port: a stopped search keeps its
// words (a choice of none names what was asked).
JobEnd notOpened(const tu::Error& e) {
    JobEnd end = ended(e);
    if (e.stopped()) end.error = e.text;
    return end;
}

bool fileThere(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                   ec);
}

// An upload under way: its port, its workbook's rows and their programs, the programs
// it stores and its end so far. Each step below either lets it go on (nothing) or gives
// how it ends.
struct Upload {
    serial::Port& port;
    Observer& obs;
    const Rows& rows;
    std::optional<Origin> origin;      // where the workbook came from, as it says
    RowProgs progs;                    // every program of the workbook (uploadProgs)
    std::vector<size_t> store;         // indexes into `progs` of those stored, in order
    std::string device{}, portName{};  // where it goes (deviceName, the port), for a plan
    JobEnd end{};

    using Ending = std::optional<JobEnd>;
    Ending endAs(Ended e) {
        end.ended = e;
        return end;
    }
    // Fails with `e`, keeping what was done before; where the port is gone (unplugged) or
    // the device did not answer, with what to do next.
    Ending fail(tu::Error e) {
        end.error = std::move(e.text);
        end.ended = Ended::failed;
        end.nextStep = uploadFailedStep(e, end);
        return end;
    }
};

// Before the first store: the device's programs read and kept, and the plan put to the
// operator. Nothing is stored before the device's programs are safe. Agreed, the
// upload stores the plan's rows (UploadPlan::sends), or every row with allRows.
Upload::Ending guard(Upload& u, const Safeguards& g) {
    u.obs.step(Observer::Step::reading);
    auto before = listProgs(u.port, u.obs);
    if (!before && !before.error().stopped()) return u.fail(before.error());
    if (!before || u.obs.stopRequested()) return u.endAs(Ended::stopped);
    u.obs.step(Observer::Step::saving);
    if (auto copy = g.keepCopy(*before)) {
        u.end.safetyCopy = *copy;
    } else if (!g.withoutCopy) {
        return u.fail(copy.error());
    } else if (!g.withoutCopy(copy.error())) {
        // A question left unanswered because of a stop is the stop.
        return u.endAs(u.obs.stopRequested() ? Ended::stopped : Ended::declined);
    }
    if (u.obs.stopRequested()) return u.endAs(Ended::stopped);
    UploadPlan plan = planUpload(*before, u.rows, u.progs);
    plan.origin = u.origin;
    plan.device = u.device;
    plan.port = u.portName;
    plan.safetyCopy = u.end.safetyCopy;
    u.end.unchanged = static_cast<int>(plan.unchanged());
    u.end.skipped = static_cast<int>(plan.skipped.size());
    if (g.confirm && !g.confirm(plan, u.end.reason))
        return u.endAs(u.obs.stopRequested() ? Ended::stopped : Ended::cancelled);
    if (!g.allRows) {
        // Only what the device does not hold yet; the read-back still compares it all.
        // The plan's rows are some of the programs' rows, in the same order.
        u.store.clear();
        size_t at = 0;
        for (size_t row : plan.sends) {
            while (u.progs[at].row != row) ++at;
            u.store.push_back(at);
        }
        u.end.total = static_cast<int>(u.store.size());
    }
    return std::nullopt;
}

// The stores, in workbook order; each program the device acknowledges is kept in the
// end, and a failed store names its program.
Upload::Ending storeRows(Upload& u) {
    for (size_t i : u.store) {
        // Only here, between two stores: a store request and its reply belong together.
        if (u.obs.stopRequested()) {
            if (u.end.stored > 0) u.end.stoppedIn = JobEnd::StoppedIn::storing;
            return u.endAs(Ended::stopped);
        }
        u.obs.storing(u.end.stored + 1, u.end.total);
        const SentProg sent{progNumber(u.progs[i].prog.number).value_or(0), u.progs[i].row};
        if (auto r = setProg(u.port, u.progs[i].prog); !r) {
            u.end.failedStore = sent;
            u.end.refused = r.error().kind == tu::Error::Kind::refused;
            return u.fail(r.error());
        }
        u.end.acknowledged.push_back(sent);
        ++u.end.stored;
    }
    return std::nullopt;
}

// After the last store: the device's programs read again and compared with the rows.
JobEnd readBack(Upload& u) {
    u.obs.step(Observer::Step::checking);
    auto after = listProgs(u.port, u.obs);
    if (!after && after.error().stopped()) {
        u.end.stoppedIn = JobEnd::StoppedIn::readBack;
        return *u.endAs(Ended::stopped);
    }
    if (!after) {
        tu::Error e = after.error();  // keeps what the failure is (portGone)
        e.text = text::readBackFailed(u.end.stored, e.text);
        return *u.fail(std::move(e));
    }
    Verification v = compareProgs(*after, u.progs);
    u.end.readBack = v.differences() == 0 ? JobEnd::ReadBack::equal : JobEnd::ReadBack::differs;
    if (v.differences() > 0) u.end.readBackFound = readBackText(v, u.end.safetyCopy);
    return u.end;
}

}  // namespace

JobEnd getProgs(PortChoice& pc, const std::string& path, Observer& obs) {
    return getProgs(pc, path, obs, KeepVersion{});
}

JobEnd getProgs(PortChoice& pc, const std::string& path, Observer& obs, const KeepVersion& keep) {
    // Until the workbook is saved, a failure leaves the file at the path as it was, and
    // says so.
    const bool existed = fileThere(path);
    auto failed = [&](const tu::Error& e) {
        if (e.stopped()) return kStopped;
        JobEnd end = failedEnd(e);
        end.nextStep = backupFailedStep(e, path, existed);
        return end;
    };
    // A folder we cannot write to is found before the device is asked anything, not
    // after the whole listing has been read and would be thrown away.
    if (auto r = checkXlsTarget(path); !r) return failed(r.error());
    auto port = openPort(pc, obs);
    if (!port && port.error().stopped()) return notOpened(port.error());
    if (!port) return failed(port.error());
    if (obs.stopRequested()) return kStopped;
    // `port` closes the port as it goes out of scope on every way out; on success
    // that is after writeXls has returned and before its result is handed back.
    auto listing = listProgs(**port, obs);
    if (!listing) return failed(listing.error());
    if (obs.stopRequested()) return kStopped;
    if (auto r = writeProgs(path, *listing, Origin{deviceName(pc), timeText(localNow())}); !r)
        return failed(r.error());
    JobEnd end;
    end.stored = end.total = static_cast<int>(listing->size());
    if (keep) {
        auto kept = keep(*listing);
        if (!kept) {
            return failedEnd(
                tu::Error{text::savedTo(path) + "\n" + text::historyNotKept(kept.error().text)});
        }
        end.version = *kept;
    }
    return end;
}

JobEnd setProgs(PortChoice& pc, const std::string& path, Observer& obs) {
    return setProgs(pc, path, obs, UploadOptions{});
}

JobEnd setProgs(PortChoice& pc, const std::string& path, Observer& obs, const UploadOptions& opt) {
    auto port = openPort(pc, obs);
    if (!port) {
        JobEnd end = notOpened(port.error());
        if (end.ended == Ended::failed) end.nextStep = uploadFailedStep(port.error(), end);
        return end;
    }
    // The port is closed by `port` at scope exit, on every way out.

    auto book = readBook(path, [&obs](std::string_view t) { obs.unreadable(t); });
    if (!book) return failedEnd(book.error());
    const Rows& rows = book->rows;
    Upload u{
        **port,
        obs,
        rows,
        book->origin,
        uploadProgs(rows, [&obs](size_t row, const std::string& why) { obs.leftOut(row, why); }),
        {}};
    u.end.reason = opt.reason;
    u.store.resize(u.progs.size());
    for (size_t i = 0; i < u.store.size(); ++i) u.store[i] = i;
    u.end.total = static_cast<int>(u.store.size());

    if (opt.safeguards) {
        // A workbook whose programs are not where an upload reads them is refused
        // before the device is read: its edits would not reach the device.
        if (u.store.empty()) return u.fail(tu::Error{firstSheetWithoutPrograms(path)}).value();
        u.device = deviceName(pc);
        u.portName = pc.chosen;
        if (auto e = guard(u, *opt.safeguards)) return std::move(*e);
    }
    if (opt.beforeStores && !u.store.empty()) {
        if (auto r = opt.beforeStores(u.end); !r) {
            u.fail(r.error());
            u.end.nextStep = r.error().kind == tu::Error::Kind::locked
                                 ? text::kJournalLockedStep
                                 : text::kJournalUnwritableStep;
            return u.end;
        }
    }
    if (auto e = storeRows(u)) return std::move(*e);
    if (opt.readBack) return readBack(u);
    return u.end;
}

}  // namespace progs
