

/*
 * Runs one backup per answering device in parallel and turns the history's journal into the list
 * of devices a run should have met. backupAll searches the ports on the calling thread, names
 * every device, then starts backupOne for each. Those threads share the lister, opener, history
 * and one atomic stop flag by reference; only the calling thread sets the flag. A device's failure
 * travels inside its DeviceBackup, while a failed search ends the whole run. backupCounts later
 * derives its totals from the changes backupOne recorded.
 */
#include "jobs/backupall.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "jobs/commands.h"
#include "jobs/diff.h"
#include "jobs/jobend.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "jobs/sentences.h"
#include "jobs/texts.h"
#include "jobs/upload.h"
#include "jobs/verify.h"
#include "program/rowfilter.h"
#include "program/texts.h"
#include "program/xls.h"
#include "records/deviceid.h"
#include "records/history.h"
#include "records/history_os.h"

namespace progs {

namespace {

// What changed from the version at `before` to the one at `after`; none where either
// cannot be read.
std::vector<FieldChange> changesSince(const std::string& before, const std::string& after) {
    auto a = readXls(before);
    auto b = readXls(after);
    if (!a || !b) return {};
    // The older version takes the device's side of the comparison and the newer one the
    // workbook's, so onlyOnDevice below means a program that was in the last version and is gone
    // now.
    const WorkbookDiff d = compareWorkbooks(keptProgs(*a), keptProgs(*b));
    UploadPlan plan;
    plan.compare = d.compare;
    std::vector<FieldChange> changes = fieldChanges(plan);
    for (const Finding& f : d.compare.findings) {
        if (f.kind == Finding::Kind::onlyOnDevice)
            changes.push_back({f.program, text::kNoLongerOnDevice, f.device, ""});
    }
    return changes;
}

// The observer of one device's backup on its thread: stops when the caller's observer
// asked it to, which only the calling thread asks.
class Stopper : public Observer {
  public:
    // Keeps a reference, so the flag must outlive the observer.
    explicit Stopper(const std::atomic<bool>& stop) : stop_(stop) {}
    bool stopRequested() override { return stop_.load(); }

