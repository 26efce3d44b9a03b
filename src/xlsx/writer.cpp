// The workbook writer: one assembler per package part, text cells only.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "base/format.h"
#include "base/utf.h"
#include "xlsx/fs.h"
#include "xlsx/ns.h"
#include "xlsx/workbook.h"

namespace xlsx {

namespace {

// Collects rows of text in memory and turns them into a complete XLSX package on request. writeRow
// validates the cell reference, cleans each text with cellText and stores a column with an index
// into the interned strings. The const functions later build the XML from that state, so package
// and save can run repeatedly and reflect the rows and properties set so far. The index written in
// a sheet cell is the position of its text in strings_, so the order of that vector must never
// change. The part names, content types and relationship ids in the fixed XML have to agree with
// one another and with the names package uses.
constexpr std::string_view kDecl =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view kMainNs = ns::kMain;
constexpr std::string_view kRelNs = ns::kRel;

// Column numbers are 1-based and have no zero digit, hence the col - 1 in both the remainder and
// the division. Letters come out last first and are reversed at the end: 28 gives 'B', then 27 /
// 26 = 1 gives 'A', so the name is "AB"; 26 gives 'Z' and stops. Column 0 would give an empty
// name.
std::string colName(uint32_t col) {
    std::string s;
    for (; col > 0; col = (col - 1) / 26) s += static_cast<char>('A' + (col - 1) % 26);
    std::reverse(s.begin(), s.end());
    return s;
}

// "A1" → column 1, row 1. Letters in capitals, a row number without leading zeros.
bool parseCell(std::string_view ref, uint32_t& col, uint64_t& row) {
    size_t i = 0;
    col = 0;
    // At most three letters are taken, so col cannot overflow; a fourth letter is left for the
    // digit loop, which rejects it. "XFD" gives 24 * 676 + 6 * 26 + 4 = 16384, the last column
    // allowed.
    while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && i < 3) {
        col = col * 26 + static_cast<uint32_t>(ref[i] - 'A' + 1);
        ++i;
    }
    // Rejects a reference without letters or without digits. Refusing a leading '0' also rules out
    // row 0, which lets writeRow use row - 1 as an index. Eighteen digits at most fit in 64 bits,
    // so the sum below cannot wrap; the limit on rows itself is left to the caller.
    if (i == 0 || i == ref.size() || ref[i] == '0' || ref.size() - i > 18) return false;
    row = 0;
    for (; i < ref.size(); ++i) {
        if (ref[i] < '0' || ref[i] > '9') return false;
        row = row * 10 + static_cast<uint64_t>(ref[i] - '0');
    }
    return col >= 1 && col <= kMaxCols;
}

// Valid UTF-8 (ill-formed bytes become U+FFFD), at most kMaxCellBytes long, cut only
// between characters.
std::string cellText(std::string_view s) {
    std::string out;
    out.reserve(std::min(s.size(), kMaxCellBytes));
    for (size_t i = 0; i < s.size();) {
        size_t n = 1;  // ASCII needs no decoding
        if (static_cast<unsigned char>(s[i]) >= 0x80) {
            char32_t cp;
            n = tu::decodeUtf8(s, i, cp);
        }
        // A length of zero from the decoder marks an ill-formed sequence: the three bytes of
        // U+FFFD are written and the input moves on by a single byte, so the loop always advances
        // and decoding resumes at the next byte.
        std::string_view piece = n > 0 ? s.substr(i, n) : std::string_view("\xEF\xBF\xBD");
        // The limit applies to the output, where a replaced byte counts as three. Stopping at the
        // first piece that does not fit, instead of trying later shorter ones, keeps the result a
        // prefix of the cleaned text: with 32766 bytes written, a two-byte character ends it
        // there.
        if (out.size() + piece.size() > kMaxCellBytes) break;
        out.append(piece);
        i += n > 0 ? n : 1;
    }
    return out;
}

// Element content. Characters XML cannot carry (C0 controls other than tab and line
// ends, U+FFFE, U+FFFF) are written as the format's _xHHHH_ escapes, and an underscore
// that would start such an escape as _x005F_, so every text reads back as written
// (so is an underscore followed by x with fewer than seven bytes left).
// A carriage return is written as a character reference, which survives the line-end
// normalisation of XML readers.
void escapeText(std::string& out, std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i) {
        // Unsigned, so that the bytes of multi-byte characters compare as 0x80 and above and are
        // not caught by the test for control characters.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '\r') {
            out += "&#13;";
        } else if (c < 0x20 && c != '\t' && c != '\n') {
            // Exactly enough for the seven characters of an escape such as "_x001F_" and the
            // terminating zero.
            char buf[8];
            std::snprintf(buf, sizeof buf, "_x%04X_", c);
            out += buf;
        } else if (c == 0xEF && s.substr(i, 3) == "\xEF\xBF\xBE") {
            out += "_xFFFE_";
            // Together with the loop's own increment this passes the three bytes of the character.
            i += 2;
        } else if (c == 0xEF && s.substr(i, 3) == "\xEF\xBF\xBF") {
            out += "_xFFFF_";
            i += 2;
        } else if (c == '_' && s.substr(i + 1, 1) == "x" &&
                   (i + 7 > s.size() || hexEscapeAt(s, i))) {
            // Only the underscore is replaced and the rest follows as ordinary text: "_x0041_"
            // becomes "_x005F_x0041_". unescapeText turns the first seven characters back into '_'
            // and finds no underscore in front of the remaining "x0041_", so the original returns
            // instead of "A".
            out += "_x005F_";
        } else {
            out += static_cast<char>(c);
        }
    }
}

