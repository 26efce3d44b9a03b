

#include "records/history.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <tuple>
#include <utility>

#include "base/sha256.h"
#include "program/program.h"
#include "program/rowfilter.h"
#include "program/xls.h"
#include "records/history_os.h"
#include "records/texts.h"

namespace progs {

namespace {

constexpr std::string_view kExtension = ".xlsx";
// The most names tried in one second for one device before the save gives up.
constexpr int kMaxSameSecond = 1000;
// Before the number of a second copy in the same second: a character that the device's
// part of a name never holds (safeChar), so a device text ending in "_<digits>" reads
// back whole.
constexpr char kCopyMark = '~';
// Before the digest in a device's name (deviceName): never in a name kept as it is.
constexpr char kDigestMark = '+';
constexpr size_t kDigestHex = 16;
// Before the computer and place in the name of a device that its serial number does not
// name alone (nameDevice): never in a name kept as it is.
constexpr char kPlaceMark = '@';
// After a copy's name in the name of its temporary file: "<copy>.tmp-<computer>-<pid>-<n>";
// earlier versions of the tool wrote through "<copy>.tmp<pid>-<n>".
constexpr std::string_view kTempMark = ".tmp";

bool safeChar(char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') ||
           ch == '.' || ch == '_' || ch == '-';
}

bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool hexDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f');
    });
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

// Whether a clock could show `t`: a month of 12, a day its month has, an hour of 24, a
// minute and a second of 60 (a name is the tool's, which never writes a leap second).
bool possible(const LocalTime& t) {
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > kDays[t.month - 1])
        return false;
    const bool leap = (t.year % 4 == 0 && t.year % 100 != 0) || t.year % 400 == 0;
    if (t.month == 2 && t.day == 29 && !leap) return false;
    return t.hour < 24 && t.minute < 60 && t.second < 60;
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
    if (!possible(LocalTime{v[0], v[1], v[2], v[3], v[4], v[5]})) return std::nullopt;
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
    if (device.empty() || !std::all_of(device.begin(), device.end(), [](char ch) {
            return safeChar(ch) || ch == kDigestMark || ch == kPlaceMark;
        })) {
        return std::nullopt;
    }
    return CopyName{{v[0], v[1], v[2], v[3], v[4], v[5]}, std::string(device), n};
}

// A local time as seconds of a day count, to take one from another.
long long secondsOf(const LocalTime& t) {
    using namespace std::chrono;
    const sys_days day{year(t.year) / month(static_cast<unsigned>(t.month)) /
                       static_cast<unsigned>(t.day)};
    return day.time_since_epoch().count() * 86400LL + t.hour * 3600LL + t.minute * 60LL + t.second;
}

// How much later than its file's last write a copy's name may be before the listing
// tells: the computer that names a copy and the file server that stamps its write
// keep clocks of their own.
constexpr long long kNamedAheadSeconds = 3600;

// A copy found in the folder: its name, and when its file was last written by the file
// system's clock, in local time as its name is.
struct Found {
    CopyName name;
    std::string file;
    LocalTime written;

    // Named later than it was written: by a clock ahead, or by hand.
    bool namedAhead() const { return written < name.time; }
    // Its place in the order of writing: its name's time, which a name can make earlier
    // but never later than the file was written. So a copy named in the future (a
    // computer whose clock is ahead, a file named by hand) takes its place when it was
    // written, and among copies of one second a name that holds comes last.
    auto order() const {
        return std::tuple(std::min(name.time, written), !namedAhead(), name.time, name.n,
                          std::string_view(file));
    }
};

void newestFirst(std::vector<Found>& found) {
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.order() > b.order(); });
}

// The copies among a folder's files, `in` before each file's name where it is given. An
// empty file is no copy: it is what a save by an earlier version of the tool left when
// it stopped between claiming the name and writing the copy.
void addCopies(const std::vector<os::FileEntry>& files, const std::string* in,
               std::vector<Found>& found) {
    for (const auto& f : files) {
        if (f.size == 0) continue;
        if (auto c = parseCopyName(f.name)) {
            found.push_back(
                {std::move(*c), in ? os::inFolder(*in, f.name) : f.name, localTimeOf(f.modified)});
        }
    }
}

