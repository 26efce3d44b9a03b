#include "records/deviceid.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "records/history.h"
#include "records/history_os.h"
#include "records/texts.h"
#include "xlsx/fs.h"

namespace progs {

namespace {

// Serial numbers that many adapters carry, so that one of them names no device alone:
// - "A50285BI": counterfeit FT232R chips, which all report it (FTDI's own warnings on
//   counterfeit FT232R chips, and the reports of Arduino Nano clones since 2014);
// - "0001": the serial number that Silicon Labs' CP210x chips leave the factory with
//   until the maker of the adapter sets one (Silicon Labs AN721, CP21xx customization).
constexpr std::array<std::string_view, 2> kSharedSerials = {"A50285BI", "0001"};

bool spaceOrControl(unsigned char ch) {
    return ch <= 0x20 || ch == 0x7f;
}

// The serial number without its spaces and control characters: two adapters whose
// serial numbers read alike so are taken for one serial number.
std::string core(std::string_view serial) {
    std::string c;
    for (char ch : serial) {
        if (!spaceOrControl(static_cast<unsigned char>(ch))) c += ch;
    }
    return c;
}

bool safeChar(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           ch == '.' || ch == '_' || ch == '-';
}

// A computer's name or a place as a device's name holds it: safe characters only, a '-'
// and a '.' (which the name's parts stand between) as '_', at most 32 of them.
std::string namePart(std::string_view text, bool keepDots) {
    std::string s;
    for (char ch : text.substr(0, 32)) {
        s += safeChar(ch) && ch != '-' && (keepDots || ch != '.') ? ch : '_';
    }
    return s;
}

// "1-1.3" as a name holds it: the place's own '-' and '.' stay, since it comes last.
std::string placePart(std::string_view place) {
    std::string s;
    for (char ch : place.substr(0, 32)) s += safeChar(ch) ? ch : '_';
    if (!s.empty() && s.back() == '.') s.back() = '_';
    return s;
}

std::string_view baseName(std::string_view port) {
    const size_t sep = port.find_last_of("/\\");
    return sep == std::string_view::npos ? port : port.substr(sep + 1);
}

// "A50285BI@pc1-1-1.3"
std::string placedName(const AdapterIdentity& id) {
    std::string name = id.serial.empty() ? std::string() : plainDeviceName(id.serial);
    name += '@';
    std::string computer = namePart(id.computer, false);
    if (computer.empty()) computer = "computer";
    name += computer + '-' + placePart(id.place);
    return name;
}

// The serial number as a notice shows it: quoted where it has spaces or control
// characters at all.
std::string shownSerial(std::string_view serial) {
    if (!serial.empty() && std::none_of(serial.begin(), serial.end(), [](char ch) {
            return spaceOrControl(static_cast<unsigned char>(ch));
        }))
        return std::string(serial);
    return tu::quote(serial);
}

// The identity file's values: every byte outside '!'..'~', and '%', as %HH.
std::string encoded(std::string_view v) {
    std::string s;
    for (char c : v) {
        const auto ch = static_cast<unsigned char>(c);
        if (ch > 0x20 && ch < 0x7f && ch != '%') {
            s += c;
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", ch);
            s += buf;
        }
    }
    return s;
}

std::optional<std::string> decoded(std::string_view v) {
    std::string s;
    auto hex = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] != '%') {
            s += v[i];
            continue;
        }
        if (i + 2 >= v.size()) return std::nullopt;
        const int hi = hex(v[i + 1]), lo = hex(v[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        s += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return s;
}

// The identity file's lines, in this order.
constexpr std::array<std::pair<std::string_view, std::string AdapterIdentity::*>, 5> kFields = {{
    {"serial", &AdapterIdentity::serial},
    {"vid", &AdapterIdentity::vid},
    {"pid", &AdapterIdentity::pid},
    {"place", &AdapterIdentity::place},
    {"computer", &AdapterIdentity::computer},
}};

std::string identityText(const AdapterIdentity& id) {
    std::string t;
    for (const auto& [key, field] : kFields)
        t += std::string(key) + "=" + encoded(id.*field) + "\n";
    return t;
}

// The largest identity file read: a few short lines.
constexpr uint64_t kIdentityMax = 4096;

}  // namespace

bool serialNamesAlone(std::string_view serial) {
    if (core(serial).empty()) return false;
    if (spaceOrControl(static_cast<unsigned char>(serial.front())) ||
        spaceOrControl(static_cast<unsigned char>(serial.back())))
        return false;
    for (char ch : serial) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7f) return false;
    }
    return std::find(kSharedSerials.begin(), kSharedSerials.end(), serial) == kSharedSerials.end();
}