// Tells whether the text needs xml:space="preserve", without which a reader may trim white space
// at its ends. White space inside the text does not count, and the test for empty must come first
// because front and back need a character.
bool needsPreserve(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    return !s.empty() && (ws(s.front()) || ws(s.back()));
}

// `custom`: the package has docProps/custom.xml.
std::string contentTypes(bool custom) {
    // The flag must be the same one that decides whether package adds docProps/custom.xml, here
    // and in rootRels; otherwise the package would declare a part it lacks or hold one it does not
    // declare.
    return std::string(kDecl) + "<Types xmlns=\"" + std::string(ns::kContentTypes) +
           "\">"
           "<Default Extension=\"rels\" "
           "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
           "ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/"
           ">"
           "<Override PartName=\"/xl/sharedStrings.xml\" "
           "ContentType=\"application/"
           "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>" +
           (custom ? "<Override PartName=\"/docProps/custom.xml\" "
                     "ContentType=\"application/"
                     "vnd.openxmlformats-officedocument.custom-properties+xml\"/>"
                   : "") +
           "</Types>";
}

std::string rootRels(bool custom) {
    return std::string(kDecl) + "<Relationships xmlns=\"" + std::string(ns::kPackageRels) +
           "\">"
           "<Relationship Id=\"rId1\" Type=\"" +
           std::string(kRelNs) + "/officeDocument\" Target=\"xl/workbook.xml\"/>" +
           (custom ? "<Relationship Id=\"rId2\" Type=\"" + std::string(kRelNs) +
                         "/custom-properties\" Target=\"docProps/custom.xml\"/>"
                   : std::string()) +
           "</Relationships>";
}

// A property's name (an attribute) or value: the markup's characters as references; a
// tab or line end as a character reference, which survives the normalisation of
// attribute values; other C0 controls, which XML cannot carry in any form, left out.
void escapeProperty(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
}

// The sheet name is the one writeRow accepts, and r:id="rId1" has to match the worksheet entry in
// workbookRels.
std::string workbookXml() {
    return std::string(kDecl) + "<workbook xmlns=\"" + std::string(kMainNs) + "\" xmlns:r=\"" +
           std::string(kRelNs) +
           "\"><bookViews><workbookView activeTab=\"0\"/></bookViews>"
           "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

std::string workbookRels() {
    // The namespace becomes part of the format string, so it must not contain a percent sign.
    // Targets are relative to the xl folder, where the workbook part lies.
    std::string rel =
        "<Relationship Id=\"rId%d\" Type=\"" + std::string(kRelNs) + "/%s\" Target=\"%s\"/>";
    return std::string(kDecl) + "<Relationships xmlns=\"" + std::string(ns::kPackageRels) + "\">" +
           tu::fmt(rel, 1, "worksheet", "worksheets/sheet1.xml") +
           tu::fmt(rel, 2, "styles", "styles.xml") +
           tu::fmt(rel, 3, "sharedStrings", "sharedStrings.xml") + "</Relationships>";
}

// The default cell format only: applications expect a style sheet to be present.
std::string stylesXml() {
    // Cells are written without a style attribute and therefore use entry 0 of cellXfs, the single
    // xf here. Each count attribute has to match the number of elements inside it.
    return std::string(kDecl) + "<styleSheet xmlns=\"" + std::string(kMainNs) +
           "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
           "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
           "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border>"
           "</borders><cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\"/></cellStyleXfs><cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" "
           "fillId=\"0\" borderId=\"0\" xfId=\"0\"/></cellXfs><cellStyles count=\"1\">"
           "<cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
}

}  // namespace

