// The scheduled backup: every device found on the USB ports into its folder of the
// history, each on its own port at the same time.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/jobend.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "records/history.h"
#include "records/journal.h"

namespace progs {

// One device's backup into the history.
struct DeviceBackup {
    std::string port;
    std::string device;  // deviceName
    size_t programs = 0;
    // The version kept, or why the device could not be backed up (also the stop).
    Result<Version> version;
    // What changed since the device's last version, where the backup found it changed,
    // as an upload's plan names its changes (fieldChanges): each changed field, each
    // new program (text::kNewProgram), and each program no longer on the device
    // (text::kNoLongerOnDevice, its old value in `before`).
    std::vector<FieldChange> changes{};
};

// A done backup's programs: changed (a field differs from the last version, or it is
// no longer on the device), new (every program of a first version) and unchanged.
struct BackupCounts {
    size_t changed = 0, added = 0, unchanged = 0;
};
BackupCounts backupCounts(const DeviceBackup& b);

// Finds the devices on the USB ports (hw::findDevices over `lister`), then backs each
// up on a thread of its own: a listing, kept in its folder of `h.folder` (keepVersion
// with h's clock and retention). The search's failure, or finding no device, is the
// error ("Interface not found"); a device that fails does not stop the others. A USB
// adapter whose serial number names a device's folder in the history, but behind which
// no device answers, is a device that failed (text::kNoAnswer), after those found. `obs`
// hears the search and is asked whether to stop on the calling thread only; each
// device's listing stops at its next line once it has asked for it. In the order of
// the listing.
// What the journal says of the devices that answered, taken a line at a time in the
// journal's order (the order of writing): each device's last good backup and the
// computer of its newest line.
class DevicesSeen {
  public:
    void see(const JournalEntry& e);
    // The devices a backup of every device expects on this computer, by name: each device seen
    // whose last good backup (a done backup line) is at most `within` seconds before `now` and
    // whose newest line that shows it answered (deviceAnswered) was written on `computer` (a shared
    // history holds other computers' devices too), and whose folder in `history` keeps what
    // identified it (identity.txt: a folder of an earlier version of the tool may name a device
    // that is now named otherwise, A50285BI@pc1-1-1.3), and each of `named` (backup --all
    // --expect), whatever the journal says; none twice, in the order of their names.
    std::vector<std::string> expected(long long now, long long within, std::string_view computer,
                                      const std::string& history,
                                      const std::vector<std::string>& named) const;

  private:
    std::map<std::string, std::string> lastGood_, lastComputer_;
};

// An expected device that was not found on this computer: a device that failed, with no
// port, and text::kNotFoundHere.
DeviceBackup notFound(const std::string& device);

Result<std::vector<DeviceBackup>> backupAll(const Lister& lister, const hw::Opener& opener,
                                            Observer& obs, const History& h);

}  // namespace progs