NamedDevice nameDevice(std::string_view port, std::span<const serial::PortEntry> ports,
                       std::string_view computer, const std::string& history) {
    const auto at = std::find_if(ports.begin(), ports.end(), [&](const serial::PortEntry& p) {
        return p.name == port && p.usb;
    });
    if (at == ports.end()) {
        // Not a USB adapter's port: its serial number where the listing has one, else
        // the port's own name.
        for (const auto& p : ports) {
            if (p.name == port && !p.serialNumber.empty()) return {plainDeviceName(p.serialNumber)};
        }
        return {plainDeviceName(baseName(port))};
    }
    const serial::PortEntry& e = *at;
    AdapterIdentity id{e.serialNumber, e.vid, e.pid,
                       e.place.empty() ? std::string(baseName(port)) : e.place,
                       std::string(computer)};
    const std::string placed = placedName(id);
    if (!serialNamesAlone(e.serialNumber)) return {placed, id};
    const std::string mine = core(e.serialNumber);
    const bool shared = std::any_of(ports.begin(), ports.end(), [&](const serial::PortEntry& p) {
        return &p != &e && p.usb && core(p.serialNumber) == mine;
    });
    std::string plain = plainDeviceName(e.serialNumber);
    // Before Windows read the serial number without its port's letter, an FTDI adapter's
    // device was kept as A50285BIA: its folder goes on serving it, here and on Linux.
    if (!history.empty() && e.vid == "0403") {
        const std::string windows = plainDeviceName(e.serialNumber + "A");
        auto folders = os::folderNames(history);
        auto has = [&](const std::string& name) {
            auto f = deviceFolder(history, name);
            return folders && f &&
                   std::any_of(folders->begin(), folders->end(), [&](const std::string& n) {
                       return os::inFolder(history, n) == *f;
                   });
        };
        if (!has(plain) && has(windows)) plain = windows;
    }
    std::optional<AdapterIdentity> have;
    if (!history.empty()) {
        if (auto folder = deviceFolder(history, plain)) have = readIdentity(*folder);
    }
    if (!have) return {shared ? placed : plain, id};
    // Linux writes the IDs in small letters, Windows in capitals.
    auto sameId = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    };
    bool other =
        have->serial != id.serial || !sameId(have->vid, id.vid) || !sameId(have->pid, id.pid);
    // While two adapters here share the serial number, the folder is the one's it names.
    if (shared) other = other || have->place != id.place || have->computer != id.computer;
    if (!other) return {plain, id};
    return {placed, id,
            text::otherAdapter(shownSerial(have->serial), have->computer, have->place, placed)};
}

std::optional<AdapterIdentity> readIdentity(const std::string& folder) {
    auto files = os::files(folder);
    if (!files) return std::nullopt;
    const auto file = std::find_if(files->begin(), files->end(),
                                   [](const os::FileEntry& f) { return f.name == kIdentityName; });
    if (file == files->end() || file->size > kIdentityMax) return std::nullopt;
    // Read as every file of the history is: without waiting to open, a regular file only.
    const auto text = xlsx::readFile(os::inFolder(folder, kIdentityName));
    if (!text || text->size() > kIdentityMax) return std::nullopt;
    AdapterIdentity id;
    size_t at = 0;
    for (const auto& [key, field] : kFields) {
        const size_t end = text->find('\n', at);
        if (end == std::string::npos) return std::nullopt;
        const std::string_view line = std::string_view(*text).substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=')
            return std::nullopt;
        auto value = decoded(line.substr(key.size() + 1));
        if (!value) return std::nullopt;
        id.*field = std::move(*value);
    }
    return id;
}

tu::Result<void> keepIdentity(const std::string& folder, const AdapterIdentity& id) {
    auto f = os::Folder::open(folder);
    if (!f) return tu::fail(f.error());
    auto files = f->files();
    if (!files) return tu::fail(files.error());
    if (std::any_of(files->begin(), files->end(),
                    [](const os::FileEntry& e) { return e.name == kIdentityName; }))
        return {};
    const std::string temp = std::string(kIdentityName) + ".tmp-" +
                             namePart(os::computerName(), false) + "-" +
                             std::to_string(os::processId());
    if (auto w = f->writeNew(temp, identityText(id)); !w) return tu::fail(w.error());
    auto moved = f->moveNew(temp, kIdentityName);
    // Another adapter's file that came first stays: this one's temporary file goes.
    if (!moved || !*moved) (void)f->remove(temp);
    if (!moved) return tu::fail(moved.error());
    return {};
}

std::string deviceName(std::string_view port, std::span<const serial::PortEntry> ports) {
    const auto history = historyFolder();
    return nameDevice(port, ports, os::computerName(), history ? *history : std::string()).name;
}

bool deviceAnswered(const JournalEntry& e) {
    if (e.device.empty()) return false;
    if (e.outcome != "failed" && e.outcome != "stopped") return true;
    // A failed or stopped transfer that still read or stored something.
    auto some = [](const std::string& count) { return !count.empty() && count != "0"; };
    return !e.copy.empty() || !e.program.empty() || some(e.changed) || some(e.added) ||
           some(e.unchanged) || some(e.stored);
}

}  // namespace progs