// Returns the zero-based position of the text in strings_, adding it when new. uses_ grows on
// repeats too, so writing "a", "b", "a" returns 0, 1, 0 and leaves three uses of two strings.
uint32_t Writer::intern(std::string text) {
    ++uses_;
    auto [it, added] = index_.try_emplace(std::move(text), static_cast<uint32_t>(strings_.size()));
    // Copied from the map's key because the argument has already been moved into it. The index was
    // taken from the size before this push, so both stay in step.
    if (added) strings_.push_back(it->first);
    return it->second;
}

tu::Result<void> Writer::writeRow(std::string_view sheet, std::string_view cell,
                                  const std::vector<std::string>& texts) {
    if (sheet != "Sheet1") return tu::fail(tu::fmt("sheet %s is not exist", sheet));
    uint32_t col;
    uint64_t row;
    if (!parseCell(cell, col, row)) {
        return tu::fail(tu::fmt("cannot convert cell %q to coordinates", cell));
    }
    if (row > kMaxRows) return tu::fail("row number exceeds maximum limit");
    // parseCell has kept col between 1 and kMaxCols, so the subtraction cannot wrap. Starting at
    // column 16384 leaves room for one text. All checks come before the first change, so a refused
    // call leaves the workbook as it was.
    if (texts.size() > kMaxCols - col + 1) return tu::fail("column number exceeds maximum limit");
    if (texts.empty()) return {};
    // Rows skipped over become empty entries: a first write at "C7" makes seven, and the texts go
    // into rows_[6] from column 3.
    if (rows_.size() < row) rows_.resize(row);
    auto& cells = rows_[row - 1];
    for (const auto& t : texts) {
        uint32_t idx = intern(cellText(t));
        if (cells.empty() || cells.back().first < col) {
            cells.emplace_back(col, idx);  // the usual case: a row written left to right once
        } else {
            // String index 0 is the smallest possible second member, so the search lands on an
            // existing entry for this column whatever string it holds. Inserting at that point
            // keeps the row sorted by column, which the search and the written XML rely on.
            auto at = std::lower_bound(cells.begin(), cells.end(), std::pair{col, 0u});
            if (at != cells.end() && at->first == col)
                at->second = idx;  // a cell written again: the later text wins
            else
                cells.insert(at, {col, idx});
        }
        ++col;
    }
    return {};
}

std::string Writer::sheetXml() const {
    std::string x;
    sheetXml([&](std::string_view piece) { x.append(piece); });
    return x;
}

// The view given to the sink points into a buffer that is cleared and reused, so the sink must
// consume or copy it during the call.
void Writer::sheetXml(const std::function<void(std::string_view)>& sink) const {
    constexpr size_t kPiece = size_t{1} << 18;
    std::string x = std::string(kDecl) + "<worksheet xmlns=\"" + std::string(kMainNs) +
                    "\"><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
                    "</sheetViews><sheetData>";
    x.reserve(kPiece + 4096);
    char num[16];
    auto append = [&](uint32_t v) {
        auto [end, ec] = std::to_chars(num, num + sizeof num, v);
        x.append(num, end);
    };
    for (size_t n = 0; n < rows_.size(); ++n) {
        const auto& cells = rows_[n];
        // Rows without cells are left out; the r attribute carries the real row number, so the gap
        // is not lost.
        if (cells.empty()) continue;
        auto row = static_cast<uint32_t>(n + 1);
        x += "<row r=\"";
        append(row);
        x += "\">";
        for (const auto& [col, idx] : cells) {
            x += "<c r=\"";
            x += colName(col);
            append(row);
            x += "\" t=\"s\"><v>";
            append(idx);
            x += "</v></c>";
        }
        x += "</row>";
        // Tested between rows, so a piece always ends after a whole row and may exceed the limit
        // by up to nearly one row.
        if (x.size() >= kPiece) {
            sink(x);
            x.clear();
        }
    }
    x += "</sheetData></worksheet>";
    // Runs even for a workbook without rows, when this one piece is the whole sheet.
    sink(x);
}