// The device's copies among a device folder's files, newest first.
std::vector<Found> copiesOf(const std::vector<os::FileEntry>& files, std::string_view device) {
    std::vector<Found> found;
    addCopies(files, nullptr, found);
    std::erase_if(found, [&](const Found& f) { return f.name.device != device; });
    newestFirst(found);
    return found;
}

// A temporary file of a save: the copy it was to become, and who wrote it where the
// name tells (computer: "" for the names of earlier versions of the tool).
struct TempName {
    CopyName copy;
    std::string computer;
    unsigned long pid = 0;
};

std::optional<TempName> parseTempName(std::string_view name) {
    const size_t at = name.rfind(std::string(kExtension) + std::string(kTempMark));
    if (at == std::string_view::npos) return std::nullopt;
    auto copy = parseCopyName(name.substr(0, at + kExtension.size()));
    if (!copy) return std::nullopt;
    std::string_view rest = name.substr(at + kExtension.size() + kTempMark.size());
    TempName t{std::move(*copy), {}, 0};
    // The counter, then the process, from the end; what is before them, after a '-',
    // is the computer.
    const size_t counter = rest.rfind('-');
    if (counter == std::string_view::npos || !allDigits(rest.substr(counter + 1)))
        return std::nullopt;
    rest = rest.substr(0, counter);
    const size_t pid = rest.rfind('-');
    std::string_view digits = pid == std::string_view::npos ? rest : rest.substr(pid + 1);
    if (!allDigits(digits) || digits.size() > 10) return std::nullopt;
    t.pid = std::stoul(std::string(digits));
    if (pid != std::string_view::npos) {
        if (rest[0] != '-') return std::nullopt;
        t.computer = rest.substr(1, pid - 1);
    }
    return t;
}

// This computer's name as a temporary file carries it: safe characters only.
std::string thisComputer() {
    std::string name = os::computerName();
    for (char& ch : name) {
        if (!safeChar(ch) || ch == '-') ch = '_';
    }
    return name;
}

std::string tempName(const std::string& copy) {
    static std::atomic<unsigned> counter{0};
    return copy + std::string(kTempMark) + "-" + thisComputer() + "-" +
           std::to_string(os::processId()) + "-" + std::to_string(counter++);
}

// Whether a temporary file, last written at `modified`, was left by a save that will not
// end: by the file system's clock `now` (the new copy's time), where there is one.
bool abandoned(const TempName& t, int64_t modified, std::optional<int64_t> now) {
    if (!t.computer.empty() && t.computer == thisComputer() && !os::processRuns(t.pid)) return true;
    return now && *now - modified > kStaleSeconds;
}

