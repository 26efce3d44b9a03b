// The history folder: the versions of each device's programs, in one folder per device
// (copyDevice), each an ordinary program workbook named after the local time it was
// taken and the device it came from (A50285BI/2026-12-15_143002_A50285BI.xlsx). A
// version is kept by every safety copy and by every backup that found the device's
// programs changed. Restoring a version is uploading it. Copies that earlier versions
// of the tool saved in the history folder itself stay there and are listed with the
// rest.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "progs/progs.h"
#include "serial/port.h"

namespace progs {

// A local date and time to the second, as a copy's name carries it.
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    auto operator<=>(const LocalTime&) const = default;
};

// The computer's clock in local time.
LocalTime localNow();

// "2026-12-15 14:30:02"
std::string timeText(const LocalTime& t);

// The default history folder: $TALVEN_UNIT_HISTORY where it is set (a shared network
// folder, say), else $XDG_STATE_HOME/talven-unit/history where that variable
// holds an absolute path, else ~/.local/state/talven-unit/history; on Windows
// %LOCALAPPDATA%\talven-unit\history. An error when the system names no such place.
tu::Result<std::string> historyFolder();

// The default history folder, made with its parents where they are missing.
tu::Result<std::string> madeHistoryFolder();

// Where the copies go and how many are kept: a device's folder (deviceFolder) for the
// saves, the history folder for historyCopies.
struct History {
    std::string folder;
    std::function<LocalTime()> clock = localNow;
    size_t keep = 200;
};

// The device's part of a copy's name: the USB serial number of the port named `port`
// in `ports` where it has one, else the port's own name ("/dev/ttyUSB0" gives
// "ttyUSB0", "\\.\COM10" gives "COM10"). Every character outside A-Z, a-z, 0-9, '.',
// '_' and '-' becomes '_'; at most kDeviceChars characters.
inline constexpr size_t kDeviceChars = 32;
std::string copyDevice(std::string_view port, std::span<const serial::PortEntry> ports);
// The same for the port a choice has chosen, listing the ports through its lister (a
// failed listing leaves the port's name).
std::string copyDevice(const PortChoice& pc);

// The folder of one device's versions in the history folder `history`: named as the
// device, with a '_' after a name Windows keeps for its devices (COM6_, CON_, nul_.x).
std::string deviceFolder(const std::string& history, std::string_view device);

// Writes the workbook of a copy at the path it is given (writeXls of the listing).
using CopyWriter = std::function<tu::Result<void>(const std::string& path)>;

// Saves a new copy in the folder, creating the folder and its parents first: its name
// is the clock's time and `device` (copyDevice), with "~2", "~3"... before ".xlsx" where
// that name is taken, so no copy is ever replaced. The name is claimed with a new
// empty file that `write` then replaces; a failed write removes it again. Once the new
// copy is written, the oldest copies beyond `keep` are removed (files named as copies
// only; the new one never). A removal that fails leaves that copy; the save has still
// succeeded. Returns the new copy's path.
tu::Result<std::string> keepSafetyCopy(const History& h, std::string_view device,
                                       const CopyWriter& write);

// What an upload with safeguards keeps its safety copy with (Safeguards::keepCopy):
// the listing as a program workbook (writeProgs) in the default history folder, named
// after the port `pc` has chosen by the time it is called.
std::function<tu::Result<std::string>(const std::vector<DeviceProg>&)> safetyCopyKeeper(
    PortChoice& pc);

// What a backup left in a device's history.
struct Version {
    std::string path;    // the device's newest version: the new one, or the equal one
    bool added = false;  // the programs differed from the newest version, or there was none
    // The time of the version that was the newest before, where there was one.
    std::optional<LocalTime> previous{};
    std::string previousPath{};  // and its path
};

// Keeps the device's listing as a new version in `h.folder` (the device's folder,
// keepSafetyCopy) unless the newest version there holds the same programs: a backup
// equal to it adds nothing. A newest version that cannot be read counts as different.
tu::Result<Version> keepVersion(const History& h, std::string_view device,
                                const std::vector<DeviceProg>& listing);

// What a backup keeps its programs with (getProgs' KeepVersion): keepVersion in the
// device's folder of the default history folder, named after the port `pc` has chosen
// by the time it is called.
KeepVersion versionKeeper(PortChoice& pc);

// A copy in the folder, as its name and content tell.
struct HistoryCopy {
    LocalTime time;
    std::string device;
    std::string path;
    // The rows an upload of the copy would store (uploadVerdict), or why the copy
    // could not be read.
    tu::Result<size_t> programs;
};

// The copies in the history folder `h.folder` and in its devices' folders, newest
// first. A folder that does not exist has none.
tu::Result<std::vector<HistoryCopy>> historyCopies(const History& h);

}  // namespace progs
