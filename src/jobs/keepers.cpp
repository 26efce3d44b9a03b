// The keepers a job hands its programs to: the device's history, for the port a
// choice has chosen.
#include "jobs/keepers.h"

#include <utility>

#include "program/xls.h"

namespace progs {

namespace {

// The history of the device a choice has chosen, in the default history folder.
tu::Result<std::pair<History, std::string>> chosenDevice(PortChoice& pc) {
    auto folder = madeHistoryFolder();
    if (!folder) return tu::fail(folder.error());
    std::string device = deviceName(pc);
    auto mine = deviceFolder(*folder, device);
    if (!mine) return tu::fail(mine.error());
    return std::pair{History{*mine}, std::move(device)};
}

}  // namespace

KeepVersion versionKeeper(PortChoice& pc) {
    return [&pc](const std::vector<DeviceProg>& listing) -> tu::Result<std::string> {
        auto d = chosenDevice(pc);
        if (!d) return tu::fail(d.error());
        auto v = keepVersion(d->first, d->second, listing);
        if (!v) return tu::fail(v.error());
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
        auto v = keepVersion(d->first, d->second, listing);
        if (!v) return tu::fail(v.error());
        return v->path;
    };
}

}  // namespace progs
