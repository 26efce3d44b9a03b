// Small workbooks built in memory for the reader's tests, and temporary folders.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "xlsx/ns.h"
#include "xlsx/workbook.h"

namespace xlsx::test {

// The transitional namespaces of a workbook package: the sheet markup, the workbook's
// relationships (also the prefix of their types) and the package's relationships part.
inline const std::string kMainNs(ns::kMain);
inline const std::string kRelNs(ns::kRel);
inline const std::string kPkgRelNs(ns::kPackageRels);

// The header row every backup file starts with.
inline const std::vector<std::string> kHeader = {
    "PRG No", "Comp 1", "Comp 2", "Comp 3", "Comp 4", "Comp 5", "Comp 6", "Pause", "Mix time, sec"};

// Raw deflate of `data` (no zlib header), ended with `flush`: Z_FINISH for a whole
// stream; Z_FULL_FLUSH leaves it byte-aligned with no reference to earlier data, so
// copies of it can follow one another in one stream.
std::string deflateFlushed(const std::string& data, int flush);

// A package from its parts, name → content.
std::string zipOf(const std::map<std::string, std::string>& parts);

// An archive written field by field, for archives our writer would never make.
struct RawEntry {
    std::string name;
    uint16_t method = 0;
    std::string data;  // as stored: already compressed for method 8
    uint32_t crc = 0;
    uint64_t size = 0;  // uncompressed
};
// An entry holding `content` as is (method 0), its CRC and size filled in.
RawEntry stored(std::string name, std::string content);
std::string rawZip(const std::vector<RawEntry>& entries, bool zip64 = false);

struct Book {
    std::string sheetData;      // the content of <sheetData>
    std::string sharedStrings;  // the content of <sst>, no part when empty
    std::string styles;         // the content of <styleSheet>, no part when empty
    std::string workbookPr;     // attributes of <workbookPr>
    bool strict = false;        // the strict namespaces instead of the transitional ones
    std::string custom;         // the whole docProps/custom.xml, no part when empty
};
std::string bookOf(const Book& b);
inline std::string sheetBook(std::string sheetData) {
    Book b;
    b.sheetData = std::move(sheetData);
    return bookOf(b);
}

// Rows as owned texts, to compare with what the reader gives.
using Rows = std::vector<std::vector<std::string>>;

// The rows of the first sheet of a package in memory, copied out of the reader's table.
tu::Result<Rows> readRows(std::string package);

using testsupport::pathOf;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::u8;
using testsupport::writeFile;

}  // namespace xlsx::test
