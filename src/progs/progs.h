// Programs of the Talven Unit: the program row, the device's program commands, the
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

namespace progs {

using tu::Result;

// One program as texts, one per workbook column A..I: number, components 1..6,
// pause flag, mixing time.
using ProgRow = std::vector<std::string>;

// ---- device commands ----

// A listing line turned into a row in workbook form, or nothing when the line is
// not a program line (such lines are ignored, silently).
std::optional<ProgRow> parseProgLine(std::string_view line);

// The pause flag in device form: "" and "0" mean no pause ("0"), anything else "1".
std::string pauseToDevice(std::string_view cell);

// The listing: writes the listing request "P" and reads reply lines, each within the
// line deadline, up to "+OK". The program lines become rows in workbook form, in the
// device's order; other lines are ignored. A failed read ends it with that error.
Result<std::vector<ProgRow>> listProgs(serial::Port& port);

// The store request for a row of nine fields in device form: "P," and the fields
// joined with ",".
std::string storeRequest(const ProgRow& row);

// Stores one row of exactly nine fields; the row's pause flag is turned into its
// device form in place. "+OK" is success; any other reply line is the error text.
Result<void> setProg(serial::Port& port, ProgRow& row);

// ---- port choice ----

// Where the port option comes from: the GUI parses its command line lazily, at the
// first port choice (and may end the process on a malformed one).
void setPortOptionSource(std::function<std::string()> source);
// Where the port listing comes from (tests give a fake listing).
void setPortLister(std::function<Result<std::vector<serial::PortEntry>>()> lister);
// The chosen port name ("" until the first successful choice); for tests.
const std::string& chosenPortName();
void resetChosenPortName();

Result<hw::PortConn> openPort();
// The port choice alone (the option, or the search), as `talven-cli find` shows it.
Result<std::string> choosePort();

// ---- the two jobs ----

// Backup: every program of the device into a new workbook at `path`.
Result<void> getProgs(const std::string& path);
// Upload: every valid row of the workbook's first sheet into the device.
Result<void> setProgs(const std::string& path);

// The backup file name completed with ".xlsx" unless its extension is exactly that.
std::string completeXlsxName(const std::string& path);

// Whether a workbook's first cell names a program: an optional sign and decimal
// digits only, with a value from 1 to 999.
bool isProgNumber(std::string_view cell);
// The number a program cell names, or nothing when it names none.
std::optional<int> progNumber(std::string_view cell);

// What an upload does with one workbook row: it stores its first nine cells when it
// has more than eight and the first names a program; it skips any other row.
struct UploadVerdict {
    std::optional<ProgRow> row;  // the nine fields stored, in workbook form
    std::string reason;          // why the row is skipped, when it is
};
UploadVerdict uploadVerdict(const std::vector<std::string>& cells);

// The row an upload stores for one workbook row (uploadVerdict's row).
std::optional<ProgRow> uploadRow(const std::vector<std::string>& cells);

}  // namespace progs
