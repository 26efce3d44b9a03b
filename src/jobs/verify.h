// Before and after an upload: what an upload would do with each row of a workbook
// (the check, no device needed), and whether the device holds what the workbook says
// (the verification, one listing).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "jobs/jobend.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "program/program.h"
#include "program/rowfilter.h"
#include "xlsx/rowtable.h"

namespace progs {

// ---- the check ----

// ---- the verification ----

struct Finding {
    enum class Kind {
        differs,       // the device holds other values than the workbook row
        missing,       // the workbook row's program is not on the device
        repeated,      // information: the workbook has the program in several rows
        onlyOnDevice,  // information: a program the workbook does not store
    };
    Kind kind;
    std::string program;           // its number as the tool shows it: "7"
    size_t row = 0;                // the workbook row compared (not for onlyOnDevice)
    std::vector<size_t> rows;      // repeated: every row storing the program, `row` last
    std::string device, workbook;  // fields 2..9 in device form (each as shownCell shows
                                   // it), joined with ","
    // differs: each field that differs, by its index (1..8), each value whole (as the
    // journal keeps it; shownCell shows it).
    struct Field {
        size_t field;
        std::string device, workbook;
        bool operator==(const Field&) const = default;
    };
    std::vector<Field> fields{};
    // The programs compared, whole, each field as shownCell shows it: the device's
    // (differs, onlyOnDevice) and the workbook row's as an upload sends it (differs,
    // missing); empty otherwise. For a table with a column per field, where the joined
    // `device` and `workbook` will not split back: a shown cell may hold a comma.
    DeviceProg onDevice{}, inWorkbook{};
    bool operator==(const Finding&) const = default;
};

struct Verification {
    // The workbook's programs in the order of the rows compared, then the programs
    // only on the device in the device's order.
    std::vector<Finding> findings;
    size_t compared = 0;  // programs of the workbook
    size_t equal = 0;
    size_t differences() const { return compared - equal; }
    bool operator==(const Verification&) const = default;
};

// Compares a device's listing (listProgs) with the programs an upload of a workbook
// stores (uploadProgs). Of a program in several rows the last is compared: an upload
// stores each in turn, so the device keeps the last.
Verification compareProgs(const std::vector<DeviceProg>& listing, const RowProgs& progs);
// The same of a workbook's programs as keptProgs gives them.
Verification compareProgs(const std::vector<DeviceProg>& listing, const KeptProgs& progs);

// A verification that did not fail: the comparison, or the stop.
struct Verified {
    Ended ended = Ended::done;  // done or stopped
    Verification v{};
};

// Reads the workbook at `path` (readXls), then the device's listing on a port from
// openPort, and compares them. Nothing is stored. Stopped when `obs` asked to stop.
Result<Verified> verifyProgs(PortChoice& pc, const std::string& path, Observer& obs);

}  // namespace progs