// After the save of `kept`: removes the device's oldest copies beyond `keep`, and the
// device's temporary files and empty copies that saves which stopped half-way left.
// Nothing else: not another device's files, nor any file the tool did not name so.
void prune(const os::Folder& folder, size_t keep, std::string_view device,
           const std::string& kept) {
    auto files = folder.files();
    if (!files) return;
    std::optional<int64_t> now;
    for (const auto& f : *files) {
        if (f.name == kept) now = f.modified;
    }
    for (const auto& f : *files) {
        if (auto t = parseTempName(f.name); t && t->copy.device == device) {
            if (abandoned(*t, f.modified, now)) (void)folder.remove(f.name);
        } else if (auto c = parseCopyName(f.name); c && c->device == device && f.size == 0) {
            if (now && *now - f.modified > kStaleSeconds) (void)folder.remove(f.name);
        }
    }
    size_t left = keep > 0 ? keep - 1 : 0;  // room beside the one kept
    for (const auto& f : copiesOf(*files, device)) {
        if (f.file == kept) continue;
        if (left > 0) {
            --left;
            continue;
        }
        (void)folder.remove(f.file);
    }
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

// Whether `name` reads as the folder deviceFolder gives a reserved name: "COM6_",
// "nul_.x".
bool reservedFolderForm(std::string_view name) {
    const std::string_view base = name.substr(0, name.find('.'));
    if (!base.ends_with('_')) return false;
    std::string unmarked(base.substr(0, base.size() - 1));
    unmarked += name.substr(base.size());
    return reservedName(unmarked);
}

// The name of the device text `text` (deviceName).
std::string nameOf(std::string_view text) {
    std::string d;
    for (char ch : text.substr(0, kDeviceChars)) d += safeChar(ch) ? ch : '_';
    if (!d.empty() && d.front() == '.') d.front() = '_';
    if (!d.empty() && d.back() == '.') d.back() = '_';
    if (!d.empty() && d == text && !reservedFolderForm(d)) return d;
    if (d.empty()) d = "port";
    d.resize(std::min(d.size(), kDigestedChars));
    d += kDigestMark;
    d += tu::sha256Hex(text).substr(0, kDigestHex);
    return d;
}

// Whether deviceName gives `name` for some text; a name with its place
// ("A50285BI@pc1-1-1.3", nameDevice) is a serial number's name or nothing, the mark,
// then safe characters that neither begin nor end with a '.'.
bool isDeviceName(std::string_view name) {
    if (const size_t at = name.find(kPlaceMark); at != std::string_view::npos) {
        const std::string_view serial = name.substr(0, at), place = name.substr(at + 1);
        return (serial.empty() || isDeviceName(serial)) && !place.empty() && place.size() <= 66 &&
               place.front() != '.' && place.back() != '.' &&
               std::all_of(place.begin(), place.end(), safeChar);
    }
    const size_t mark = name.find(kDigestMark);
    if (mark == std::string_view::npos) return nameOf(name) == name;
    const std::string_view kept = name.substr(0, mark), digest = name.substr(mark + 1);
    return !kept.empty() && kept.size() <= kDigestedChars && kept.front() != '.' &&
           std::all_of(kept.begin(), kept.end(), safeChar) && digest.size() == kDigestHex &&
           hexDigits(digest);
}

// Saves the workbook as a new copy of the device in the open folder (keepSafetyCopy).
tu::Result<std::string> saveIn(const os::Folder& folder, const History& h, std::string_view device,
                               const CopyWriter& workbook) {
    auto bytes = workbook();
    if (!bytes) return tu::fail(bytes.error());
    const LocalTime t = h.clock();
    const std::string temp = tempName(copyName(t, device, 1));
    if (auto r = folder.writeNew(temp, *bytes); !r) return tu::fail(r.error());
    std::string file;
    for (int n = 1;; ++n) {
        if (n > kMaxSameSecond) {
            (void)folder.remove(temp);
            return tu::fail(text::noFreeName(device, timeText(t), h.folder));
        }
        file = copyName(t, device, n);
        auto moved = folder.moveNew(temp, file);
        if (!moved) {
            (void)folder.remove(temp);
            return tu::fail(moved.error());
        }
        if (*moved) break;
    }
    prune(folder, h.keep, device, file);
    return os::inFolder(h.folder, file);
}

}  // namespace