std::string Writer::sharedStringsXml() const {
    std::string x = std::string(kDecl) + "<sst xmlns=\"" + std::string(kMainNs) + "\" count=\"" +
                    std::to_string(uses_) + "\" uniqueCount=\"" + std::to_string(strings_.size()) +
                    "\">";
    // Written in the order of strings_, since a cell refers to its text by position alone; sorting
    // or skipping entries, even empty ones, would shift the texts of other cells.
    for (const auto& s : strings_) {
        if (s.empty()) {
            x += "<si><t/></si>";
            continue;
        }
        x += needsPreserve(s) ? "<si><t xml:space=\"preserve\">" : "<si><t>";
        escapeText(x, s);
        x += "</t></si>";
    }
    return x + "</sst>";
}

void Writer::setProperty(std::string_view name, std::string_view value) {
    for (auto& p : properties_) {
        if (p.name == name) {
            p.value = cellText(value);
            return;
        }
    }
    properties_.push_back({cellText(name), cellText(value)});
}

// Each property a text (vt:lpwstr), under the one format id that custom properties
// share; their ids count from 2.
std::string Writer::customXml() const {
    std::string x = std::string(kDecl) + "<Properties xmlns=\"" + std::string(ns::kCustomProps) +
                    "\" xmlns:vt=\"" + std::string(ns::kVTypes) + "\">";
    int pid = 2;
    for (const auto& p : properties_) {
        x += tu::fmt(
            "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"%d\" name=\"", pid++);
        // Name and value are appended outside the format call, so a percent sign in them stays
        // plain text.
        escapeProperty(x, p.name);
        x += "\"><vt:lpwstr>";
        escapeProperty(x, p.value);
        x += "</vt:lpwstr></property>";
    }
    return x + "</Properties>";
}

tu::Result<std::string> Writer::package() const {
    ZipWriter z(memory_);
    const bool custom = !properties_.empty();
    // From here r keeps the first failure: each later step runs only while r holds success, and
    // the error is passed on before finish is reached.
    tu::Result<void> r = z.add("[Content_Types].xml", contentTypes(custom));
    if (r) r = z.add("_rels/.rels", rootRels(custom));
    if (r) r = z.add("xl/workbook.xml", workbookXml());
    if (r) r = z.add("xl/_rels/workbook.xml.rels", workbookRels());
    if (r) {
        z.begin("xl/worksheets/sheet1.xml");
        // The sheet goes to the compressor piece by piece, so its whole XML is never held in one
        // string. The result of the part is taken from end.
        sheetXml([&](std::string_view piece) { z.write(piece); });
        r = z.end();
    }
    if (r) r = z.add("xl/styles.xml", stylesXml());
    if (r) r = z.add("xl/sharedStrings.xml", sharedStringsXml());
    if (r && custom) r = z.add("docProps/custom.xml", customXml());
    if (!r) return tu::fail(r.error());
    return z.finish();
}

namespace {

tu::Result<void> checkPath(const std::string& path) {
    // Counts bytes, not characters: 207 pass and 208 fail. save and checkSave share this test, so
    // both refuse the same lengths.
    if (path.size() > kMaxPathBytes) return tu::fail("file name length exceeds maximum limit");
    return {};
}

}  // namespace

tu::Result<void> Writer::save(const std::string& path) const {
    if (auto r = checkPath(path); !r) return r;
    // The whole package is built in memory first, so a compression failure returns before
    // replaceFile is called and the target is left alone.
    auto bytes = package();
    if (!bytes) return tu::fail(bytes.error());
    return replaceFile(path, *bytes);
}

tu::Result<void> Writer::checkSave(const std::string& path) {
    if (auto r = checkPath(path); !r) return r;
    return checkReplace(path);
}

}  // namespace xlsx
