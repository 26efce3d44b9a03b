

/*
 * Turns device listings into program workbooks and reads workbooks back. On the way out each
 * program becomes a row of texts, programWorkbook puts the headings above them, and the result is
 * saved at a path or returned as bytes. On the way in readBook takes the first sheet's rows and
 * finds the origin in the document properties; which rows are programs is left to the row filter.
 * No state is kept between calls.
 */
#include "program/xls.h"

#include <cstdio>

#include "base/format.h"
#include "program/program.h"
#include "program/rowfilter.h"
#include "program/texts.h"
#include "xlsx/workbook.h"

namespace progs {

namespace {

// The last element of a path, after its last slash or backslash.
std::string fileName(const std::string& path) {
    // Both separators count on every platform; a path that ends in one gives an empty name.
    size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Shared by checkXlsTarget and writeXls, so that a failed check and a failed save read the same.
// Only the text is passed on, not the kind of `e`.
tu::Error savingError(const std::string& path, const tu::Error& e) {
    return {tu::fmt(text::kSavingFailed, path, e)};
}

}  // namespace

tu::Result<void> checkXlsTarget(const std::string& path) {
    if (auto r = xlsx::Writer::checkSave(path); !r) return tu::fail(savingError(path, r.error()));
    return {};
}

namespace {

// The workbook of the header row and `rows` under it, with `origin` in its properties
// where given.
tu::Result<xlsx::Writer> programWorkbook(const std::vector<std::vector<std::string>>& rows,
                                         const std::optional<Origin>& origin) {
    xlsx::Writer wb;
    if (origin) {
        wb.setProperty(text::kDeviceProperty, origin->device);
        wb.setProperty(text::kTakenProperty, origin->taken);
    }
    // `n` is the sheet's row number: 1 takes the headings, 2 takes rows[0]. Three rows fill A1 to
    // A4, and an empty `rows` still gives a workbook with its header row.
    for (size_t n = 1; n <= rows.size() + 1; ++n) {
        const auto& row = n == 1 ? text::kHeadings : rows[n - 2];
        std::string cell = "A";
        cell += std::to_string(n);  // (not "A" + ...: g++ 12 warns falsely about that)
        if (auto r = wb.writeRow("Sheet1", cell, row); !r) return tu::fail(r.error());
    }
    return wb;
}

std::vector<std::vector<std::string>> listingRows(const std::vector<DeviceProg>& listing) {
    std::vector<std::vector<std::string>> rows;
    rows.reserve(listing.size());
    // A pause flag of "0" becomes an empty cell here, and "1" becomes "Pause".
    for (const auto& prog : listing) rows.push_back(rowCells(workbookForm(prog)));
    return rows;
}

}  // namespace

tu::Result<void> writeXls(const std::string& path,
                          const std::vector<std::vector<std::string>>& rows,
                          const std::optional<Origin>& origin) {
    // The workbook is complete before `path` is used, so a row that cannot be written fails
    // without reaching the save.
    auto wb = programWorkbook(rows, origin);
    if (!wb) return tu::fail(wb.error());
    if (auto r = wb->save(path); !r) return tu::fail(savingError(path, r.error()));
    return {};
}

tu::Result<void> writeProgs(const std::string& path, const std::vector<DeviceProg>& listing,
                            const std::optional<Origin>& origin) {
    return writeXls(path, listingRows(listing), origin);
}

tu::Result<std::string> progsWorkbook(const std::vector<DeviceProg>& listing,
                                      const std::optional<Origin>& origin) {
    auto wb = programWorkbook(listingRows(listing), origin);
    if (!wb) return tu::fail(wb.error());
    return wb->package();
}

namespace {

// The workbook library never prints; what it read past is told on the standard error
// stream here. Nothing depends on these lines.
void warn(const xlsx::Workbook& wb, size_t from) {
    for (size_t i = from; i < wb.warnings().size(); ++i) {
        std::fprintf(stderr, "xlsx: %s\n", wb.warnings()[i].c_str());
    }
}

}  // namespace

tu::Result<xlsx::RowTable> readXls(const std::string& path, const FailureLine& told) {
    auto book = readBook(path, told);
    if (!book) return tu::fail(book.error());
    // Only the rows are moved out; the origin is dropped with `book`.
    return std::move(book->rows);
}

tu::Result<ProgramBook> readBook(const std::string& path, const FailureLine& told) {
    auto wb = xlsx::Workbook::open(path);
    if (!wb) {
        // A workbook that cannot be opened is also told as one line, which the front
        // end writes on its standard output.
        if (told) told(wb.error().text);
        // The kind is carried over along with the new text, because the next line and the callers
        // tell a file that is no workbook by it.
        tu::Error e{tu::fmt(text::kOpeningFailed, path, wb.error()), wb.error().kind};
        if (e.kind == tu::Error::Kind::notWorkbook)
            (e.text += '\n') += text::notAWorkbook(fileName(path));
        return tu::fail(std::move(e));
    }
    warn(*wb, 0);
    const auto& sheets = wb->sheets();
    if (sheets.empty()) {
        std::string t = tu::fmt(text::kDocumentEmpty, path);
        // An archive without a workbook in it gets the hint about file types; a workbook that
        // merely has no sheets does not.
        if (!wb->hasWorkbook()) (t += '\n') += text::notAWorkbook(fileName(path));
        return tu::fail(t);
    }
    // Reading the rows can add warnings. Counting those already printed keeps them from being
    // printed twice, and the second warn comes before the error check so that a failed read still
    // tells its warnings.
    size_t seen = wb->warnings().size();
    auto rows = wb->rows(sheets.front());
    warn(*wb, seen);
    if (!rows) return tu::fail(tu::fmt(text::kReadingFailed, path, rows.error()));
    ProgramBook book{std::move(*rows), std::nullopt};
    Origin origin;
    for (const auto& p : wb->properties()) {
        if (p.name == text::kDeviceProperty) origin.device = p.value;
        if (p.name == text::kTakenProperty) origin.taken = p.value;
    }
    // The device decides: a time without a device gives no origin, while a device without a time
    // is kept and backupOf leaves the time out. Of two properties with the same name the later one
    // wins.
    if (!origin.device.empty()) book.origin = std::move(origin);
    return book;
}

std::string firstSheetWithoutPrograms(const std::string& path) {
    auto wb = xlsx::Workbook::open(path);
    const auto sheets = wb ? wb->sheets() : std::vector<std::string>{};
    if (sheets.empty()) return text::firstSheetWithoutRows(std::nullopt, {});
    std::vector<std::string> holding;
    // Starts at the second sheet, since the caller has already found no program rows in the first.
    // One stored row is enough to name a sheet.
    for (size_t i = 1; i < sheets.size(); ++i) {
        auto rows = wb->rows(sheets[i]);
        if (!rows) continue;  // a chart sheet, or one that cannot be read
        for (size_t r = 0; r < rows->size(); ++r) {
            if (uploadVerdict((*rows)[r], r + 1).prog) {
                holding.push_back(tu::quote(sheets[i]));
                break;
            }
        }
    }
    return text::firstSheetWithoutRows(tu::quote(sheets.front()), holding);
}

std::string originText(const Origin& origin, std::string_view uploadingTo) {
    return text::backupOf(origin.device, origin.taken, uploadingTo);
}

}  // namespace progs