  private:
    const std::atomic<bool>& stop_;
};

// Every early return leaves the reason in `version`, with `programs` still 0 if the listing was
// never completed. The Version{} set at the start is only a placeholder that each path replaces.
DeviceBackup backupOne(const serial::PortEntry& port, const NamedDevice& named,
                       const Lister& lister, const hw::Opener& opener, const History& h,
                       const std::atomic<bool>& stop) {
    PortChoice pc{
        .optionSource = [name = port.name] { return name; }, .lister = lister, .opener = opener};
    DeviceBackup b{port.name, named.name, 0, Version{}};
    Stopper obs(stop);
    auto conn = openPort(pc, obs);
    if (!conn) {
        b.version = tu::fail(conn.error());
        return b;
    }
    auto listing = listProgs(**conn, obs);
    if (!listing) {
        b.version = tu::fail(listing.error());
        return b;
    }
    b.programs = listing->size();
    auto folder = deviceFolder(h.folder, b.device);
    if (!folder) {
        b.version = tu::fail(folder.error());
        return b;
    }
    // `h` is shared by all backup threads, so the device's folder is set on a copy.
    History mine = h;
    mine.folder = *folder;
    b.version = keepVersion(mine, b.device, *listing);
    // A failure to keep the identity is ignored and the backup still counts as done, but
    // DevicesSeen::expected passes over a device whose folder has no readable identity.
    if (b.version && named.identity) (void)keepIdentity(*folder, *named.identity);
    // A first version has no previous path, so its changes stay empty and backupCounts counts all
    // its programs as added.
    if (b.version && b.version->added && !b.version->previousPath.empty())
        b.changes = changesSince(b.version->previousPath, b.version->path);
    return b;
}

// The adapters of the listing that the history knows but `found` does not hold.
std::vector<DeviceBackup> silentKnown(const Result<std::vector<serial::PortEntry>>& listing,
                                      const std::vector<serial::PortEntry>& found,
                                      const History& h) {
    std::vector<DeviceBackup> silent;
    if (!listing) return silent;
    auto folders = os::folderNames(h.folder);
    if (!folders) return silent;
    for (const auto& p : *listing) {
        if (!p.usb || p.serialNumber.empty()) continue;
        if (std::any_of(found.begin(), found.end(),
                        [&](const serial::PortEntry& f) { return f.name == p.name; }))
            continue;
        // Named against the whole listing, as backupAll does for the found devices, so that an
        // adapter gets the same name whether or not its device answers.
        const std::string device = nameDevice(p.name, *listing, os::computerName(), h.folder).name;
        const auto folder = deviceFolder(h.folder, device);
        if (!folder) continue;
        // Only a folder already in the history makes the adapter a known device; an unrelated USB
        // adapter is not reported as a failure.
        if (std::none_of(folders->begin(), folders->end(), [&](const std::string& f) {
                return os::inFolder(h.folder, f) == *folder;
            }))
            continue;
        silent.push_back({p.name, device, 0, tu::fail(std::string(text::kNoAnswer))});
    }
    return silent;
}

}  // namespace

BackupCounts backupCounts(const DeviceBackup& b) {
    BackupCounts n;
    if (!b.version) return n;
    if (!b.version->previous) {
        n.added = b.programs;
        return n;
    }
    // Sets, because a program has one change per field: three changed fields of one program count
    // as one changed program.
    std::set<std::string> changed, added;
    for (const auto& ch : b.changes) {
        if (ch.field == text::kNewProgram) {
            added.insert(ch.program);
        } else {
            changed.insert(ch.program);
        }
    }
    size_t gone = 0;
    for (const auto& ch : b.changes) gone += ch.field == text::kNoLongerOnDevice;
    n.changed = changed.size();
    n.added = added.size();
    // Programs gone from the device are in `changed` but not in b.programs, so they are taken out
    // first. With 10 programs listed, 2 altered, 1 gone and 1 new, changed is 3, moved is 3 - 1 +
    // 1 = 3 and unchanged is 7.
    const size_t moved = n.changed - gone + n.added;
    // The sizes are unsigned; the test keeps the subtraction from wrapping round to a huge count.
    n.unchanged = b.programs > moved ? b.programs - moved : 0;
    return n;
}

void DevicesSeen::see(const JournalEntry& e) {
    if (!deviceAnswered(e)) return;
    lastComputer_[e.device] = e.computer;  // the journal's order is the order of writing
    if (e.action == "backup" && e.outcome == "done") lastGood_[e.device] = e.time;
}

std::vector<std::string> DevicesSeen::expected(long long now, long long within,
                                               std::string_view computer,
                                               const std::string& history,
                                               const std::vector<std::string>& named) const {
    std::set<std::string> expected(named.begin(), named.end());
    for (const auto& [device, time] : lastGood_) {
        const auto at = journalSeconds(time);
        const auto where = lastComputer_.find(device);
        // An unreadable time rules the device out. An age of exactly `within` still counts: with
        // 86400, a backup 86400 seconds old is expected and one of 86401 is not.
        if (!at || now - *at > within || where == lastComputer_.end() || where->second != computer)
            continue;
        const auto folder = deviceFolder(history, device);
        if (!folder || !readIdentity(*folder)) continue;
        expected.insert(device);
    }
    expected.erase("");
    return {expected.begin(), expected.end()};
}

DeviceBackup notFound(const std::string& device) {
    return {"", device, 0, tu::fail(std::string(text::kNotFoundHere))};
}

Result<std::vector<DeviceBackup>> backupAll(const Lister& lister, const hw::Opener& opener,
                                            Observer& obs, const History& h) {
    const auto listing = lister();
    auto found = hw::findDevices(listing, obs, opener);
    // No error list is passed to the search, so a port that could not be opened appears in the
    // result only if silentKnown recognises its adapter.
    if (!found) return tu::fail(found.error());
    std::vector<DeviceBackup> silent = silentKnown(listing, *found, h);
    if (found->empty() && silent.empty())
        return tu::fail(std::string(hw::text::kInterfaceNotFound));
    // Named among every adapter of the listing, so that two sharing a serial number are
    // told apart, and each told before any is read.
    std::vector<NamedDevice> names;
    const std::vector<serial::PortEntry> listed = listing ? *listing : *found;
    for (const auto& port : *found) {
        names.push_back(nameDevice(port.name, listed, os::computerName(), h.folder));
        if (!names.back().notice.empty()) obs.otherAdapter(names.back().notice);
    }
    // Declared before `running`, as `names` is: the threads hold references to both, and a future
    // from std::async waits for its thread when destroyed. `names` must not grow once the first
    // thread has started.
    std::atomic<bool> stop = false;
    std::vector<std::future<DeviceBackup>> running;
    for (size_t i = 0; i < found->size(); ++i) {
        running.push_back(std::async(std::launch::async, backupOne, (*found)[i],
                                     std::cref(names[i]), std::cref(lister), std::cref(opener),
                                     std::cref(h), std::cref(stop)));
    }
    std::vector<DeviceBackup> done;
    for (auto& r : running) {
        // Waits in slices of 50 ms so that a stop request is noticed while a device is still being
        // read. Results are collected in starting order, so a slow first device delays collecting
        // the others but not their work. After a stop the loop still waits for every thread to
        // return.
        while (r.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (!stop && obs.stopRequested()) stop = true;
        }
        done.push_back(r.get());
    }
    for (auto& s : silent) done.push_back(std::move(s));
    return done;
}

}  // namespace progs
