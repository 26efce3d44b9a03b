

/*
 * Compares the programs a device holds with those a workbook stores. verifyProgs reads the
 * workbook, then the device's listing, and hands both to compareProgs; each compareProgs overload
 * brings its input down to the last row of each program plus the rows that store it, and
 * compareLast makes the findings. Findings about workbook rows come first, in workbook order, then
 * those for programs only the device has; planUpload builds its list of rows to send from that
 * order.
 */
#include "jobs/verify.h"

#include <map>

#include "jobs/commands.h"
#include "jobs/jobend.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "program/celltext.h"
#include "program/numbers.h"
#include "program/program.h"
#include "program/rowfilter.h"
#include "program/xls.h"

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

DeviceProg shownProg(const DeviceProg& d) {
    DeviceProg shown;
    for (size_t i = 0; i < DeviceProg::kFields; ++i) shown[i] = shownCell(d[i]);
    return shown;
}

// compareProgs of the programs `last` (each program's last row, in workbook order),
// `storedBy` giving every row that stores each.
Verification compareLast(const std::vector<DeviceProg>& listing,
                         const std::vector<const RowProg*>& last,
                         const std::map<int, std::vector<size_t>>& storedBy) {
    // The device's programs by number. A listed number that names no program matches
    // no row, so it shows as only on the device.
    std::map<int, const DeviceProg*> onDevice;
    for (const auto& p : listing) {
        // Should the listing give a number twice, the later entry is the one compared. The map
        // points into `listing` and copies nothing.
        if (auto n = progNumber(p.number)) onDevice[*n] = &p;
    }

    Verification v;
    using Kind = Finding::Kind;
    for (const RowProg* p : last) {
        // Each row's number must name a program and have its entry in `storedBy`: the optional is
        // read unchecked, and at() throws for a number that is not there.
        const int n = *progNumber(p->prog.number);
        const size_t row = p->row;
        const auto& by = storedBy.at(n);
        ++v.compared;
        auto add = [&](Kind kind, std::vector<size_t> rows, std::string device,
                       std::string workbook) {
            v.findings.push_back(Finding{kind, std::to_string(n), row, std::move(rows),
                                         std::move(device), std::move(workbook)});
        };
        const DeviceProg& stored = p->prog;
        // Comes in addition to the comparison's own finding: a program on rows 4 and 9 that
        // differs gives `repeated` with both rows, then `differs`, each with row 9 as its own.
        if (by.size() > 1) add(Kind::repeated, by, {}, {});
        auto on = onDevice.find(n);
        if (on == onDevice.end()) {
            add(Kind::missing, {}, {}, deviceValues(stored, true));
            // back() is the finding that add() has just appended, so nothing may be added in
            // between.
            v.findings.back().inWorkbook = shownProg(stored);
        } else if (deviceValues(*on->second, false) != deviceValues(stored, false)) {
            // The raw fields decided that the two differ; the shown forms serve only the finding's
            // texts, while `fields` below takes the raw values again.
            add(Kind::differs, {}, deviceValues(*on->second, true), deviceValues(stored, true));
            v.findings.back().onDevice = shownProg(*on->second);
            v.findings.back().inWorkbook = shownProg(stored);
            // Field 0 is the number, by which the two were matched, so the fields are compared
            // from 1.
            for (size_t f = 1; f < DeviceProg::kFields; ++f) {
                if ((*on->second)[f] != stored[f])
                    v.findings.back().fields.push_back({f, (*on->second)[f], stored[f]});
            }
        } else {
            ++v.equal;
        }
    }
    for (const auto& p : listing) {
        auto n = progNumber(p.number);
        // An entry whose number names no program is not looked up; it is reported under its number
        // as listed, with row 0 for no row.
        if (n && storedBy.contains(*n)) continue;
        v.findings.push_back(Finding{Kind::onlyOnDevice,
                                     n ? std::to_string(*n) : p.number,
                                     0,
                                     {},
                                     deviceValues(p, true),
                                     {}});
        v.findings.back().onDevice = shownProg(p);
    }
    return v;
}

}  // namespace

Verification compareProgs(const std::vector<DeviceProg>& listing, const RowProgs& progs) {
    // Filled completely before the second loop, which must know each program's last row. With
    // program 7 on rows 3 and 10 and program 8 on row 5, `last` becomes row 5, then row 10.
    std::map<int, std::vector<size_t>> storedBy;
    for (const RowProg& p : progs) storedBy[*progNumber(p.prog.number)].push_back(p.row);
    std::vector<const RowProg*> last;
    for (const RowProg& p : progs) {
        // not where a later row stores the program again
        if (storedBy[*progNumber(p.prog.number)].back() == p.row) last.push_back(&p);
    }
    return compareLast(listing, last, storedBy);
}

Verification compareProgs(const std::vector<DeviceProg>& listing, const KeptProgs& progs) {
    // KeptProgs already holds the last rows and the rows of each program, so only pointers are
    // gathered; they are good while `progs` lives.
    std::vector<const RowProg*> last;
    for (const RowProg& p : progs.last) last.push_back(&p);
    return compareLast(listing, last, progs.rowsOf);
}

Result<Verified> verifyProgs(PortChoice& pc, const std::string& path, Observer& obs) {
    RowProgs progs;
    {
        // The workbook's cells are let go once its programs are filtered out.
        auto rows = readXls(path, [&obs](std::string_view t) { obs.unreadable(t); });
        // Returned before the port is opened, so a workbook that cannot be read costs no exchange
        // with the device.
        if (!rows) return tu::fail(rows.error());
        progs = uploadProgs(*rows);
    }
    // A stop arrives as an error from the port or the listing but is a way of ending, so it
    // becomes a Verified with an empty comparison; other errors stay errors.
    auto ended = [](const tu::Error& e) -> Result<Verified> {
        if (e.stopped()) return Verified{.ended = Ended::stopped};
        return tu::fail(e);
    };
    auto port = openPort(pc, obs);
    if (!port) return ended(port.error());
    auto listing = listProgs(**port, obs);
    if (!listing) return ended(listing.error());
    return Verified{.v = compareProgs(*listing, progs)};
}

}  // namespace progs