std::string timeText(const LocalTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

tu::Result<std::string> historyFolder() {
    auto place = historyPlace();
    if (!place) return tu::fail(place.error());
    return std::move(place->folder);
}

tu::Result<std::string> existingHistoryFolder() {
    auto place = historyPlace();
    if (!place) return tu::fail(place.error());
    auto there = os::folderExists(place->folder);
    if (!there) return tu::fail(there.error());
    if (!*there) return tu::fail(text::noHistoryFolder(place->folder, place->namedBy));
    return std::move(place->folder);
}

tu::Result<std::string> madeHistoryFolder() {
    auto place = historyPlace();
    if (!place) return tu::fail(place.error());
    const std::string& folder = place->folder;
    if (place->namedBy == kHistoryVariable) {
        auto there = os::folderExists(folder);
        if (!there) return tu::fail(there.error());
        if (!*there) {
            // The folder it is in: what the name reaches without its last part.
            std::string in = folder;
            while (in.size() > 1 && (in.back() == '/' || in.back() == '\\')) in.pop_back();
            const size_t sep = in.find_last_of("/\\");
            in = sep == std::string::npos ? "." : in.substr(0, sep + 1);
            auto parent = os::folderExists(in);
            if (!parent) return tu::fail(parent.error());
            if (!*parent) return tu::fail(text::historyNotMade(folder, kHistoryVariable));
        }
    }
    if (auto r = os::makeFolders(folder); !r) return tu::fail(r.error());
    return std::move(place->folder);
}

std::string plainDeviceName(std::string_view text) {
    return nameOf(text);
}

tu::Result<std::string> keepSafetyCopy(const History& h, std::string_view device,
                                       const CopyWriter& workbook) {
    if (!isDeviceName(device)) return tu::fail(text::notADeviceName(device));
    auto folder = os::Folder::open(h.folder);
    if (!folder) return tu::fail(folder.error());
    return saveIn(*folder, h, device, workbook);
}

tu::Result<std::string> deviceFolder(const std::string& history, std::string_view device) {
    if (!isDeviceName(device)) return tu::fail(text::notADeviceName(device));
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
    if (!isDeviceName(device)) return tu::fail(text::notADeviceName(device));
    auto folder = os::Folder::open(h.folder);
    if (!folder) return tu::fail(folder.error());
    auto files = folder->files();
    if (!files) return tu::fail(files.error());
    Version v;
    const auto found = copiesOf(*files, device);
    if (!found.empty()) {
        const Found& newest = found.front();
        v.previous = newest.name.time;
        v.path = os::inFolder(h.folder, newest.file);
        v.previousPath = v.path;
        if (holdsListing(v.path, listing)) return v;
    }
    auto kept = saveIn(*folder, h, device, [&] {
        return progsWorkbook(listing, Origin{std::string(device), timeText(h.clock())});
    });
    if (!kept) return tu::fail(kept.error());
    v.path = *kept;
    v.added = true;
    return v;
}

tu::Result<size_t> copyPrograms(const std::string& path) {
    auto rows = readXls(path);
    // Its own line only: what to do with a file the operator chose is not for a
    // listing of the tool's copies.
    if (!rows) return tu::fail(rows.error().text.substr(0, rows.error().text.find('\n')));
    size_t n = 0;
    for (size_t r = 0; r < rows->size(); ++r) {
        if (uploadVerdict((*rows)[r], r + 1).prog) ++n;
    }
    return n;
}

tu::Result<std::vector<HistoryCopy>> historyCopies(const History& h, std::vector<tu::Error>* unread,
                                                   const ProgramCounter& count,
                                                   std::optional<std::string_view> device) {
    auto there = os::folderExists(h.folder);
    if (!there) return tu::fail(there.error());
    if (!*there) return tu::fail(text::noHistoryFolder(h.folder, ""));
    std::vector<Found> found;
    auto top = os::files(h.folder);
    if (!top) return tu::fail(top.error());
    addCopies(*top, nullptr, found);
    auto folders = os::folderNames(h.folder);
    if (!folders) return tu::fail(folders.error());
    for (const auto& sub : *folders) {
        auto inner = os::files(os::inFolder(h.folder, sub));
        if (!inner && !unread) return tu::fail(inner.error());
        if (!inner) {
            unread->push_back(inner.error());
            continue;
        }
        addCopies(*inner, &sub, found);
    }
    if (device) std::erase_if(found, [&](const Found& f) { return f.name.device != *device; });
    newestFirst(found);
    std::vector<HistoryCopy> copies;
    for (const auto& f : found) {
        HistoryCopy c{f.name.time, f.name.device, os::inFolder(h.folder, f.file), 0};
        if (secondsOf(f.name.time) - secondsOf(f.written) > kNamedAheadSeconds)
            c.writtenBeforeItsName = f.written;
        c.programs = count(c.path);
        copies.push_back(std::move(c));
    }
    return copies;
}

}  // namespace progs
