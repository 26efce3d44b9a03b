// What names a device in the history: its USB adapter's serial number where that names
// one device alone, else the serial number with the adapter's place (its USB socket)
// and the computer's name; and the identity file in a device's folder that keeps what
// identified it, so that another adapter that would name the same folder is told apart.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "records/journal.h"
#include "serial/port.h"

namespace progs {

// What identified the device of a folder: its adapter's serial number (as the adapter
// gives it), vendor and product ID, place (serial::PortEntry::place, else the port's
// own name) and the computer it was on.
struct AdapterIdentity {
    std::string serial, vid, pid, place, computer;
    bool operator==(const AdapterIdentity&) const = default;
};

// The name of a device as the history knows it, what identified it, and, where another
// adapter already uses the folder its serial number names, what the tool tells the user
// before it reads or stores ("Another adapter already uses the serial ...").
struct NamedDevice {
    std::string name;
    std::optional<AdapterIdentity> identity{};  // none for a port that is not a USB adapter's
    std::string notice{};
};

// Whether a serial number names a device alone: not empty, no space or control
// character at either end nor any control character within (sysfs, Windows and the
// adapters' own tools do not agree on those), and not one of the serial numbers that
// cloned chips share.
bool serialNamesAlone(std::string_view serial);

// The device behind `port` in `ports`, on the computer `computer`. A USB adapter whose
// serial number names it alone (serialNamesAlone) and that no other adapter of `ports`
// shares (the same but for spaces and control characters) is named as deviceName has
// always named it ("A50285BI"); any other USB adapter by its serial number, '@', the
// computer and its place ("A50285BI@pc1-1-1.3", "@pc1-1-1.4" without a serial number).
// Where `history` (the history folder, "" for none) has a folder of that serial number
// whose identity file names another adapter (another serial number or USB ID, or, while
// two adapters share the serial number here, another place or computer), this one is
// named by its place, and `notice` says so. An FTDI adapter whose serial number's folder
// is not there, but the one Windows named it by before (its serial number and the port's
// letter A: A50285BIA), is named so, on either system. A port that is not a listed USB
// adapter is named by its own name, as before.
NamedDevice nameDevice(std::string_view port, std::span<const serial::PortEntry> ports,
                       std::string_view computer, const std::string& history);

// The name of the device behind `port` (nameDevice) on this computer, in the default
// history folder where there is one: its folder in the history, its part of a copy's
// name, and what the journal, `find --all` and `ports` call it.
std::string deviceName(std::string_view port, std::span<const serial::PortEntry> ports);

// The identity file of the device folder `folder`: none where it has none yet, or where
// it cannot be read as one.
std::optional<AdapterIdentity> readIdentity(const std::string& folder);
// Writes the identity file into the device folder `folder` unless it has one, whole or
// not at all (a temporary file flushed, then renamed without replacing), so that the
// first adapter to keep a version there is the one the folder names.
tu::Result<void> keepIdentity(const std::string& folder, const AdapterIdentity& id);
inline constexpr std::string_view kIdentityName = "identity.txt";

// Whether a journal line shows that a device answered on its port: a transfer that
// failed before any device answered (a port that does not open, nothing answering)
// makes no device of its port.
bool deviceAnswered(const JournalEntry& e);

}  // namespace progs
