// The workbook as the tool needs it: writing one sheet of text cells, and reading the
// cells of a sheet back as the texts a spreadsheet application would show.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "xlsx/rowtable.h"
#include "xlsx/zip.h"

namespace xlsx {

inline constexpr uint32_t kMaxRows = 1048576;
inline constexpr uint32_t kMaxCols = 16384;
inline constexpr size_t kMaxCellBytes = 32767;
inline constexpr size_t kMaxPathBytes = 207;

// A custom document property with a text value: what a spreadsheet application shows
// under File › Properties › Custom.
struct Property {
    std::string name, value;
    bool operator==(const Property&) const = default;
};

// A new workbook with one empty, selected sheet "Sheet1" whose cells are all text cells
// through the shared string table.
class Writer {
  public:
    // `memory`: where the compressor takes its memory (ZipWriter), by default zlib's own.
    explicit Writer(ZipMemory memory = {}) : memory_(memory) {}

    // Writes `texts` into consecutive cells of one row starting at `cell` ("A1", "C7").
    tu::Result<void> writeRow(std::string_view sheet, std::string_view cell,
                              const std::vector<std::string>& texts);

    std::string sheetXml() const;
    // The same, handed to `sink` in pieces of about 256 KiB as it is made.
    void sheetXml(const std::function<void(std::string_view)>& sink) const;
    std::string sharedStringsXml() const;
    // Sets a custom document property (docProps/custom.xml), kept in the order first
    // set; setting a name again replaces its value. Without any, the package has no
    // such part.
    void setProperty(std::string_view name, std::string_view value);
    std::string customXml() const;
    // The whole package as ZIP bytes; fails when a part could not be compressed.
    tu::Result<std::string> package() const;
    // Saves the package at `path`, replacing any file there only once the new content
    // is completely written. A package that could not be made whole fails the save
    // before anything is written.
    tu::Result<void> save(const std::string& path) const;
    // Whether a save at `path` can begin, with the error it would give otherwise;
    // nothing at `path` changes. A save may still fail later, for instance on a full disk.
    static tu::Result<void> checkSave(const std::string& path);

  private:
    uint32_t intern(std::string text);

    // entry n - 1: the cells of row n as (column, string), ordered by column
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> rows_;
    std::vector<std::string> strings_;
    std::unordered_map<std::string, uint32_t> index_;
    size_t uses_ = 0;
    std::vector<Property> properties_;
    ZipMemory memory_;
};

namespace read {
struct Styles;
}

// An opened workbook file: its archive, the list of its sheets and its number formats.
class Workbook {
  public:
    static tu::Result<Workbook> open(const std::string& path);
    static tu::Result<Workbook> fromBytes(std::string data);

    // Sheet names in tab order, hidden sheets and chart sheets included.
    std::vector<std::string> sheets() const;
    // Whether the package leads to a workbook part at all: false for a ZIP archive of
    // another kind (an OpenDocument spreadsheet, say), which has no sheets either.
    bool hasWorkbook() const { return hasWorkbook_; }
    // Every row of the sheet up to the last one with a value.
    tu::Result<RowTable> rows(std::string_view sheet) const;
    // What opening found wrong but read past: a part that is not well-formed is taken
    // as absent (a workbook part: no sheets; a styles part: cells keep their texts
    // unformatted). One line each, naming the part. Complete once the workbook is open.
    const std::vector<std::string>& warnings() const { return warnings_; }
    // The custom document properties in the order of their part, each value as its
    // text (a date as written there, "2027-01-02T12:24:50Z"); none when the package has
    // no such part or it is not well-formed (a warning then).
    const std::vector<Property>& properties() const { return properties_; }

  private:
    struct Sheet {
        std::string name, part;
    };
    Workbook(ZipReader zip) : zip_(std::move(zip)) {}
    tu::Result<void> load();

    ZipReader zip_;
    std::vector<Sheet> list_;
    std::string sharedStrings_;
    std::shared_ptr<const read::Styles> styles_;  // read once, at open
    std::vector<std::string> warnings_;
    std::vector<Property> properties_;
    bool hasWorkbook_ = false;
};

// Cell text rules, exposed for their tests.

// A stored value in plain decimal form with more than ten decimals, rounded to 15
// decimals and printed in its shortest form; any other value unchanged.
std::string roundStored(std::string_view v);
// The text of a cell under the number format `id`; `code` is the workbook's format code
// for that number (empty when it defines none).
std::string applyFormat(std::string_view text, int id, std::string_view code, bool date1904);
// Turns the _xHHHH_ escapes of the format back into characters; an escape naming a
// control character (tab, line feed and carriage return too) is dropped.
std::string unescapeText(std::string_view s);
// Whether an _xHHHH_ escape (four hexadecimal digits, either case) starts at s[at];
// its value goes to `*value` when given.
bool hexEscapeAt(std::string_view s, size_t at, unsigned* value = nullptr);

}  // namespace xlsx
