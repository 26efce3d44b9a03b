// The rules by which a sheet's cells become rows of texts, over small packages built in
// memory.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/cases.h"
#include "xlsx/pkg.h"

namespace xlsx::test {
namespace {

// One sheet and the rows it must give. A row's place in `want` is its number in the sheet less
// one, so a gap shows as an empty row and a skipped column as an empty text, while rows and cells
// without a value at the end are left out.
struct ListingCase {
    const char* name;
    std::string sheetData;
    Rows want;
};

class Listing : public testing::TestWithParam<ListingCase> {};

// Reading has to succeed for each of these sheets, even those with a cell reference that cannot be
// read: such a reference shortens the listing but is no error. A bad row number does fail the
// reading, see RowNumberError.
TEST_P(Listing, RowsAndCellsByTheirReferencesOrPosition) {
    const ListingCase& c = GetParam();
    auto rows = readRows(sheetBook(c.sheetData));
    ASSERT_TRUE(rows) << rows.error().text;
    EXPECT_EQ(*rows, c.want);
}

// The cell has no reference, so its position in the row gives its column. kListing is built from
// this string when the program starts, and objects of one source file are initialized in the order
// they are defined, so it has to stay above that table.
const std::string kInlineA = "<c t='inlineStr'><is><t>a</t></is></c>";

// A formula the writing program did not compute has no saved result: its cell is
// marked so; a formula whose result is empty, a value and an empty cell are not.
TEST(Unsaved, FormulaWithoutItsResult) {
    // Three formulas here lack a result: B1 and D3 have no <v> at all, F3 has an empty one. C1
    // also has an empty <v>, but its type 'str' makes that a computed empty text, and E1 has its
    // value saved.
    auto wb = Workbook::fromBytes(
        sheetBook("<row r='1'><c r='A1'><v>1</v></c><c r='B1'><f>A1*2</f></c>"
                  "<c r='C1' t='str'><f>\"\"</f><v></v></c><c r='E1'><f>A1</f><v>1</v></c></row>"
                  "<row r='3'><c r='D3'><f>A1+1</f></c><c r='F3'><f>A1+2</f><v></v></c></row>"));
    ASSERT_TRUE(wb) << wb.error().text;
    auto rows = wb->rows(wb->sheets().front());
    ASSERT_TRUE(rows) << rows.error().text;
    std::vector<std::pair<size_t, size_t>> marked;
    // The scan covers the empty second row and goes one row and one column past the data, which
    // ends at F3 (row index 2, column index 5). `unsaved` has to answer false for those places as
    // well.
    for (size_t i = 0; i < 4; ++i)
        for (size_t k = 0; k < 7; ++k)
            if (rows->unsaved(i, k)) marked.push_back({i, k});
    // Pairs of row and column counted from zero, in the order of the loops above: B1 is {0, 1}, D3
    // is {2, 3} and F3 is {2, 5}.
    const std::vector<std::pair<size_t, size_t>> want = {{0, 1}, {2, 3}, {2, 5}};
    EXPECT_EQ(marked, want);
}

// A row filled up to the last column a sheet can have. XFD is 24 * 676 + 6 * 26 + 4 = 16384, so
// the only text stands at index 16383 and 16383 empty ones come before it.
std::vector<std::string> xfdRow() {
    std::vector<std::string> xfd(16384);
    xfd.back() = "1";
    return xfd;
}

// A row or cell without a reference takes the place after the one before it, and a row listed
// again is merged into the first. In "row listed again after later rows" A1 changes from 1 to 9,
// B1 keeps its 2, D1 adds 4 and C1 is filled with an empty text. In the row 0 case both rows
// without a number follow a row 0, so both are row 1 and give {"1", "2"}. An unreadable reference
// drops its whole row and what lies below: with the bad 2B in the second listing of row 2, rows 2
// and 3 both go, though they had been read.
const ListingCase kListing[] = {
    {"empty sheet", "", {}},
    {"only formatted, empty rows",
     "<row r='1' s='1' customFormat='1'/><row r='9'><c r='A9'/></row>",
     {}},
    {"values in rows 3 and 5",
     "<row r='3'><c r='A3'><v>1</v></c></row><row r='5'><c r='B5'><v>2</v></c></row>",
     {{}, {}, {"1"}, {}, {"", "2"}}},
    {"column K",
     "<row r='1'><c r='K1'><v>7</v></c></row>",
     {{"", "", "", "", "", "", "", "", "", "", "7"}}},
    {"no references",
     "<row>" + kInlineA + "<c><v>1</v></c></row><row><c><v>2</v></c></row>",
     {{"a", "1"}, {"2"}}},
    {"cell after a referenced one",
     "<row r='2'><c r='C2'><v>1</v></c><c><v>2</v></c></row>",
     {{}, {"", "", "1", "2"}}},
    {"row after a referenced one",
     "<row r='3'><c><v>1</v></c></row><row><c><v>2</v></c></row>",
     {{}, {}, {"1"}, {"2"}}},
    {"trailing rows and cells without value",
     "<row r='1'><c r='A1'><v>1</v></c><c r='B1'><v></v></c></row>"
     "<row r='7' s='1' customFormat='1'/><row r='8'><c r='A8'/></row>",
     {{"1"}}},
    {"formula without a result still counts",
     "<row r='1'><c r='B1'><f>1/0</f></c></row>",
     {{"", ""}}},
    {"lower-case reference", "<row r='1'><c r='b1'><v>1</v></c></row>", {{"", "1"}}},
    {"last column XFD", "<row r='1'><c r='XFD1'><v>1</v></c></row>", {xfdRow()}},
    {"unreadable reference ends the listing at its row",
     "<row r='1'><c r='A1'><v>1</v></c></row><row r='2'><c r='A2'><v>2</v></c></row>"
     "<row r='3'><c r='A3'><v>3</v></c><c r='3C'><v>x</v></c></row><row r='4'><c "
     "r='A4'><v>4</v></c></row>",
     {{"1"}, {"2"}}},
    {"a cell past XFD is not kept, the listing goes on",
     "<row r='1'><c r='A1'><v>1</v></c></row><row r='2'><c r='A2'><v>2</v></c><c "
     "r='XFE2'><v>x</v></c></row><row r='3'><c r='A3'><v>3</v></c></row>",
     {{"1"}, {"2"}, {"3"}}},
    {"unreadable reference after empty rows",
     "<row r='1'><c r='A1'><v>1</v></c></row><row r='2'/>"
     "<row r='3'><c r='A'><v>3</v></c></row>",
     {{"1"}}},
    {"row listed twice",
     "<row r='1'><c r='A1'><v>1</v></c><c r='C1'><v>3</v></c></row><row r='1'><c "
     "r='B1'><v>2</v></c></row>",
     {{"1", "2", "3"}}},
    {"row 0 lists nothing, the rows after it count on from it",
     "<row r='0'><c><v>0</v></c><c r='B0'><v>0</v></c></row><row><c><v>1</v></c></row>"
     "<row r='0'><c r='A0'><v>0</v></c></row><row><c r='B1'><v>2</v></c></row>",
     {{"1", "2"}}},
    {"rows out of order",
     "<row r='2'><c r='A2'><v>2</v></c></row><row r='1'><c r='A1'><v>1</v></c></row>",
     {{"1"}, {"2"}}},
    {"row listed again after later rows",
     "<row r='1'><c r='A1'><v>1</v></c><c r='B1'><v>2</v></c></row><row "
     "r='2'><c><v>3</v></c></row><row r='1'><c r='A1'><v>9</v></c><c r='D1'><v>4</v></c></row>",
     {{"9", "2", "", "4"}, {"3"}}},
    {"unreadable reference in a row listed again drops it and the rows after it",
     "<row r='1'><c><v>1</v></c></row><row r='2'><c><v>2</v></c></row><row "
     "r='3'><c><v>3</v></c></row><row r='2'><c r='B2'><v>x</v></c><c r='2B'/></row>",
     {{"1"}}},
    {"rows after a gap then one listed again before the gap",
     "<row r='4'><c><v>4</v></c></row><row r='2'><c r='B2'><v>2</v></c></row>",
     {{}, {"", "2"}, {}, {"4"}}},
    {"elements of other namespaces are skipped",
     "<row r='1' xmlns:x='urn:x'><x:c r='A1'><v>9</v></x:c><c "
     "r='B1'><v>1</v><x:v>8</x:v></c></row>",
     {{"", "1"}}},
};
// The suite has no prefix, which gtest allows. The names made from the cases have to be unique
// within the suite and of letters, digits and underscores only, or gtest stops before it runs
// anything, so a new case needs a name of its own.
INSTANTIATE_TEST_SUITE_P(, Listing, testing::ValuesIn(kListing), testsupport::CaseName{});

// A row with cells past XFD, by reference or by position, holds those up to XFD and
// says it was cut; one with no cell before XFD stays, at the end too.
TEST(ListingPastXfd, RowsWithCellsPastTheLastColumnAreMarkedCut) {
    // Row 2 goes past the end by position: its cells have no references and there is one more of
    // them than the 16384 columns, so the last would be XFE. Row 3 does so by reference, with XFE3
    // as its only cell.
    std::string wide = "<row r='2'>";
    for (int i = 0; i < 16385; ++i) wide += "<c><v>1</v></c>";
    wide += "</row>";
    auto wb = Workbook::fromBytes(sheetBook("<row r='1'><c r='A1'><v>1</v></c></row>" + wide +
                                            "<row r='3'><c r='XFE3'><v>x</v></c></row>"));
    ASSERT_TRUE(wb) << wb.error().text;
    auto rows = wb->rows(wb->sheets().front());
    ASSERT_TRUE(rows) << rows.error().text;
    // Row 3 keeps no cell and is the last one, where a row without values is otherwise left out.
    // It has to be counted all the same, or the mark that it was cut would be lost with it.
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_FALSE((*rows)[0].cut());
    EXPECT_TRUE((*rows)[1].cut());
    EXPECT_EQ((*rows)[1].size(), 16384u);
    EXPECT_TRUE((*rows)[2].cut());
    EXPECT_TRUE((*rows)[2].empty());
}

// A <row> element whose number is refused, and the whole text of the error it gives.
struct RowNumberCase {
    const char* row;
    const char* want;
};

class RowNumberError : public testing::TestWithParam<RowNumberCase> {};

// One bad row number fails the reading of the whole sheet, with no rows returned, where an
// unreadable cell reference only ends the listing.
TEST_P(RowNumberError, Reported) {
    const RowNumberCase& c = GetParam();
    auto rows = readRows(sheetBook(c.row));
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().text, c.want);
}

// Passed to NumberedCaseName as a template argument, so it has to be a function named at compile
// time.
std::string rowLabel(const RowNumberCase& c) {
    return c.row;
}

// The last row of a sheet is 1048576 (2 to the power 20), so 1048577 is the first number too high.
// Zero is missing here because it is no error: kListing has a sheet with r='0' that reads.
const RowNumberCase kRowNumberErrors[] = {
    {"<row r='1.5'/>", "invalid row number \"1.5\""},
    {"<row r='x'/>", "invalid row number \"x\""},
    {"<row r='-1'/>", "invalid row number \"-1\""},
    {"<row r='1048577'/>", "row number exceeds maximum limit"},
};
INSTANTIATE_TEST_SUITE_P(, RowNumberError, testing::ValuesIn(kRowNumberErrors),
                         testsupport::NumberedCaseName<rowLabel>{});

// Cells name these strings by position, from 0 "plain" to 8, the one with the tabs, so a new one
// belongs at the end; index 9 is used as one that does not exist. An escape _xHHHH_ stands for a
// UTF-16 unit: _x0041_ gives A, _x005F_ an underscore that starts no new escape, and the pair
// _xD83D__xDE00_ one character. Control characters written as escapes vanish (_x0001_, _x0009_,
// _x000A_, _x000D_), while a tab or line feed written directly or as &#9; stays. Phonetic text in
// <rPh> is not part of the string.
const char* kStrings =
    "<si><t>plain</t></si>"
    "<si><r><t>rich</t></r><r><rPr><b/></rPr><t xml:space='preserve'> text</t></r>"
    "<rPh sb='0' eb='1'><t>PHON</t></rPh></si>"
    "<si><t>a_x0041__x0001_b_x000a_c_x005F_x0041_ _xD83D__xDE00_</t></si>"
    "<si><t/></si>"
    "<si><t>12</t></si>"
    "<si><t xml:space='preserve'>  spaced  </t></si>"
    "<si><t>L1_x000D_\nL2</t></si>"
    "<si><t>A_x0041__x0009_B</t></si>"
    "<si><t xml:space='preserve'>\ttab&#9;_x000A_</t></si>";

// Cell format i has the format number kXfs[i].
const int kXfs[] = {0,   2,   1,   9,  10, 11, 37, 39, 14, 22,  164,
                    165, 166, 167, 49, 5,  20, 4,  3,  48, 168, 169};

// The <xf> in cellStyleXfs is a trap: counted as a cell format, it would shift the others by one.
// The two formats inside <dxfs> are traps too: 169 is defined nowhere else, so a cell using it
// keeps its plain number, and 164 must remain 0.00, or the 12 of cell format 10 would turn into a
// date.
std::string styles() {
    std::string s =
        "<numFmts count='5'><numFmt numFmtId='164' formatCode='0.00'/>"
        "<numFmt numFmtId='165' formatCode='YYYY\\-MM\\-DD'/><numFmt numFmtId='166' "
        "formatCode='[Red]0.0'/>"
        "<numFmt numFmtId='167' formatCode='[h]:mm'/>"
        "<numFmt numFmtId='168' formatCode='\"rreded\"0'/></numFmts>"
        "<cellStyleXfs count='1'><xf numFmtId='14'/></cellStyleXfs><cellXfs>";
    // Written in the order of kXfs, because a cell's s attribute is an index into this list: s='8'
    // picks kXfs[8], number format 14.
    for (int id : kXfs) s += "<xf numFmtId='" + std::to_string(id) + "' applyNumberFormat='1'/>";
    // Formats of conditional formatting: they define no format of the cells.
    return s +
           "</cellXfs><dxfs count='2'><dxf><numFmt numFmtId='169' formatCode='yyyy'/></dxf>"
           "<dxf><numFmt numFmtId='164' formatCode='yyyy'/></dxf></dxfs>";
}

struct CellCase {
    std::string cell;  // the attributes and content of <c r='A1' ...>
    std::string want;  // the text; "(none)" for a cell without a value
};

// Reads a workbook whose only cell is A1. The ASSERT needs a function that returns void, and it
// leaves only this function, so a caller should have nothing to do after the call that depends on
// success.
void checkCell(const CellCase& c, const std::string& workbookPr = "") {
    Book b;
    // `c.cell` starts inside the opening tag and brings the '>' that closes it: "t='s'><v>0</v>"
    // becomes <c r='A1' t='s'><v>0</v></c>.
    b.sheetData = "<row r='1'><c r='A1' " + c.cell + "</c></row>";
    b.sharedStrings = kStrings;
    b.styles = styles();
    b.workbookPr = workbookPr;
    auto rows = readRows(bookOf(b));
    ASSERT_TRUE(rows) << rows.error().text;
    // A cell without a value leaves the sheet with no rows at all, which is how "(none)" is told
    // from an empty text: shared string 3 is empty and gives "(none)", while a 'str' formula with
    // an empty <v> keeps its row and gives "".
    std::string got = rows->empty() ? "(none)" : rows->at(0).at(0);
    EXPECT_EQ(got, c.want);
}

std::string cellLabel(const CellCase& c) {
    return c.cell;
}

// Three tables run through this suite, so each instantiation below needs a prefix of its own.
class CellText : public testing::TestWithParam<CellCase> {};

TEST_P(CellText, Read) {
    checkCell(GetParam());
}

// A shared string index that is out of range, negative or too large for an integer gives the text
// of <v> itself, as does an inline string without <is>. Booleans, errors and ISO dates also come
// out as they are stored. The long decimal of type 'str' is not rounded, unlike the same digits in
// a numeric cell.
const CellCase kByKindOfCell[] = {
    {"t='s'><v>0</v>", "plain"},
    {"t='s'><v>1</v>", "rich text"},
    {"t='s'><v>2</v>", "aAbc_x0041_ 😀"},
    {"t='s'><v>5</v>", "  spaced  "},
    {"t='s'><v>6</v>", "L1\nL2"},
    {"t='s'><v>7</v>", "AAB"},
    {"t='s'><v>8</v>", "\ttab\t"},
    {"t='s'><v>3</v>", "(none)"},
    {"t='s'><v>9</v>", "9"},
    {"t='s'><v>-1</v>", "-1"},
    {"t='s'><v>99999999999999999999</v>", "99999999999999999999"},
    {"t='inlineStr'><is><t>in&amp;line</t></is>", "in&line"},
    {"t='inlineStr'><is><r><t>a</t></r><r><t>b_x0009_</t></r><rPh><t>x</t></rPh></is>", "ab"},
    {"t='inlineStr'><v>7</v>", "7"},
    {"t='str'><f>A2</f><v>from formula</v>", "from formula"},
    {"t='str'><f>A2</f><v></v>", ""},
    {"t='str'><v>0.30000000000000004</v>", "0.30000000000000004"},
    {"t='b'><v>1</v>", "1"},
    {"t='b'><v>0</v>", "0"},
    {"t='e'><f>1/0</f><v>#DIV/0!</v>", "#DIV/0!"},
    {"t='d'><v>2024-01-31T00:00:00</v>", "2024-01-31T00:00:00"},
    {"><v>12</v>", "12"},
    {"t='n'><v> 12 </v>", " 12 "},
};
INSTANTIATE_TEST_SUITE_P(ByKindOfCell, CellText, testing::ValuesIn(kByKindOfCell),
                         testsupport::NumberedCaseName<cellLabel>{});

// A number with up to ten decimals keeps its text, even a final zero (0.1234567890); with eleven
// or more it is rounded and written anew, so 1.500000000000 becomes 1.5. The result has at most 15
// significant digits and nothing past the 15th decimal: 0.0000123456789012345 ends as
// 1.2345678901e-05, and -0.0000000000000001 as 0 without its sign. Rewritten numbers take the
// exponent form from a million up and below 0.0001. 1e-20 has no decimals and 1.2.345678901234 is
// no number, so both stay.
const CellCase kLongDecimalsRounded[] = {
    {"><f>0.1+0.2</f><v>0.30000000000000004</v>", "0.3"},
    {"><v>1.10000000000000009</v>", "1.1"},
    {"><v>-2.99999999999999999</v>", "-3"},
    {"><v>0.12345678901</v>", "0.12345678901"},
    {"><v>0.1234567890</v>", "0.1234567890"},
    {"><v>1.500000000000</v>", "1.5"},
    {"><v>1500000.00000000001</v>", "1.5e+06"},
    {"><v>999999.99999999999999</v>", "1e+06"},
    {"><v>123456.123456789012345</v>", "123456.123456789"},
    {"><v>0.0000123456789012345</v>", "1.2345678901e-05"},
    {"><v>0.000100000000000001</v>", "0.0001"},
    {"><v>-0.0000000000000001</v>", "0"},
    {"><v>.12345678901234567</v>", "0.123456789012346"},
    {"><v>1e-20</v>", "1e-20"},
    {"><v>1.2.345678901234</v>", "1.2.345678901234"},
    {"t='s'><v>4</v>", "12"},
};
INSTANTIATE_TEST_SUITE_P(LongDecimalsRounded, CellText, testing::ValuesIn(kLongDecimalsRounded),
                         testsupport::NumberedCaseName<cellLabel>{});

// A numeric cell, as it has no t attribute. `xf` is an index into kXfs, not a number format:
// styled(1, "12") uses format 2 and reads "12.00".
std::string styled(int xf, std::string v) {
    return "s='" + std::to_string(xf) + "'><v>" + v + "</v>";
}

// Two decimals are rounded, with exact halves going to the even digit (0.125 to 0.12, 0.375 to
// 0.38), but formats without decimals cut: 2.7 gives 2 and -2.7 gives -2, or (2) with format 37. A
// result of zero loses its minus sign. Dates have one layout whatever the format: a whole day
// gives the date, a fraction adds the time, and a value below 1 is a time only. 45322.99999999 is
// under a millisecond short of midnight and rounds to the next day; 2958465.999999999 would round
// past the year 9999, so its text stays. An index past the last cell format leaves the number
// alone.
const CellCase kNumberFormats[] = {
    {styled(0, "12.5"), "12.5"},
    {styled(1, "12"), "12.00"},
    {"s='1' t='s'><v>4</v>", "12.00"},
    {"s='1' t='inlineStr'><is><t>abc</t></is>", "abc"},
    {"s='1' t='inlineStr'><is><t> 12</t></is>", " 12"},
    {styled(1, "0.125"), "0.12"},
    {styled(1, "0.375"), "0.38"},
    {styled(1, "-0.001"), "0.00"},
    {styled(1, "1e3"), "1000.00"},
    {styled(17, "1234567.891"), "1234567.89"},
    {styled(2, "2.7"), "2"},
    {styled(2, "-2.7"), "-2"},
    {styled(18, "1234.5"), "1234"},
    {styled(2, "-0.5"), "0"},
    {styled(3, "0.256"), "26%"},
    {styled(4, "0.256"), "25.60%"},
    {styled(5, "1234"), "1e+03"},
    {styled(19, "0.00123"), "1e-03"},
    {styled(5, "-0"), "0e+00"},
    {styled(19, "-0.0"), "0e+00"},
    {styled(5, "-0.4"), "-4e-01"},
    {styled(3, "-0.001"), "0%"},
    {styled(4, "-0"), "0.00%"},
    {styled(6, "-0"), "0"},
    {styled(7, "-0.0"), "0.00"},
    {styled(6, "2.7"), "2"},
    {styled(6, "-2.7"), "(2)"},
    {styled(7, "1.5"), "1.50"},
    {styled(7, "-1.5"), "(1.50)"},
    {styled(8, "45322"), "2024-01-31"},
    {styled(8, "1"), "1900-01-01"},
    {styled(8, "59"), "1900-02-28"},
    {styled(8, "60"), "1900-02-29"},
    {styled(8, "61"), "1900-03-01"},
    {styled(8, "-1"), "-1"},
    {styled(8, "2958465"), "9999-12-31"},
    {styled(9, "2958465.5"), "9999-12-31 12:00:00"},
    {styled(9, "2958465.999999999"), "2958465.999999999"},
    {styled(8, "2958466"), "2958466"},
    {styled(8, "abc"), "abc"},
    {styled(9, "45322.5"), "2024-01-31 12:00:00"},
    {styled(9, "45322.99999999"), "2024-02-01"},
    {styled(16, "0.75"), "18:00:00"},
    {styled(10, "12"), "12"},
    {styled(11, "45322"), "2024-01-31"},
    {styled(12, "12"), "12"},
    {styled(13, "1.5"), "1900-01-01 12:00:00"},
    {styled(14, "12"), "12"},
    {styled(15, "12"), "12"},
    {styled(20, "45322"), "2024-01-31"},
    {styled(21, "45322"), "45322"},
    {styled(static_cast<int>(std::size(kXfs)), "12"), "12"},
    {styled(999, "12"), "12"},
    {styled(1, "0.30000000000000004"), "0.30"},
};
INSTANTIATE_TEST_SUITE_P(NumberFormats, CellText, testing::ValuesIn(kNumberFormats),
                         testsupport::NumberedCaseName<cellLabel>{});

// The same cells and styles in a workbook that counts its days from 1904.
class CellText1904 : public testing::TestWithParam<CellCase> {};

TEST_P(CellText1904, Read) {
    checkCell(GetParam(), "date1904='1'");
}

// Day 0 is 1904-01-01, so 1 is January 2nd, yet 0 itself reads as a time, like other values below
// 1. The numbers lie 1462 below those of the 1900 system: 9999-12-31 is 2958465 - 1462 = 2957003.
// Anything later keeps its text, including 2958465, which is still a date in kNumberFormats.
const CellCase kDates1904[] = {
    {"s='8'><v>0</v>", "00:00:00"},         {"s='8'><v>1</v>", "1904-01-02"},
    {"s='8'><v>2957003</v>", "9999-12-31"}, {"s='9'><v>2957003.999999999</v>", "2957003.999999999"},
    {"s='8'><v>2957004</v>", "2957004"},    {"s='8'><v>2958465</v>", "2958465"},
};
INSTANTIATE_TEST_SUITE_P(Dates1904, CellText1904, testing::ValuesIn(kDates1904),
                         testsupport::NumberedCaseName<cellLabel>{});

// A1 comes out right only if the sheet, the shared strings and the styles are all understood:
// string 4 is "12", and cell format 1 makes it "12.00".
TEST(Workbook, StrictNamespacesRead) {
    Book b;
    b.sheetData = "<row r='1'><c r='A1' t='s' s='1'><v>4</v></c><c r='B1' t='s'><v>0</v></c></row>";
    b.sharedStrings = kStrings;
    b.styles = styles();
    b.strict = true;
    auto rows = readRows(bookOf(b));
    ASSERT_TRUE(rows) << rows.error().text;
    EXPECT_EQ(*rows, (Rows{{"12.00", "plain"}}));
}

// Packages as some Windows programs write them: entry names with backslashes and the
// content types part in small letters, while the relationships' targets keep their
// forward slashes.
struct PartNameCase {
    const char* name;
    std::string package;
    std::string want;  // the rows printed, or the error; empty for the usual rows
};

class BackslashPartNames : public testing::TestWithParam<PartNameCase> {};

// Rows and error are both turned into text, so that a case can expect either one in the same
// field.
TEST_P(BackslashPartNames, Read) {
    const PartNameCase& c = GetParam();
    auto rows = readRows(c.package);
    std::string got = rows ? ::testing::PrintToString(*rows) : rows.error().text;
    // The usual rows need every part: "plain" comes from the shared strings, the date from the
    // styles and "12.00" from both, so a part that is not found changes the text.
    EXPECT_EQ(got, c.want.empty() ? ::testing::PrintToString(Rows{{"12.00", "plain", "2024-01-31"}})
                                  : c.want);
}

// Takes one good package apart and writes it again under other entry names, with the contents
// unchanged. A failure here has to be thrown, since gtest's ASSERT macros cannot be used in a
// function that returns a value.
std::vector<PartNameCase> partNameCases() {
    Book b;
    b.sheetData =
        "<row r='1'><c r='A1' t='s' s='1'><v>4</v></c><c r='B1' t='s'><v>0</v></c>"
        "<c r='C1' s='8'><v>45322</v></c></row>";
    b.sharedStrings = kStrings;
    b.styles = styles();
    auto z = ZipReader::open(bookOf(b));
    if (!z) throw std::runtime_error(z.error().text);  // made as the cases are registered
    std::vector<std::pair<std::string, std::string>> parts;
    for (const auto& e : z->entries()) parts.emplace_back(e.name, *z->readAll(e, 1 << 20));
    // The one name that `backslashed` puts in small letters; it has no slash to replace.
    parts.emplace_back("[Content_Types].xml", "<Types/>");
    auto backslashed = [](std::string name) {
        for (char& c : name) c = c == '/' ? '\\' : c;
        return name == "[Content_Types].xml" ? std::string("[content_types].xml") : name;
    };
    // The package with the names that `rename` gives, after the entries `first`.
    auto package = [&](auto rename, std::vector<std::pair<std::string, std::string>> first = {}) {
        ZipWriter w;
        // These go in under the names given, without `rename`, and ahead of the rest, so a second
        // spelling of a part can be placed first in the archive.
        for (const auto& [name, content] : first) w.add(name, content);
        for (const auto& [name, content] : parts) w.add(rename(name), content);
        return w.finish().value();
    };
    auto same = [](std::string n) { return n; };
    // Its single text differs from the usual rows, so the result tells which of two entries for
    // the same sheet was read.
    const std::string sheetA =
        "<worksheet xmlns='" + kMainNs +
        "'><sheetData><row><c t='inlineStr'><is><t>a</t></is></c></row></sheetData></worksheet>";
    const std::string rowsA = ::testing::PrintToString(Rows{{"a"}});
    return {
        {"forward slashes", package(same), ""},
        {"backslashes", package(backslashed), ""},
        {"parts with backslashes, relationships with slashes", package([&](std::string n) {
             // Only the relationship parts keep their slashes, so a part named with backslashes
             // has to be found from a relationship part that is not.
             return n.find("_rels") != std::string::npos ? n : backslashed(n);
         }),
         ""},
        {"both in one name", package([](std::string n) {
             return n == "xl/worksheets/sheet1.xml" ? std::string("xl/worksheets\\sheet1.xml") : n;
         }),
         ""},
        {"a name still not found", package([&](std::string n) {
             // The relationship still points to sheet1.xml, which no entry matches now in either
             // spelling. The error gives the sheet's name, not that of the part.
             return n == "xl/worksheets/sheet1.xml" ? std::string("xl\\worksheets\\sheet2.xml")
                                                    : backslashed(n);
         }),
         "sheet Data is not exist"},
        // Two entries that name the same part: the first in the archive counts.
        {"the backslash name first", package(same, {{"XL\\worksheets\\Sheet1.xml", sheetA}}),
         rowsA},
        {"the slash name first", package(backslashed, {{"xl/worksheets/sheet1.xml", sheetA}}),
         rowsA},
    };
}
INSTANTIATE_TEST_SUITE_P(, BackslashPartNames, testing::ValuesIn(partNameCases()),
                         testsupport::CaseName{});

// Sheets in tab order, whatever their kind and visibility, through the relationships.
TEST(Workbook, SheetsInTabOrder) {
    auto sheet = [&](std::string data) {
        return "<worksheet xmlns='" + kMainNs + "'><sheetData>" + data + "</sheetData></worksheet>";
    };
    // Each target takes another way to its part: /book/main.xml counts from the root,
    // ../sheets/progs.xml climbs out of book/ to sheets/progs.xml, ./sheets/hidden.xml stays in
    // book/, and charts/c1.xml finds BOOK/CHARTS/c1.xml although the case differs. The workbook
    // has to be picked by its relationship type, as another relationship comes first, and the
    // prefixes x and rr by their namespaces. No relationship has the id r9.
    std::map<std::string, std::string> parts = {
        {"_rels/.rels", "<Relationships xmlns='" + kPkgRelNs + "'><Relationship Id='a' Type='" +
                            kRelNs +
                            "/extended-properties' Target='docProps/app.xml'/>"
                            "<Relationship Id='b' Type='" +
                            kRelNs +
                            "/officeDocument' Target='/book/main.xml'/>"
                            "</Relationships>"},
        {"book/main.xml", "<x:workbook xmlns:x='" + kMainNs + "' xmlns:rr='" + kRelNs +
                              "'><x:sheets>"
                              "<x:sheet name='Chart' sheetId='3' rr:id='r3'/>"
                              "<x:sheet name='Hidden' sheetId='1' state='hidden' rr:id='r1'/>"
                              "<x:sheet name='Progs' sheetId='2' rr:id='r2'/>"
                              "<x:sheet name='Gone' sheetId='4' rr:id='r9'/>"
                              "</x:sheets></x:workbook>"},
        {"book/_rels/main.xml.rels", "<Relationships xmlns='" + kPkgRelNs +
                                         "'><Relationship Id='r2' Type='" + kRelNs +
                                         "/worksheet' Target='../sheets/progs.xml'/>"
                                         "<Relationship Id='r1' Type='" +
                                         kRelNs +
                                         "/worksheet' Target='./sheets/hidden.xml'/>"
                                         "<Relationship Id='r3' Type='" +
                                         kRelNs +
                                         "/chartsheet' Target='charts/c1.xml'/>"
                                         "</Relationships>"},
        {"sheets/progs.xml",
         sheet("<row r='1'><c r='A1' t='inlineStr'><is><t>p</t></is></c></row>")},
        {"book/sheets/hidden.xml", sheet("<row r='2'><c r='A2'><v>1</v></c></row>")},
        {"BOOK/CHARTS/c1.xml", "<chartsheet xmlns='" + kMainNs + "'><drawing/></chartsheet>"},
    };
    auto wb = Workbook::fromBytes(zipOf(parts));
    ASSERT_TRUE(wb) << wb.error().text;
    // The order is that of the <sheet> elements, not of the sheetId values (3, 1, 2, 4) or the
    // relationships. "Gone" is listed although its part cannot be found; that shows only when its
    // rows are read.
    EXPECT_EQ(wb->sheets(), (std::vector<std::string>{"Chart", "Hidden", "Progs", "Gone"}));
    auto rows = [&](const char* name) {
        auto r = wb->rows(name);
        return r ? ::testing::PrintToString(r->copy()) : r.error().text;
    };
    // A chart sheet has no cells and reads as an empty sheet, not as an error.
    EXPECT_EQ(rows("Chart"), ::testing::PrintToString(Rows{}));
    EXPECT_EQ(rows("Hidden"), ::testing::PrintToString(Rows{{}, {"1"}}));
    EXPECT_EQ(rows("Progs"), ::testing::PrintToString(Rows{{"p"}}));
    // A listed sheet without a relationship and a name the workbook does not list give the same
    // error.
    EXPECT_EQ(rows("Gone"), "sheet Gone is not exist");
    EXPECT_EQ(rows("Nowhere"), "sheet Nowhere is not exist");
}

}  // namespace
}  // namespace xlsx::test
