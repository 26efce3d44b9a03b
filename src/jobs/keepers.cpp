// The keepers a job hands its programs to: the device's history, for the port a
// choice has chosen.
#include "jobs/keepers.h"

#include <optional>
#include <utility>

#include "program/xls.h"
#include "records/deviceid.h"

namespace progs {

namespace {

// The history of the device a choice has chosen, in the default history folder, and
// what identified it.
struct Chosen {
    History history;
    std::string device;
    std::optional<AdapterIdentity> identity;
};
tu::Result<Chosen> chosenDevice(PortChoice& pc) {
    auto folder = madeHistoryFolder();
    if (!folder) return tu::fail(folder.error());
    NamedDevice d = deviceIdentity(pc);
    auto mine = deviceFolder(*folder, d.name);
    if (!mine) return tu::fail(mine.error());
    return Chosen{History{*mine}, std::move(d.name), std::move(d.identity)};
}

// Once the device's folder holds a version: what identified it, where the folder has
// nothing of the kind yet. A file that cannot be written leaves the version as it is.
void keepIdentityOf(const Chosen& d) {
    if (d.identity) (void)keepIdentity(d.history.folder, *d.identity);
}

}  // namespace

KeepVersion versionKeeper(PortChoice& pc) {
    return [&pc](const std::vector<DeviceProg>& listing) -> tu::Result<std::string> {
        auto d = chosenDevice(pc);
        if (!d) return tu::fail(d.error());
        auto v = keepVersion(d->history, d->device, listing);
        if (!v) return tu::fail(v.error());
        keepIdentityOf(*d);
        return v->path;
    };
}

std::function<tu::Result<std::string>(const std::vector<DeviceProg>&)> safetyCopyKeeper(
    PortChoice& pc) {
    return [&pc](const std::vector<DeviceProg>& listing) -> tu::Result<std::string> {
        auto d = chosenDevice(pc);
        if (!d) return tu::fail(d.error());
        // A copy equal to the device's newest version is that version: an upload
        // cancelled again and again keeps nothing new, and pushes no version out.
        auto v = keepVersion(d->history, d->device, listing);
        if (!v) return tu::fail(v.error());
        keepIdentityOf(*d);
        return v->path;
    };
}

}  // namespace progs
