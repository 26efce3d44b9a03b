// The history folder: the versions of each device's programs, in one folder per device
// (deviceName), each an ordinary program workbook named after the local time it was
// taken and the device it came from (A50285BI/2026-12-15_143002_A50285BI.xlsx). A
// version is kept by every safety copy and by every backup that found the device's
// programs changed. Restoring a version is uploading it. Copies that earlier versions
// of the tool saved in the history folder itself stay there and are listed with the
// rest.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "program/program.h"
#include "serial/port.h"

namespace progs {

// A local date and time to the second, as a copy's name carries it.
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    auto operator<=>(const LocalTime&) const = default;
};

// The computer's clock in local time.
LocalTime localNow();
// A moment, in seconds since the epoch (UTC), in the computer's local time.
LocalTime localTimeOf(long long utcSeconds);

// "2026-12-15 14:30:02"
std::string timeText(const LocalTime& t);

// The default history folder: $TALVEN_UNIT_HISTORY where it is set (a shared network
// folder, say), else $XDG_STATE_HOME/talven-unit/history where that variable
// holds an absolute path, else ~/.local/state/talven-unit/history; on Windows
// %LOCALAPPDATA%\talven-unit\history. An error when the system names no such place.
// `namedBy` is what named it: the variable ("TALVEN_UNIT_HISTORY", "XDG_STATE_HOME",
// "HOME", "LOCALAPPDATA"), or on Windows the shell's name of the local application
// data folder.
struct HistoryPlace {
    std::string folder;
    std::string namedBy;
};
tu::Result<HistoryPlace> historyPlace();
inline constexpr std::string_view kHistoryVariable = "TALVEN_UNIT_HISTORY";

// historyPlace's folder.
tu::Result<std::string> historyFolder();

// The folder of the program's own state for this user, where the default history
// folder is too (whatever TALVEN_UNIT_HISTORY says): $XDG_STATE_HOME/talven-unit where
// that variable holds an absolute path, else ~/.local/state/talven-unit; on Windows
// %LOCALAPPDATA%\talven-unit. An error when the system names no such place.
tu::Result<std::string> stateFolder();

// The default history folder as its readers take it: an error that names it and what
// named it where it does not exist, since a history that is not there (a name mistyped,
// a share not mounted, a drive not mapped) is not an empty one.
tu::Result<std::string> existingHistoryFolder();

// The default history folder for a write, made where it is missing: with its parents
// where it is the default one; where TALVEN_UNIT_HISTORY names it, only inside a folder
// that exists, so that a mistyped name, an unmapped drive or a share not mounted is an
// error rather than a new, empty history beside the real one.
tu::Result<std::string> madeHistoryFolder();

// Where the copies go and how many are kept: a device's folder (deviceFolder) for the
// saves, the history folder for historyCopies.
struct History {
    std::string folder;
    std::function<LocalTime()> clock = localNow;
    size_t keep = 200;
};

// The name of a text of its own, as a device's name (deviceName, records/deviceid.h)
// is made from it: a USB serial number that names a device alone, else the port's own
// name ("/dev/ttyUSB0" gives "ttyUSB0", "\\.\COM10" gives "COM10"). A text of at
// most kDeviceChars characters from A-Z, a-z, 0-9, '.', '_' and '-', that neither
// begins nor ends with '.', is the name as it is. Any other text is cleaned and then
// carries a digest of itself, so that no two texts give one name: each character
// outside that set and a '.' at either end become '_', the first kDigestedChars
// characters are kept ("port" for an empty text), and '+' and the first 16 hex digits
// of the text's SHA-256 follow ("A5 0285" gives "A5_0285+" and 16 hex digits, ".."
// gives "__+" and 16 others). So does a text that reads as the folder of a name Windows
// keeps for its devices ("COM6_", "nul_.x": deviceFolder). A name is never "." or "..",
// holds no separator and no character a file system refuses.
inline constexpr size_t kDeviceChars = 32;
inline constexpr size_t kDigestedChars = 24;
std::string plainDeviceName(std::string_view text);

