// The history folder: safety copies of the device's programs, each an ordinary program
// workbook named after the local time it was taken and the device it came from
// (2026-12-15_143002_A50285BI.xlsx). Restoring a copy is uploading it.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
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

// The default history folder: $XDG_STATE_HOME/talven-unit/history where that variable
// holds an absolute path, else ~/.local/state/talven-unit/history; on Windows
// %LOCALAPPDATA%\talven-unit\history. An error when the system names no such place.
tu::Result<std::string> historyFolder();

// The default history folder, made with its parents where they are missing.
tu::Result<std::string> madeHistoryFolder();

// Where the copies go and how many are kept.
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

// A copy in the folder, as its name and content tell.
struct HistoryCopy {
    LocalTime time;
    std::string device;
    std::string path;
    // The rows an upload of the copy would store (uploadVerdict), or why the copy
    // could not be read.
    tu::Result<size_t> programs;
};

// The folder's copies, newest first. A folder that does not exist has none.
tu::Result<std::vector<HistoryCopy>> historyCopies(const History& h);

}  // namespace progs
