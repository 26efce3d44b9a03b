/*
 * Backs up every device found, all at the same time, with one thread for each. A thread opens its
 * port, reads the listing and keeps it as a version in the device's own folder; a failure goes
 * into that device's result and leaves the others running. The calling thread collects the results
 * in the order the devices were found and passes a stop request on through one shared flag.
 */
#include "progs/backupall.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace progs {

namespace {

// The observer of one device's backup on its thread: stops when the caller's observer
// asked it to, which only the calling thread asks.
class Stopper : public Observer {
  public:
    explicit Stopper(const std::atomic<bool>& stop) : stop_(stop) {}
    bool stopRequested() override { return stop_.load(); }

  private:
    const std::atomic<bool>& stop_;
};

DeviceBackup backupOne(const serial::PortEntry& port, const Lister& lister,
                       const hw::Opener& opener, const History& h, const std::atomic<bool>& stop) {
    PortChoice pc{
        .optionSource = [name = port.name] { return name; }, .lister = lister, .opener = opener};
    DeviceBackup b{port.name, deviceName(port.name, std::vector<serial::PortEntry>{port}), 0,
                   Version{}};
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
    // The threads share `h` by reference, so the folder is changed in a copy.
    History mine = h;
    mine.folder = *folder;
    b.version = keepVersion(mine, b.device, *listing);
    return b;
}

}  // namespace

Result<std::vector<DeviceBackup>> backupAll(const Lister& lister, const hw::Opener& opener,
                                            Observer& obs, const History& h) {
    auto found = hw::findDevices(lister(), obs, opener);
    if (!found) return tu::fail(found.error());
    if (found->empty()) return tu::fail(std::string(hw::text::kInterfaceNotFound));
    // Declared before `running`, so it is destroyed after it: the futures of std::async wait for
    // their threads when destroyed, and those threads read this flag until they end.
    std::atomic<bool> stop = false;
    std::vector<std::future<DeviceBackup>> running;
    for (const auto& port : *found) {
        running.push_back(std::async(std::launch::async, backupOne, port, std::cref(lister),
                                     std::cref(opener), std::cref(h), std::cref(stop)));
    }
    std::vector<DeviceBackup> done;
    for (auto& r : running) {
        // The short wait lets the caller's observer be asked about every 50 ms, on this thread
        // only. Once set, the flag stays set, and the loop still waits for each backup to end.
        while (r.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
            if (!stop && obs.stopRequested()) stop = true;
        }
        done.push_back(r.get());
    }
    return done;
}

}  // namespace progs
