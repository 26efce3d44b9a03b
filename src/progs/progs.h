// Programs of the Talven Unit: the device's program commands, the
// choice of the port, and the two jobs the tool does: backup (device to workbook)
// and upload (workbook to device).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "hw/hw.h"
#include "progs/program.h"
#include "xlsx/rowtable.h"

namespace progs {

using tu::Result;

// ---- device commands ----

// The listing: writes the listing request "P" and reads reply lines, each within the
// line deadline, up to "+OK". The program lines become programs in device form, in the
// device's order; other lines are ignored. A request that could not be written, or a
// failed read, ends it with that error.
// Reports the count received to `obs`; the stop (Error::stopped) when `obs` asked to
// stop, which it may between any two reads: nothing is lost by stopping a listing. A stopped
// listing still reads the rest of the device's reply, up to its "+OK" or a second of silence
// (hw::finishReply), so the port is left clean for the next job.
Result<std::vector<DeviceProg>> listProgs(serial::Port& port, hw::Observer& obs);

// Stores one program: writes its store request in device form and reads the one
// reply line. "+OK" is success; any other reply line is the error text. A request that
// could not be written is the write's error, at once.
Result<void> setProg(serial::Port& port, const ProgRow& row);

// ---- port choice ----

// What a job reports while it runs and how its front end stops it: see hw::Observer.
using Observer = hw::Observer;
using Lister = std::function<Result<std::vector<serial::PortEntry>>()>;

// The port of one run: where the port option comes from, how ports are listed and
// opened, and the name chosen by the first successful choice. The front end owns it
// for the whole run and hands it to one job at a time.
struct PortChoice {
    // The port option's value: "auto" asks for the search, any other value (the empty
    // one included) names the port. Asked once per run, at the first choice.
    std::function<std::string()> optionSource = [] { return std::string("auto"); };
    Lister lister = serial::listPorts;
    hw::Opener opener = hw::ttyPortOpen;
    // "" until a choice gives a name that is not empty; never changed after that, not
    // even when a later open of that port fails.
    std::string chosen{};
    // The option's value once it has been read.
    std::optional<std::string> option{};
};

// Reads the port option unless it has been read already. The first port choice does
// this itself; a front end that runs its jobs on another thread calls it first, so
// that the option source is asked on its own thread.
void readPortOption(PortChoice& pc);

// The port choice alone (the option, or the search), as `talven-cli find` shows it.
// The stop when the observer stopped the search.
Result<std::string> choosePort(PortChoice& pc, Observer& obs);

// A new connection to the chosen port, choosing it first while none is chosen, made
// ready for a first request: what is waiting on the line is dropped and the line is
// silent (hw::settleLine). The stop when the observer stopped the search or the wait
// for a busy line.
Result<hw::PortConn> openPort(PortChoice& pc, Observer& obs);

// ---- the two jobs ----

// How a job ended that did not fail.
struct JobEnd {
    bool stopped = false;  // the observer asked it to stop, and it did
    int stored = 0;        // upload: programs stored and acknowledged
    int total = 0;         // upload: rows of the workbook it was to store; 0 when the
                           // workbook was not read (stopped before)
    // Upload with safeguards (UploadOptions):
    bool cancelled = false;    // the plan was not agreed to: nothing stored
    std::string safetyCopy{};  // where the device's programs were kept before the stores
    enum class Check {
        none,     // no read-back
        equal,    // the device holds what was stored
        differs,  // it does not: checkText says how
        stopped,  // stopped while reading back, after every store
    };
    Check check = Check::none;
    std::string checkText{};
    bool operator==(const JobEnd&) const = default;
};

// Backup: every program of the device into a new workbook at `path`. First it checks
// that the workbook can be saved there, before the port is chosen or opened: on
// failure the device is asked nothing. Stops at once when asked (between reads of the
// listing); a stopped backup writes nothing.
Result<JobEnd> getProgs(PortChoice& pc, const std::string& path, Observer& obs);
// Upload: every valid row of the workbook's first sheet into the device. Stops when
// asked between two stores, never between a store request and its reply. With options
// (progs/upload.h) it first reads the device's programs, keeps them and asks, and
// afterwards reads them back, each on the same port; a stop before the first store
// stores nothing.
struct UploadOptions;
Result<JobEnd> setProgs(PortChoice& pc, const std::string& path, Observer& obs);
Result<JobEnd> setProgs(PortChoice& pc, const std::string& path, Observer& obs,
                        const UploadOptions& opt);

// The words for an upload that was stopped.
std::string uploadStoppedText(const JobEnd& end);

// The backup file name completed with ".xlsx" unless its extension is exactly that.
std::string completeXlsxName(const std::string& path);

// A sheet column's letters: 0 is A, 25 Z, 26 AA.
std::string columnName(size_t index);

// Whether a workbook's first cell names a program: an optional sign and decimal
// digits only, with a value from 1 to 999.
bool isProgNumber(std::string_view cell);
// The number a program cell names, or nothing when it names none.
std::optional<int> progNumber(std::string_view cell);

// One row of a workbook as read (readXls): its cells' texts.
using Cells = xlsx::RowTable::Row;

// What an upload does with one workbook row: it stores its first nine cells when it
// has nine or more, the first names a program and none of the nine holds what the
// device's line cannot carry (a comma, a carriage return, a line feed); it skips any
// other row. `row` is the row's number in the sheet, from 1, for the reason's words.
// Only the cells of a stored row are copied.
struct UploadVerdict {
    std::optional<ProgRow> row;  // the program stored
    std::string reason;          // why the row is skipped, when it is
    // Skipped though it names a program: a cell cannot go on the line. An upload says
    // so, where other skips pass without a word.
    bool unsendable = false;
};
UploadVerdict uploadVerdict(const Cells& cells, size_t row);

// The row an upload stores for one workbook row (uploadVerdict's row).
std::optional<ProgRow> uploadRow(const Cells& cells);

// A cell as the messages about workbook rows show it, so that they stay short whatever
// a cell holds: up to 40 characters whole; a longer one as its first 40 characters and
// "…", followed by its length in bytes: ffff… (1,048,576 bytes).
std::string shownCell(std::string_view cell);
// The same between double quotes, quoted as %q does: "ffff…" (1,048,576 bytes).
std::string quotedCell(std::string_view cell);

}  // namespace progs
