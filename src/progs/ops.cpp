#include "base/format.h"
#include "progs/progs.h"
#include "progs/upload.h"
#include "progs/xls.h"

namespace progs {

namespace {

constexpr JobEnd kStopped{.stopped = true};

// A job's outcome for what went wrong below it: a stop ends the job as stopped.
Result<JobEnd> ended(const tu::Error& e) {
    if (e.stopped) return kStopped;
    return tu::fail(e);
}

}  // namespace

Result<JobEnd> getProgs(PortChoice& pc, const std::string& path, Observer& obs) {
    // A folder we cannot write to is found before the device is asked anything, not
    // after the whole listing has been read and would be thrown away.
    if (auto r = checkXlsTarget(path); !r) return tu::fail(r.error());
    auto port = openPort(pc, obs);
    if (!port) return ended(port.error());
    if (obs.stopRequested()) return kStopped;
    // `port` closes the port as it goes out of scope on every way out; on success
    // that is after writeXls has returned and before its result is handed back.
    auto listing = listProgs(**port, obs);
    if (!listing) return ended(listing.error());
    if (obs.stopRequested()) return kStopped;
    if (auto r = writeProgs(path, *listing); !r) return tu::fail(r.error());
    return JobEnd{};
}

Result<JobEnd> setProgs(PortChoice& pc, const std::string& path, Observer& obs) {
    return setProgs(pc, path, obs, UploadOptions{});
}

Result<JobEnd> setProgs(PortChoice& pc, const std::string& path, Observer& obs,
                        const UploadOptions& opt) {
    auto port = openPort(pc, obs);
    if (!port) return ended(port.error());
    serial::Port& p = **port;  // closed by `port` at scope exit, on every way out

    auto rows = readXls(path, [&obs](std::string_view t) { obs.unreadable(t); });
    if (!rows) return tu::fail(rows.error());
    // The rows to store, by index: a row's cells are copied only when it is sent.
    std::vector<size_t> store;
    for (size_t i = 0; i < rows->size(); ++i) {
        UploadVerdict v = uploadVerdict((*rows)[i], i + 1);
        if (v.row) store.push_back(i);
        if (v.unsendable) obs.leftOut(i + 1, v.reason);
    }
    JobEnd end;
    end.total = static_cast<int>(store.size());
    // Stopped before a store, or between two, as far as it got.
    auto stopped = [&end] {
        end.stopped = true;
        return end;
    };

    if (opt.keepCopy) {
        // Nothing is stored before the device's programs are safe.
        obs.step(Observer::Step::reading);
        auto before = listProgs(p, obs);
        if (!before && !before.error().stopped) return tu::fail(before.error());
        if (!before || obs.stopRequested()) return stopped();
        obs.step(Observer::Step::saving);
        auto copy = opt.keepCopy(*before);
        if (copy) {
            end.safetyCopy = *copy;
        } else if (!opt.withoutCopy || !opt.withoutCopy(copy.error())) {
            return tu::fail(copy.error());
        }
        if (obs.stopRequested()) return stopped();
        if (opt.confirm && !opt.confirm(planUpload(*before, *rows))) {
            end.cancelled = true;
            return end;
        }
    }

    for (size_t i : store) {
        // Only here, between two stores: a store request and its reply belong together.
        if (obs.stopRequested()) return stopped();
        obs.storing(end.stored + 1, end.total);
        if (auto r = setProg(p, *uploadRow((*rows)[i])); !r) return tu::fail(r.error());
        ++end.stored;
    }

    if (opt.readBack) {
        obs.step(Observer::Step::checking);
        auto after = listProgs(p, obs);
        if (!after && after.error().stopped) {
            end.check = JobEnd::Check::stopped;
            return end;
        }
        if (!after) {
            return tu::fail(tu::fmt("All %d programs were stored, but reading them back failed: %s",
                                    end.stored, after.error().text));
        }
        Verification v = compareProgs(*after, *rows);
        end.check = v.differences() == 0 ? JobEnd::Check::equal : JobEnd::Check::differs;
        if (v.differences() > 0) end.checkText = readBackText(v, end.safetyCopy);
    }
    return end;
}

std::string uploadStoppedText(const JobEnd& end) {
    return tu::fmt("Upload stopped after %d of %d programs.", end.stored, end.total);
}

}  // namespace progs
