/*
 * Turns programs from the device's comma-separated lines into workbook rows and back, and runs the
 * two exchanges on the port. listProgs sends "P" and gathers the lines that parseProgLine accepts
 * until "+OK"; setProg sends one row in its device form and waits for the reply. setProg does not
 * check its row, so a row should come from uploadVerdict, which refuses what would break the line.
 * The other functions word cells, columns and file names for messages and paths.
 */
#include <charconv>

#include "base/format.h"
#include "hw/hw.h"
#include "progs/progs.h"
#include "progs/texts.h"

namespace progs {

std::optional<DeviceProg> parseProgLine(std::string_view line) {
    DeviceProg p;
    size_t start = 0;
    for (size_t i = 0;; ++i) {
        size_t comma = line.find(',', start);
        // Tested before p[i] is touched, which keeps the index in range.
        if (i == DeviceProg::kFields) return std::nullopt;  // a tenth field
        p[i] = line.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (comma == std::string_view::npos) {
            if (i + 1 != DeviceProg::kFields) return std::nullopt;
            break;
        }
        start = comma + 1;
    }
    // The number arrives as "P12" and is kept as "12". A line without the P is no program, and
    // listProgs skips it.
    if (p.number.empty() || p.number[0] != 'P') return std::nullopt;
    p.number.erase(0, 1);
    return p;
}

// Anything but an empty cell or "0" is a pause, so "Pause" and "1" both give "1".
std::string pauseToDevice(std::string_view cell) {
    return cell.empty() || cell == "0" ? "0" : "1";
}

DeviceProg deviceForm(ProgRow row) {
    return {std::move(row.number), std::move(row.components), pauseToDevice(row.pause),
            std::move(row.mixTime)};
}

// The pause becomes a word or an empty cell, which pauseToDevice turns back into "1" or "0".
ProgRow workbookForm(DeviceProg prog) {
    return {std::move(prog.number), std::move(prog.components), prog.pause == "0" ? "" : "Pause",
            std::move(prog.mixTime)};
}

std::vector<std::string> rowCells(const ProgRow& row) {
    std::vector<std::string> cells(ProgRow::kFields);
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = row[i];
    return cells;
}

// Here a comma follows the P ("P,12,…"), unlike in a listing line. Fields go in unescaped.
std::string storeRequest(const DeviceProg& prog) {
    std::string req = "P";
    for (size_t i = 0; i < DeviceProg::kFields; ++i) {
        req += ',';
        req += prog[i];
    }
    return req;
}

// Only an exact "+OK" is success; any other reply becomes the error's text.
Result<void> setProg(serial::Port& port, const ProgRow& row) {
    if (auto w = hw::writeLine(port, storeRequest(deviceForm(row))); !w) return tu::fail(w.error());
    hw::Line reply = hw::portReadln(port, hw::kLineDeadline);
    if (!reply.ok()) return tu::fail(*reply.error);
    if (reply.text != "+OK") return tu::fail(reply.text);
    return {};
}

Result<std::vector<DeviceProg>> listProgs(serial::Port& port, Observer& obs) {
    if (auto w = hw::writeLine(port, "P"); !w) return tu::fail(w.error());
    // Reports a count of zero before the first line arrives.
    obs.received(0);
    std::vector<DeviceProg> listing;
    for (;;) {
        hw::Line line = hw::portReadln(port, hw::kLineDeadline, obs);
        if (line.stopped()) {
            // The device goes on sending its listing whatever we do with the port:
            // read it to its end here, so that the next job on this port does not
            // take the rest for its own answer.
            hw::finishReply(port, line.text, [](const std::string& l) { return l == "+OK"; });
            return tu::fail(*line.error);
        }
        if (!line.ok()) return tu::fail(*line.error);
        if (line.text == "+OK") return listing;
        if (auto prog = parseProgLine(line.text)) {
            listing.push_back(std::move(*prog));
            obs.received(static_cast<int>(listing.size()));
        }
    }
}

// "+007" gives 7; "0", "-5", "1000", "12a" and an empty cell give nothing.
std::optional<int> progNumber(std::string_view cell) {
    std::string_view digits = cell;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    if (negative) return std::nullopt;  // every negative value is below 1
    while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
    // With leading zeros gone, three digits at most are left, so from_chars cannot overflow and
    // its result needs no check.
    if (digits.size() > 3) return std::nullopt;
    int v = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (v < 1 || v > 999) return std::nullopt;
    return v;
}

bool isProgNumber(std::string_view cell) {
    return progNumber(cell).has_value();
}

// Letters count from 1, with no zero digit, hence the n - 1: index 25 is "Z", and index 27 starts
// at n = 28, gives "B", then n = 1 gives "A", so "AB".
std::string columnName(size_t index) {
    std::string name;
    for (size_t n = index + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

namespace {

// What in a cell the store request cannot carry: a comma would end the field early
// and shift every later one; a carriage return or a line feed would end the line.
const char* unsendable(std::string_view cell) {
    // Bytes can be compared singly: in UTF-8 no part of a longer character equals one of these
    // three.
    for (char c : cell) {
        if (c == ',') return "a comma";
        if (c == '\n') return "a line break";
        if (c == '\r') return "a carriage return";
    }
    return nullptr;
}

constexpr size_t kShownChars = 40;

// Where the first `n` characters of UTF-8 text end; npos when it has no more.
size_t charsEnd(std::string_view s, size_t n) {
    // Continuation bytes (10xxxxxx) are passed over. For "aéb" and n = 2 the third character
    // starts at byte 3, which is returned; text of exactly n characters gives npos.
    for (size_t at = 0; at < s.size(); ++at) {
        if ((static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) continue;
        if (n-- == 0) return at;
    }
    return std::string_view::npos;
}

// 1048576 as "1,048,576".
std::string grouped(size_t n) {
    std::string d = std::to_string(n);
    // Works from the right, so the positions still to come do not shift: "1048576", "1048,576",
    // "1,048,576".
    for (size_t at = d.size(); at > 3; at -= 3) d.insert(at - 3, 1, ',');
    return d;
}

}  // namespace

std::string shownCell(std::string_view cell) {
    size_t end = charsEnd(cell, kShownChars);
    if (end == std::string_view::npos) return std::string(cell);
    return std::string(cell.substr(0, end)) + "… (" + grouped(cell.size()) + " bytes)";
}

// The byte count stands outside the quotes, so it cannot be taken for part of the cell.
std::string quotedCell(std::string_view cell) {
    size_t end = charsEnd(cell, kShownChars);
    if (end == std::string_view::npos) return tu::quote(cell);
    return tu::quote(std::string(cell.substr(0, end)) + "…") + " (" + grouped(cell.size()) +
           " bytes)";
}

// Either `row` is set or `reason` says why not. `row` the parameter counts from 1 and serves only
// the message's cell name.
UploadVerdict uploadVerdict(const Cells& cells, size_t row) {
    UploadVerdict v;
    if (cells.empty()) {
        v.reason = "empty row";
        return v;
    }
    const bool number = isProgNumber(cells[0]);
    if (cells.size() >= ProgRow::kFields && number) {
        // Cells beyond the program's fields are not looked at, so a comma there does no harm.
        for (size_t i = 0; i < ProgRow::kFields; ++i) {
            if (const char* what = unsendable(cells[i])) {
                v.reason = tu::fmt("cell %s%d holds %s, which the device's line cannot carry",
                                   columnName(i), row, what);
                v.unsendable = true;
                v.meant = true;
                return v;
            }
        }
        v.row = progRow(cells);
        return v;
    }
    if (!number)
        v.reason = tu::fmt("first cell %s is not a program number 1..999", quotedCell(cells[0]));
    // A row one or two cells short is told that its last field is empty; a shorter one names the
    // first cell it lacks.
    if (cells.size() < ProgRow::kFields) {
        // A row ends at its last cell with a value: the cells after it are empty. An
        // empty pause is allowed, so a row that ends before it misses its mixing time.
        size_t missing = cells.size() == ProgRow::kFields - 2 ? ProgRow::kFields - 1 : cells.size();
        if (!v.reason.empty()) v.reason += "; ";
        v.reason +=
            tu::fmt("%s (column %s) is empty", text::fieldName(missing), columnName(missing));
    }
    v.meant = looksLikeProgNumber(cells[0]);
    return v;
}

// Looser than progNumber: after spaces and one sign a single digit is enough, so "1000" and " -5x"
// pass. For a blank cell `at` is npos and the size test fails.
bool looksLikeProgNumber(std::string_view cell) {
    size_t at = cell.find_first_not_of(' ');
    if (at != std::string_view::npos && (cell[at] == '+' || cell[at] == '-')) ++at;
    return at < cell.size() && cell[at] >= '0' && cell[at] <= '9';
}

std::optional<ProgRow> uploadRow(const Cells& cells) {
    // The 1 would only show in the reason, which is dropped here.
    return uploadVerdict(cells, 1).row;
}

std::string completeXlsxName(const std::string& path) {
    size_t sep = path.find_last_of("/\\");
    size_t elem = sep == std::string::npos ? 0 : sep + 1;
    // A dot counts only in the last path element: "data.v2/list" has its dot at 4, before the
    // element at 8, and becomes "data.v2/list.xlsx". "list.xls" becomes "list.xls.xlsx".
    size_t dot = path.rfind('.');
    bool hasExt = dot != std::string::npos && dot >= elem;
    if (hasExt && path.compare(dot, std::string::npos, ".xlsx") == 0) return path;
    return path + ".xlsx";
}

}  // namespace progs
