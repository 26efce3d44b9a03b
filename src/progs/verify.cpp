#include "progs/verify.h"

#include <map>

#include "progs/xls.h"

namespace progs {

namespace {

// A program's fields after its number, joined with ","; each field as a message shows
// it (shownCell) when `shown`.
std::string deviceValues(const DeviceProg& d, bool shown) {
    std::string v;
    for (size_t i = 1; i < DeviceProg::kFields; ++i) {
        if (i > 1) v += ',';
        v += shown ? shownCell(d[i]) : d[i];
    }
    return v;
}

}  // namespace

Verification compareProgs(const std::vector<DeviceProg>& listing, const RowProgs& progs) {
    // The device's programs by number. A listed number that names no program matches
    // no row, so it shows as only on the device.
    std::map<int, const DeviceProg*> onDevice;
    for (const auto& p : listing) {
        if (auto n = progNumber(p.number)) onDevice[*n] = &p;
    }
    // For each program the rows that store it.
    std::vector<int> number(progs.size());  // the program each pair stores
    std::map<int, std::vector<size_t>> storedBy;
    for (size_t i = 0; i < progs.size(); ++i) {
        number[i] = *progNumber(progs[i].prog.number);
        storedBy[number[i]].push_back(progs[i].row);
    }

    Verification v;
    using Kind = Finding::Kind;
    for (size_t i = 0; i < progs.size(); ++i) {
        const int n = number[i];
        const size_t row = progs[i].row;
        const auto& by = storedBy[n];
        if (by.back() != row) continue;  // a later row stores the program again
        ++v.compared;
        auto add = [&](Kind kind, std::vector<size_t> rows, std::string device,
                       std::string workbook) {
            v.findings.push_back(Finding{kind, std::to_string(n), row, std::move(rows),
                                         std::move(device), std::move(workbook)});
        };
        const DeviceProg& stored = progs[i].prog;
        if (by.size() > 1) add(Kind::repeated, by, {}, {});
        auto on = onDevice.find(n);
        if (on == onDevice.end()) {
            add(Kind::missing, {}, {}, deviceValues(stored, true));
        } else if (deviceValues(*on->second, false) != deviceValues(stored, false)) {
            add(Kind::differs, {}, deviceValues(*on->second, true), deviceValues(stored, true));
            for (size_t f = 1; f < DeviceProg::kFields; ++f) {
                if ((*on->second)[f] != stored[f])
                    v.findings.back().fields.push_back(
                        {f, shownCell((*on->second)[f]), shownCell(stored[f])});
            }
        } else {
            ++v.equal;
        }
    }
    for (const auto& p : listing) {
        auto n = progNumber(p.number);
        if (n && storedBy.contains(*n)) continue;
        v.findings.push_back(Finding{Kind::onlyOnDevice,
                                     n ? std::to_string(*n) : p.number,
                                     0,
                                     {},
                                     deviceValues(p, true),
                                     {}});
    }
    return v;
}

Result<Verified> verifyProgs(PortChoice& pc, const std::string& path, Observer& obs) {
    RowProgs progs;
    {
        // The workbook's cells are let go once its programs are filtered out.
        auto rows = readXls(path, [&obs](std::string_view t) { obs.unreadable(t); });
        if (!rows) return tu::fail(rows.error());
        progs = uploadProgs(*rows);
    }
    auto ended = [](const tu::Error& e) -> Result<Verified> {
        if (e.stopped) return Verified{.ended = Ended::stopped};
        return tu::fail(e);
    };
    auto port = openPort(pc, obs);
    if (!port) return ended(port.error());
    auto listing = listProgs(**port, obs);
    if (!listing) return ended(listing.error());
    return Verified{.v = compareProgs(*listing, progs)};
}

}  // namespace progs