// The folder of one device's versions in the history folder `history`: named as the
// device, with a '_' after a name Windows keeps for its devices (COM6_, CON_, nul_.x).
// Refuses a `device` that deviceName does not give, so that the folder is always one of
// the history's own, inside it.
tu::Result<std::string> deviceFolder(const std::string& history, std::string_view device);

// The workbook of a copy as the bytes of its file (progsWorkbook of the listing).
using CopyWriter = std::function<tu::Result<std::string>()>;

// Saves a new copy in the device's folder `h.folder`, creating it and its parents
// first: its name is the clock's time and `device` (deviceName), with "~2", "~3"...
// before ".xlsx" where that name is taken, so no copy is ever replaced. The copy is
// whole or absent: it is written under a temporary name of its own
// ("<name>.tmp-<computer>-<process>-<n>"), flushed to disk, and only then renamed to
// its name; a failed write removes it again. The folder must not be a link, nor is
// anything in it written through one. Once the new copy is there, the folder's oldest
// copies of the device beyond `keep` are removed, with the temporary files a save
// that stopped half-way left (kStaleSeconds), never another device's files nor any
// file the tool did not name so. A removal that fails leaves the file; the save has
// still succeeded. Returns the new copy's path.
tu::Result<std::string> keepSafetyCopy(const History& h, std::string_view device,
                                       const CopyWriter& workbook);

// A temporary file left in a device's folder is taken as abandoned, and removed by the
// next save there, when the process that wrote it no longer runs on this computer, or,
// where it was written on another computer (a shared history folder) or by an earlier
// version of the tool, which named no computer, when it was last written this long
// before the new copy, by the file system's own clock: a save takes seconds.
inline constexpr int64_t kStaleSeconds = 3600;

// What a backup left in a device's history.
struct Version {
    std::string path;    // the device's newest version: the new one, or the equal one
    bool added = false;  // the programs differed from the newest version, or there was none
    // The time of the version that was the newest before, where there was one.
    std::optional<LocalTime> previous{};
    std::string previousPath{};  // and its path
};

// Keeps the device's listing as a new version in `h.folder` (the device's folder,
// keepSafetyCopy) unless the device's newest version there holds the same programs: a
// backup equal to it adds nothing. A newest version that cannot be read counts as
// different.
tu::Result<Version> keepVersion(const History& h, std::string_view device,
                                const std::vector<DeviceProg>& listing);

// A copy in the folder, as its name and content tell.
struct HistoryCopy {
    LocalTime time;
    std::string device;
    std::string path;
    // The rows an upload of the copy would store (uploadVerdict), or why the copy
    // could not be read.
    tu::Result<size_t> programs;
    // When its file was last written, where its name says a time more than an hour
    // later: a clock ahead or a name given by hand. The copy takes its place by this time
    // instead.
    std::optional<LocalTime> writtenBeforeItsName{};
};

// The programs of the copy at `path`: the rows an upload of it would store
// (uploadVerdict), or why it cannot be read (the first line of the reader's error).
tu::Result<size_t> copyPrograms(const std::string& path);
using ProgramCounter = std::function<tu::Result<size_t>(const std::string& path)>;

// The copies in the history folder `h.folder` and in its devices' folders, newest
// first in the order they were written: files named as copies, with a time a clock can
// show, not empty (what a save by an earlier version of the tool left where it stopped
// half-way), neither links nor in a folder that is a link. The order of writing is the
// name's time, but never later than the file system's time of the file's last write:
// a name in the future cannot put a copy before the ones written after it. So too for
// the newest version of keepVersion and the copies keepSafetyCopy removes.
// A history folder that does not exist, or cannot be read, is an error. A device's
// folder that cannot be read goes into `unread` (an error naming it) and the others are
// listed; without `unread` it fails the listing. Each copy's programs are as `count`
// gives them. Where `device` is given, only its copies are read.
tu::Result<std::vector<HistoryCopy>> historyCopies(const History& h,
                                                   std::vector<tu::Error>* unread = nullptr,
                                                   const ProgramCounter& count = copyPrograms,
                                                   std::optional<std::string_view> device = {});

}  // namespace progs
