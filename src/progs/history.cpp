#include "progs/history.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <tuple>

#include "progs/history_os.h"
#include "progs/xls.h"

namespace progs {

namespace {

constexpr std::string_view kExtension = ".xlsx";
// The most names tried in one second for one device before the save gives up.
constexpr int kMaxSameSecond = 1000;
// Before the number of a second copy in the same second: a character that the device's
// part of a name never holds (safeChar), so a device text ending in "_<digits>" (a
// serial number "A5 0285" gives "A5_0285") reads back whole.
constexpr char kCopyMark = '~';

bool safeChar(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           ch == '.' || ch == '_' || ch == '-';
}

bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// "2026-12-15_143002"
std::string stamp(const LocalTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

std::string copyName(const LocalTime& t, std::string_view device, int n) {
    std::string name = stamp(t);
    name += '_';
    name += device;
    if (n > 1) {
        name += kCopyMark;
        name += std::to_string(n);
    }
    name += kExtension;
    return name;
}

// A copy's name taken apart: its time, device and number within its second (1 for the
// first, which carries none). A name without the mark is the first copy of its second,
// whatever its device's text ends with; so copies that earlier versions numbered with
// "_2" read as copies of a device "<device>_2": a device's own text may end so too, and
// nothing in the name tells the two apart.
struct CopyName {
    LocalTime time;
    std::string device;
    int n = 1;
};

std::optional<CopyName> parseCopyName(std::string_view name) {
    if (!name.ends_with(kExtension)) return std::nullopt;
    name.remove_suffix(kExtension.size());
    // YYYY-MM-DD_HHMMSS_ and at least one character of the device.
    constexpr size_t kStamp = 17;
    if (name.size() < kStamp + 2 || name[kStamp] != '_') return std::nullopt;
    const std::string_view s = name.substr(0, kStamp);
    if (s[4] != '-' || s[7] != '-' || s[10] != '_') return std::nullopt;
    const std::string_view parts[] = {s.substr(0, 4),  s.substr(5, 2),  s.substr(8, 2),
                                      s.substr(11, 2), s.substr(13, 2), s.substr(15, 2)};
    int v[6];
    for (size_t i = 0; i < 6; ++i) {
        if (!allDigits(parts[i])) return std::nullopt;
        v[i] = std::stoi(std::string(parts[i]));
    }
    std::string_view device = name.substr(kStamp + 1);
    int n = 1;
    if (size_t mark = device.rfind(kCopyMark); mark != std::string_view::npos) {
        // Only the numbers a save gives: 2 to kMaxSameSecond, no leading zero.
        std::string_view number = device.substr(mark + 1);
        if (!allDigits(number) || number[0] == '0' || number.size() > 4) return std::nullopt;
        n = std::stoi(std::string(number));
        if (n < 2 || n > kMaxSameSecond) return std::nullopt;
        device = device.substr(0, mark);
    }
    if (device.empty() || !std::all_of(device.begin(), device.end(), safeChar)) {
        return std::nullopt;
    }
    return CopyName{{v[0], v[1], v[2], v[3], v[4], v[5]}, std::string(device), n};
}

// A copy found in the folder.
struct Found {
    CopyName name;
    std::string file;
};

// The folder's copies, newest first: by time, then by number within the second. With
// `devices`, also those in its folders, each file named by its path below `folder`.
tu::Result<std::vector<Found>> foundCopies(const std::string& folder, bool devices = false) {
    auto names = os::fileNames(folder);
    if (!names) return tu::fail(names.error());
    std::vector<Found> found;
    for (const auto& file : *names) {
        if (auto c = parseCopyName(file)) found.push_back({std::move(*c), file});
    }
    if (devices) {
        auto folders = os::folderNames(folder);
        if (!folders) return tu::fail(folders.error());
        for (const auto& sub : *folders) {
            auto inner = os::fileNames(os::inFolder(folder, sub));
            if (!inner) return tu::fail(inner.error());
            for (const auto& file : *inner) {
                if (auto c = parseCopyName(file))
                    found.push_back({std::move(*c), os::inFolder(sub, file)});
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.name.time, a.name.n, a.file) > std::tie(b.name.time, b.name.n, b.file);
    });
    return found;
}

// Whether the workbook at `path` holds exactly the listing's programs, row for row as
// a backup writes them (writeProgs).
bool holdsListing(const std::string& path, const std::vector<DeviceProg>& listing) {
    auto rows = readXls(path);
    if (!rows || rows->size() != listing.size() + 1) return false;
    for (size_t i = 0; i < listing.size(); ++i) {
        const auto want = rowCells(workbookForm(listing[i]));
        const auto& have = (*rows)[i + 1];
        for (size_t c = 0; c < want.size(); ++c) {
            if ((c < have.size() ? std::string_view(have[c]) : std::string_view()) != want[c])
                return false;
        }
        for (size_t c = want.size(); c < have.size(); ++c) {
            if (!std::string_view(have[c]).empty()) return false;
        }
    }
    return true;
}

// Removes the oldest copies beyond `keep`, never `kept`.
void prune(const History& h, const std::string& kept) {
    auto found = foundCopies(h.folder);
    if (!found) return;
    size_t left = h.keep > 0 ? h.keep - 1 : 0;  // room beside the one kept
    for (const auto& f : *found) {
        if (f.file == kept) continue;
        if (left > 0) {
            --left;
            continue;
        }
        (void)os::removeFile(os::inFolder(h.folder, f.file));
    }
}

}  // namespace

std::string timeText(const LocalTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

tu::Result<std::string> madeHistoryFolder() {
    auto folder = historyFolder();
    if (!folder) return folder;
    if (auto r = os::makeFolders(*folder); !r) return tu::fail(r.error());
    return folder;
}

std::string copyDevice(std::string_view port, std::span<const serial::PortEntry> ports) {
    std::string_view text = port;
    for (const auto& p : ports) {
        if (p.name == port && !p.serialNumber.empty()) {
            text = p.serialNumber;
            break;
        }
    }
    if (text == port) {
        size_t sep = text.find_last_of("/\\");
        if (sep != std::string_view::npos) text.remove_prefix(sep + 1);
    }
    std::string d;
    for (char ch : text.substr(0, kDeviceChars)) d += safeChar(ch) ? ch : '_';
    return d.empty() ? std::string("port") : d;
}

std::string copyDevice(const PortChoice& pc) {
    std::vector<serial::PortEntry> ports;
    if (pc.lister) {
        if (auto listed = pc.lister()) ports = std::move(*listed);
    }
    return copyDevice(pc.chosen, ports);
}

tu::Result<std::string> keepSafetyCopy(const History& h, std::string_view device,
                                       const CopyWriter& write) {
    if (auto r = os::makeFolders(h.folder); !r) return tu::fail(r.error());
    const LocalTime t = h.clock();
    std::string file, path;
    for (int n = 1;; ++n) {
        if (n > kMaxSameSecond) {
            return tu::fail("no free name for a copy of " + std::string(device) + " at " +
                            timeText(t) + " in " + h.folder);
        }
        file = copyName(t, device, n);
        path = os::inFolder(h.folder, file);
        auto claimed = os::claimFile(path);
        if (!claimed) return tu::fail(claimed.error());
        if (*claimed) break;
    }
    if (auto r = write(path); !r) {
        (void)os::removeFile(path);
        return tu::fail(r.error());
    }
    prune(h, file);
    return path;
}

namespace {

// Whether Windows takes the name for a device rather than a file or folder: CON, PRN,
// AUX, NUL, COM0-9 and LPT0-9 in any case, alone or before a '.'.
bool reservedName(std::string_view name) {
    name = name.substr(0, name.find('.'));
    std::string upper;
    for (char ch : name) upper += (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '0' && upper[3] <= '9';
}

}  // namespace

std::string deviceFolder(const std::string& history, std::string_view device) {
    // A port's own name (COM6) cannot name a folder on Windows, nor on a share that
    // Windows reaches: its folder gets a '_' after it, before any '.' (COM6_, nul_.x),
    // since Windows reads what comes before a '.' alone. The same on every system,
    // so that a shared history has one folder per device.
    std::string name(device);
    if (reservedName(name)) name.insert(std::min(name.find('.'), name.size()), 1, '_');
    return os::inFolder(history, name);
}

tu::Result<Version> keepVersion(const History& h, std::string_view device,
                                const std::vector<DeviceProg>& listing) {
    Version v;
    auto found = foundCopies(h.folder);
    if (!found) return tu::fail(found.error());
    if (!found->empty()) {
        const Found& newest = found->front();
        v.previous = newest.name.time;
        v.path = os::inFolder(h.folder, newest.file);
        if (holdsListing(v.path, listing)) return v;
    }
    auto kept = keepSafetyCopy(h, device, [&](const std::string& path) {
        return writeProgs(path, listing, Origin{std::string(device), timeText(h.clock())});
    });
    if (!kept) return tu::fail(kept.error());
    v.path = *kept;
    v.added = true;
    return v;
}

KeepVersion versionKeeper(PortChoice& pc) {
    return [&pc](const std::vector<DeviceProg>& listing) -> tu::Result<std::string> {
        auto folder = historyFolder();
        if (!folder) return tu::fail(folder.error());
        const std::string device = copyDevice(pc);
        auto v = keepVersion(History{deviceFolder(*folder, device)}, device, listing);
        if (!v) return tu::fail(v.error());
        return v->path;
    };
}

tu::Result<std::vector<HistoryCopy>> historyCopies(const History& h) {
    auto found = foundCopies(h.folder, true);
    if (!found) return tu::fail(found.error());
    std::vector<HistoryCopy> copies;
    for (const auto& f : *found) {
        HistoryCopy c{f.name.time, f.name.device, os::inFolder(h.folder, f.file), 0};
        if (auto rows = readXls(c.path)) {
            size_t n = 0;
            for (size_t r = 0; r < rows->size(); ++r) {
                if (uploadVerdict((*rows)[r], r + 1).prog) ++n;
            }
            c.programs = n;
        } else {
            // Its own line only: what to do with a file the operator chose is not for a
            // listing of the tool's copies.
            c.programs = tu::fail(rows.error().text.substr(0, rows.error().text.find('\n')));
        }
        copies.push_back(std::move(c));
    }
    return copies;
}

std::function<tu::Result<std::string>(const std::vector<DeviceProg>&)> safetyCopyKeeper(
    PortChoice& pc) {
    return [&pc](const std::vector<DeviceProg>& listing) -> tu::Result<std::string> {
        auto folder = historyFolder();
        if (!folder) return tu::fail(folder.error());
        const std::string device = copyDevice(pc);
        return keepSafetyCopy(
            History{deviceFolder(*folder, device)}, device, [&](const std::string& path) {
                return writeProgs(path, listing, Origin{device, timeText(localNow())});
            });
    };
}

}  // namespace progs
