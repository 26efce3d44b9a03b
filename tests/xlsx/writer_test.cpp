// writeXls and readXls: the workbook's exact parts, the round trip, and the failures
// with their texts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/format.h"
#include "program/xls.h"
#include "support/cases.h"
#include "xlsx/pkg.h"

namespace xlsx::test {
namespace {

// Shared strings are numbered in order of first use, and a repeated text gets its old index: "x"
// is 1 in B1 and again in D2, and "7" is 2 in A2 and again in B3. So count is the 2 + 7 + 1 = 10
// cells written, while uniqueCount is 8. An empty text takes an index as well (3, written as
// <t/>).
TEST(Writer, SheetAndSharedStringsXml) {
    Writer w;
    ASSERT_TRUE(w.writeRow("Sheet1", "A1", {"PRG No", "x"}));
    // Each text here needs its own treatment. The outer blanks call for xml:space="preserve". A
    // bare CR would be lost to XML line-end normalisation, so it becomes &#13;. A literal
    // "_x0041_" has its underscore escaped, or it would read back as "A". The control character 1
    // has no XML form and takes the _x0001_ escape.
    ASSERT_TRUE(
        w.writeRow("Sheet1", "A2", {"7", "", " a&b<c> ", "x", "l1\r\nl2", "_x0041_", "\x01"}));
    // A row may start in a column other than A: only B3 is written, with no filler cell for A3.
    ASSERT_TRUE(w.writeRow("Sheet1", "B3", {"7"}));
    const char* decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    EXPECT_EQ(
        w.sheetXml(),
        std::string(decl) + "<worksheet xmlns=\"" + kMainNs +
            "\"><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
            "<sheetData>"
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
            "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" t=\"s\"><v>3</v></c>"
            "<c r=\"C2\" t=\"s\"><v>4</v></c><c r=\"D2\" t=\"s\"><v>1</v></c>"
            "<c r=\"E2\" t=\"s\"><v>5</v></c><c r=\"F2\" t=\"s\"><v>6</v></c>"
            "<c r=\"G2\" t=\"s\"><v>7</v></c></row>"
            "<row r=\"3\"><c r=\"B3\" t=\"s\"><v>2</v></c></row>"
            "</sheetData></worksheet>");
    EXPECT_EQ(w.sharedStringsXml(),
              std::string(decl) + "<sst xmlns=\"" + kMainNs +
                  "\" count=\"10\" uniqueCount=\"8\">"
                  "<si><t>PRG No</t></si><si><t>x</t></si><si><t>7</t></si><si><t/></si>"
                  "<si><t xml:space=\"preserve\"> a&amp;b&lt;c&gt; </t></si>"
                  "<si><t>l1&#13;\nl2</t></si><si><t>_x005F_x0041_</t></si><si><t>_x0001_</t></si>"
                  "</sst>");
}

struct CutCase {
    const char* name;
    std::string in;
    // Bytes of `in` that survive, not characters; the test compares against that prefix.
    size_t want;
};

class WriterCut : public testing::TestWithParam<CutCase> {};

// Goes through a whole package and back, so the expected text is what a reader gets after the cut,
// not just what the writer holds in memory.
TEST_P(WriterCut, TextsAreCutAtTheCellLimitBetweenCharacters) {
    const CutCase& c = GetParam();
    Writer w;
    ASSERT_TRUE(w.writeRow("Sheet1", "A1", {c.in}));
    auto rows = readRows(w.package().value());
    ASSERT_TRUE(rows) << rows.error().text;
    EXPECT_EQ(rows->at(0).at(0), c.in.substr(0, c.want));
}

// 33000 bytes but only 11000 characters, so the text is over the limit only if bytes are counted.
// 32767 is not a multiple of 3: 10922 whole characters make 32766 bytes, and a cut at 32767 would
// leave one stray byte of the next character.
std::string euros() {
    std::string euro;
    for (int i = 0; i < 11000; ++i) euro += "€";  // 3 bytes each
    return euro;
}

// The last case sits exactly on the limit and must come back whole, which catches a cut made one
// byte too early.
const CutCase kCuts[] = {
    {"ascii", std::string(40000, 'a'), 32767},
    {"three-byte characters", euros(), 32766},
    {"exactly the limit", std::string(32767, 'b'), 32767},
};
INSTANTIATE_TEST_SUITE_P(, WriterCut, testing::ValuesIn(kCuts), testsupport::CaseName{});

// One writer serves all the calls, so the successful row in the middle also shows that a refused
// row leaves the writer usable.
TEST(Writer, RowErrors) {
    Writer w;
    auto r = w.writeRow("Sheet1", "A1048577", {"x"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "row number exceeds maximum limit");
    // 1048576 (2 to the power 20) is the last row a sheet can have, so the limit itself is
    // accepted and only the next number fails.
    EXPECT_TRUE(w.writeRow("Sheet1", "A1048576", {"x"}));
    r = w.writeRow("Other", "A1", {"x"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "sheet Other is not exist");
    // XFD is column 16384, the last one of a sheet, so "y" has no column left to go to.
    EXPECT_FALSE(w.writeRow("Sheet1", "XFD1", {"x", "y"}));
}

// Property ids start at 2 and follow the order in which the names were first set. Setting "Talven
// Unit device" again therefore changes its value but keeps pid 2, and the second name stays at pid
// 3.
TEST(Writer, CustomPropertiesXml) {
    Writer w;
    EXPECT_EQ(ZipReader::open(w.package().value())->find("docProps/custom.xml"), nullptr)
        << "no properties, no part";
    w.setProperty("Talven Unit device", "devA");
    // The name needs attribute escaping, quotes included. In the value, tab and line feed become
    // character references, while the control character 1 is dropped; the shared strings keep it
    // as _x0001_ instead.
    w.setProperty("a\"b&<c>", "x\ty\x01\n");
    w.setProperty("Talven Unit device", "devB");  // the later value wins, in its place
    EXPECT_EQ(w.customXml(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<Properties xmlns=\"" +
                  std::string(ns::kCustomProps) + "\" xmlns:vt=\"" + std::string(ns::kVTypes) +
                  "\"><property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" "
                  "name=\"Talven Unit device\"><vt:lpwstr>devB</vt:lpwstr></property>"
                  "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"3\" "
                  "name=\"a&quot;b&amp;&lt;c&gt;\"><vt:lpwstr>x&#9;y&#10;</vt:lpwstr>"
                  "</property></Properties>");
}

// The custom document properties as the reader finds them: ours, another
// application's (strict, other value types) and a part that is not well-formed.
struct PropertiesCase {
    const char* name;
    std::string package;
    std::vector<Property> want;
    // How many warnings the workbook must hold after opening; a damaged properties part is
    // reported this way and not as a failure to open.
    size_t warnings = 0;
};

class ReadProperties : public testing::TestWithParam<PropertiesCase> {};

// The properties are optional data: whatever their part holds, the workbook must open and its
// first sheet must still be readable. Each warning has to start with the part's name, so that a
// user can tell it does not concern the rows.
TEST_P(ReadProperties, AsThePartHoldsThem) {
    const PropertiesCase& c = GetParam();
    auto wb = Workbook::fromBytes(c.package);
    ASSERT_TRUE(wb) << wb.error().text;
    EXPECT_EQ(wb->properties(), c.want);
    EXPECT_EQ(wb->warnings().size(), c.warnings);
    for (const auto& w : wb->warnings()) EXPECT_TRUE(w.starts_with("docProps/custom.xml: ")) << w;
    auto rows = wb->rows(wb->sheets().at(0));
    ASSERT_TRUE(rows) << "the rows read all the same: " << rows.error().text;
}

std::vector<PropertiesCase> propertiesCases() {
    Writer ours;
    ours.setProperty("Talven Unit device", "devA");
    ours.setProperty("a\"b&<c> Ω", " x\ty\n");
    // One cell with its text inline, so the packages built from it need no shared strings part.
    const std::string sheet = "<row r='1'><c r='A1' t='inlineStr'><is><t>1</t></is></c></row>";
    Book strict;
    strict.sheetData = sheet;
    strict.strict = true;
    // The value types are bound to the prefix v here, not vt as in our own output, so the reader
    // has to match by namespace. A date and a number come back as the text of their element ("7"
    // for the i4), and a property without a value element gives an empty text, not a missing
    // entry.
    strict.custom = "<Properties xmlns='" + std::string(ns::kCustomPropsStrict) + "' xmlns:v='" +
                    std::string(ns::kVTypesStrict) +
                    "'><property fmtid='{D5CDD505-2E9C-101B-9397-08002B2CF9AE}' pid='2' "
                    "name='Taken'><v:filetime>2027-01-02T12:24:50Z</v:filetime></property>"
                    "<property pid='3' name='Count'><v:i4>7</v:i4></property>"
                    "<property pid='4' name='Empty'/></Properties>";
    Book broken;
    broken.sheetData = sheet;
    // The text ends inside an open tag, before any property is complete, so the expected list is
    // empty and there is one warning.
    broken.custom = "<Properties xmlns='" + std::string(ns::kCustomProps) + "'><property";
    return {
        {"written by us",
         ours.package().value(),
         {{"Talven Unit device", "devA"}, {"a\"b&<c> Ω", " x\ty\n"}}},
        {"none", Writer().package().value(), {}},
        {"strict, a date, a number and none",
         bookOf(strict),
         {{"Taken", "2027-01-02T12:24:50Z"}, {"Count", "7"}, {"Empty", ""}}},
        {"not well-formed", bookOf(broken), {}, 1},
    };
}
INSTANTIATE_TEST_SUITE_P(, ReadProperties, testing::ValuesIn(propertiesCases()),
                         testsupport::CaseName{});

// The same rows are saved with and without an origin. The origin must come back equal, must not
// show up among the rows, and must be nullopt, not an empty Origin, when none was given.
TEST(ReadBook, TheOriginABackupWrote) {
    TempDir dir;
    const std::vector<std::vector<std::string>> rows = {
        {"1", "2", "3", "4", "5", "6", "7", "", "9"}};
    const progs::Origin origin{"A50285BI", "2027-01-02 12:24:50"};
    const std::string with = dir.file("with.xlsx"), without = dir.file("without.xlsx");
    ASSERT_TRUE(progs::writeXls(with, rows, origin));
    ASSERT_TRUE(progs::writeXls(without, rows));
    auto a = progs::readBook(with);
    ASSERT_TRUE(a) << a.error().text;
    EXPECT_EQ(a->origin, origin);
    EXPECT_EQ(a->rows.copy(), progs::readXls(without)->copy()) << "the same rows either way";
    auto b = progs::readBook(without);
    ASSERT_TRUE(b) << b.error().text;
    EXPECT_EQ(b->origin, std::nullopt);
}

struct RoundTripCase {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    // Differs from `rows` where a row ends in empty cells: these are not read back, so {"1", "",
    // ...} returns as {"1"}. Empty cells before a filled one stay, as in the row that ends in
    // "Pause".
    Rows want;  // after the header row
};

class WriteXlsRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// The header row is not part of the case's input: writeXls puts it first, so it is added to `want`
// here. An empty listing thus still reads back as one row.
TEST_P(WriteXlsRoundTrip, ReadsBack) {
    const RoundTripCase& c = GetParam();
    TempDir dir;
    std::string path = dir.file(std::string(c.name) + ".xlsx");
    auto w = progs::writeXls(path, c.rows);
    ASSERT_TRUE(w) << w.error().text;
    auto rows = progs::readXls(path);
    ASSERT_TRUE(rows) << rows.error().text;
    Rows want = {kHeader};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(rows->copy(), want);
}

// Enough rows for a sheet part of about a megabyte, which goes into the archive in
// several pieces.
std::vector<std::vector<std::string>> many(int n) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= n; ++i) {
        // The first column runs through 1 to 999 and wraps: i = 998 gives 999 and i = 999 gives 1.
        // Every third row has "Pause". The last column is never empty (i = 600 gives "0"), so no
        // row loses trailing cells and the same list can serve as both input and expectation.
        rows.push_back({std::to_string(i % 999 + 1), std::to_string(i), "2", "3", "4", "5",
                        std::to_string(i * 7), i % 3 ? "" : "Pause", std::to_string(i % 600)});
    }
    return rows;
}

// Number-like texts such as "007", "+1" and "0.30000000000000004" must return character for
// character, which would fail if any cell were stored or read as a number.
const RoundTripCase kRoundTrips[] = {
    {"empty listing", {}, {}},
    {"three programs",
     {{"7", "10", "20", "30", "40", "50", "60", "", "15"},
      {"8", "1", "2", "3", "4", "5", "6", "Pause", "30"},
      {"007", "+1", " 2", "3 ", "1e5", "0.30000000000000004", "Müller Ω", "", "12"}},
     {{"7", "10", "20", "30", "40", "50", "60", "", "15"},
      {"8", "1", "2", "3", "4", "5", "6", "Pause", "30"},
      {"007", "+1", " 2", "3 ", "1e5", "0.30000000000000004", "Müller Ω", "", "12"}}},
    {"empty mixing time",
     {{"1", "", "", "", "", "", "", "", ""}, {"2", "", "", "", "", "", "", "Pause", ""}},
     {{"1"}, {"2", "", "", "", "", "", "", "Pause"}}},
    {"line breaks and tabs", {{"a\r\nb", "\tc\n", " "}}, {{"a\r\nb", "\tc\n", " "}}},
    {"3000 programs", many(3000), many(3000)},
};
INSTANTIATE_TEST_SUITE_P(, WriteXlsRoundTrip, testing::ValuesIn(kRoundTrips),
                         testsupport::CaseName{});

TEST(WriteXls, ReplacesAnExistingFileAndLeavesNothingBeside) {
    TempDir dir;
    std::string path = dir.file("progs.xlsx");
    writeFile(path, "old content");
    ASSERT_TRUE(progs::writeXls(path, {{"1", "a"}}));
    auto rows = progs::readXls(path);
    ASSERT_TRUE(rows) << rows.error().text;
    // The header and the one row given; nothing of the old content may remain.
    EXPECT_EQ(rows->size(), 2u);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

// The limit is on the whole path, folder included, and counts bytes: 207 pass and 208 fail. With
// two-byte letters the path has far fewer characters than bytes, so a count of characters would
// let the longer one through.
TEST(WriteXls, PathLengthLimit) {
    TempDir dir;
    std::string base = dir.file("");
    // dir.file("") may come without a separator at its end. In that case the one character that
    // dir.file("x") has at that position is appended, which gives the platform's own separator.
    if (!base.ends_with('/') && !base.ends_with('\\')) base += dir.file("x").substr(base.size(), 1);
    // Names made of two-byte letters, padded to exactly 207 and 208 bytes.
    auto pathOfLength = [&](size_t n) {
        // The 5 in both loops is the length of ".xlsx". The first loop adds two bytes while they
        // fit, and the second adds at most one more. From a 20-byte base, 207 takes 91 letters
        // "é", and 208 takes the same 91 and one "a".
        std::string p = base;
        while (p.size() + 5 + 2 <= n) p += "é";
        while (p.size() + 5 < n) p += "a";
        return p + ".xlsx";
    };
    std::string ok = pathOfLength(207), tooLong = pathOfLength(208);
    // Guards the helper itself: with a temporary folder whose path is already too long, the name
    // could not have the exact length, and the checks below would prove nothing.
    ASSERT_EQ(ok.size(), 207u);
    ASSERT_EQ(tooLong.size(), 208u);
    ASSERT_TRUE(progs::writeXls(ok, {})) << ok;
    EXPECT_TRUE(std::filesystem::exists(pathOf(ok)));
    auto r = progs::writeXls(tooLong, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text,
              tu::fmt("Sving file %q failed: file name length exceeds maximum limit", tooLong));
    EXPECT_FALSE(std::filesystem::exists(pathOf(tooLong)));
}

TEST(WriteXls, FailedSaveKeepsTheOldFile) {
    // The inner text names the failed open and the file, "open <path>: <system's
    // message>", on Windows as on Linux.
    TempDir dir;
    // None of the parent folders exist, and saving must not create them; the entry count at the
    // end would show it.
    std::string missing = dir.file("no/such/folder/p.xlsx");
    // A folder stands where the file should go.
    std::string folder = dir.file("taken.xlsx");
    std::filesystem::create_directory(pathOf(folder));
    // The content lets the test see that a failed save neither removed nor emptied the folder
    // standing in the way.
    writeFile(dir.file("taken.xlsx/inside"), "keep");
    for (const std::string& path : {missing, folder}) {
        auto r = progs::writeXls(path, {{"1"}});
        ASSERT_FALSE(r) << path;
        // The path appears twice in the message, quoted by %q and then plain. The system's message
        // after it varies, so only its presence is checked, by the length.
        std::string want = tu::fmt("Sving file %q failed: open ", path) + path + ": ";
        EXPECT_TRUE(r.error().text.starts_with(want)) << r.error().text;
        EXPECT_GT(r.error().text.size(), want.size()) << r.error().text;
    }
    EXPECT_EQ(readFile(dir.file("taken.xlsx/inside")), "keep");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    // The one entry is the folder taken.xlsx; the iterator does not descend, so the file inside it
    // is not counted.
    EXPECT_EQ(entries, 1);  // no temporary file left behind
}

// The compressor's memory, running out at allocation number `failAt` (from 0) as zlib
// does when memory is short; with failAt < 0 it only counts the allocations.
struct Budget {
    int failAt = -1;
    int calls = 0;
};

// An allocator of the kind zlib accepts, with the Budget passed as its opaque pointer. The count
// goes up after the comparison, so failAt = 0 refuses the very first call. Only that one call
// fails and later ones succeed again; -1 never matches, because calls starts at 0.
void* budgetAlloc(void* opaque, unsigned items, unsigned size) {
    auto* b = static_cast<Budget*>(opaque);
    if (b->calls++ == b->failAt) return nullptr;
    return std::calloc(items, size);
}

// Must stay paired with budgetAlloc: memory from calloc goes back through free. The opaque pointer
// is not needed, as frees are not counted.
void budgetFree(void*, void* p) {
    std::free(p);
}

TEST(WriterSave, CompressorOutOfMemoryKeepsTheOldFile) {
    // An ASSERT that fails in here leaves only the lambda, not the test. Both writers are filled
    // with the same rows, so that the allocation numbers counted on the first one hold for the
    // others.
    auto fill = [](Writer& w) {
        ASSERT_TRUE(w.writeRow("Sheet1", "A1", kHeader));
        ASSERT_TRUE(
            w.writeRow("Sheet1", "A2", {"7", "10", "20", "30", "40", "50", "60", "", "15"}));
    };
    // A first run without failures finds how many allocations a whole package takes; that number
    // bounds the loop below. The Budget is declared before the writer that keeps a pointer to it.
    Budget all;
    Writer counted({budgetAlloc, budgetFree, &all});
    fill(counted);
    ASSERT_TRUE(counted.package());
    ASSERT_GT(all.calls, 1);

    TempDir dir;
    std::string path = dir.file("b.xlsx");
    writeFile(path, "the last good backup");
    // Each allocation of each part's compressor failing in turn: the first part's, the
    // sheet's streamed in pieces, the last part's.
    for (int k = 0; k < all.calls; ++k) {
        SCOPED_TRACE(k);
        // A fresh budget for each round: k goes into failAt, and calls starts from 0 again.
        Budget budget{k};
        Writer w({budgetAlloc, budgetFree, &budget});
        fill(w);
        auto r = w.save(path);
        ASSERT_FALSE(r);
        // The very first allocation belongs to the first part of the package, so the full text is
        // known. For later k the part depends on how many allocations each one takes, so only the
        // two ends of the message are checked.
        if (k == 0) {
            EXPECT_EQ(r.error().text, "zip: compressing [Content_Types].xml: insufficient memory");
        }
        EXPECT_TRUE(r.error().text.starts_with("zip: compressing ")) << r.error().text;
        EXPECT_TRUE(r.error().text.ends_with(": insufficient memory")) << r.error().text;
    }
    // Checked once after all rounds: a single save that touched the target in any of them would
    // show here.
    EXPECT_EQ(readFile(path), "the last good backup");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left behind
}

TEST(WriteXls, TooManyRows) {
    TempDir dir;
    std::string path = dir.file("big.xlsx");
    // The header takes row 1, so the last of these would be number 1048577, one past the limit.
    // The same count without a header would just fit.
    std::vector<std::vector<std::string>> rows(1048576);  // empty rows: only the numbering counts
    auto r = progs::writeXls(path, rows);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "row number exceeds maximum limit");
    EXPECT_FALSE(std::filesystem::exists(pathOf(path)));
}

// The full type of a relationship: rel("worksheet") is kRelNs followed by "/worksheet".
std::string rel(const std::string& kind) {
    return kRelNs + "/" + kind;
}

// The failure's own line, then, for a file that is no XLSX workbook at all, what to do.
struct FailureCase {
    // Also the name of the file on disk, extension included, which the second line of the message
    // repeats.
    const char* name;
    std::string content;
    const char* want;  // %s/%q: the path
    // True for failures to open the file. Those are also handed to the callback, while an empty
    // document or a reading error is only returned.
    bool toStdout;
    bool notAWorkbook = false;  // the second line names the file and the way out
};

class ReadXlsFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ReadXlsFailure, ReportedWithItsText) {
    const FailureCase& c = GetParam();
    TempDir dir;
    std::string path = dir.file(c.name);
    writeFile(path, c.content);
    std::string out;  // the lines the front end would write on standard output
    // The callback gets a line without its line break; one is added after each, so a second
    // reported line would show in the comparison.
    auto r = progs::readXls(path, [&out](std::string_view line) { (out += line) += '\n'; });
    ASSERT_FALSE(r);
    std::string want = tu::fmt(c.want, path);
    if (c.notAWorkbook) {
        want += "\n" + std::string(c.name) +
                " is not an XLSX workbook; an .xls or .ods file? Save it as .xlsx in the "
                "spreadsheet program.";
    }
    EXPECT_EQ(r.error().text, want);
    if (c.toStdout) {
        std::string first = r.error().text.substr(0, r.error().text.find('\n'));
        // The callback receives the bare cause, without the "File ... opening error: " prefix and
        // without the advice on the second line, so both are taken off before comparing.
        std::string cause = first.substr(tu::fmt("File %q opening error: ", path).size());
        EXPECT_EQ(out, cause + "\n") << "the failure's own line only";
    } else {
        EXPECT_EQ(out, "");
    }
}

std::vector<FailureCase> failureCases() {
    std::string good = Writer().package().value();
    std::string crcBroken = bookOf([] {
        Book b;
        b.sheetData = "<row r='1'><c r='A1'><v>1</v></c></row>";
        return b;
    }());
    {
        // Flip the stored CRC of the sheet in its central directory record.
        size_t at = crcBroken.rfind("xl/worksheets/sheet1.xml");
        // rfind lands on the name in the central directory, which follows all the entries. The
        // fixed part of that record is 46 bytes long and ends where the name begins, with the CRC
        // at offset 16. XOR with a nonzero value is sure to change the byte. The package still
        // opens, and the mismatch appears only when the sheet is read.
        crcBroken[at - 46 + 16] ^= 0x55;
    }
    std::string badMethod = good;
    // Goes through all central directory records by their signature and sets the low byte of the
    // method field, at offset 10. With every part changed, the failure comes at the first one
    // read, while the workbook is still being opened.
    for (size_t at = 0; (at = badMethod.find("PK\x01\x02", at)) != std::string::npos; at += 4) {
        badMethod[at + 10] = 12;  // bzip2
    }
    std::string noBook = zipOf({{"folder/readme.txt", "hello"}});
    // A real workbook with an empty sheet list: it gets the "empty" message but not the advice
    // about other file formats, unlike the two ZIP files that hold no workbook.
    std::string noSheets = zipOf(
        {{"_rels/.rels", "<Relationships xmlns='" + kPkgRelNs + "'><Relationship Id='r' Type='" +
                             rel("officeDocument") + "' Target='wb.xml'/></Relationships>"},
         {"wb.xml", "<workbook xmlns='" + kMainNs + "'><sheets/></workbook>"}});
    std::string sheetMissing = bookOf(Book{});
    {
        size_t at = sheetMissing.find("xl/worksheets/sheet1.xml");
        // Replaces one letter by another, giving "xl/xorksheets/sheet1.xml", so the lengths and
        // offsets in the archive stay valid. The second search then finds the other record, as the
        // first no longer matches.
        sheetMissing[at + 3] = 'x';  // both records renamed: the part is gone
        at = sheetMissing.find("xl/worksheets/sheet1.xml");
        sheetMissing[at + 3] = 'x';
    }
    std::string ole = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(2000, '\0');
    // An OpenDocument spreadsheet: a ZIP package, but none of ours.
    std::string ods =
        zipOf({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
               {"content.xml",
                "<office:document-content xmlns:office='urn:oasis:names:tc:opendocument:"
                "xmlns:office:1.0'/>"},
               {"META-INF/manifest.xml",
                "<manifest:manifest "
                "xmlns:manifest='urn:oasis:names:tc:opendocument:xmlns:manifest:1.0'/>"}});

    // The cases follow the stages of reading: not a ZIP archive, a part that cannot be unpacked,
    // no workbook or no sheets, and last a sheet that is absent or damaged. The half file fails at
    // the first stage because a ZIP archive's directory is at its end.
    return {
        {"empty.xlsx", "", "File %q opening error: zip: not a valid zip file", true, true},
        {"text.xlsx", "PRG No,Comp 1\n1,2\n", "File %q opening error: zip: not a valid zip file",
         true, true},
        {"old.xls", ole, "File %q opening error: zip: not a valid zip file", true, true},
        {"truncated.xlsx", good.substr(0, good.size() / 2),
         "File %q opening error: zip: not a valid zip file", true, true},
        {"method.xlsx", badMethod, "File %q opening error: zip: unsupported compression algorithm",
         true},
        {"folder.zip", noBook, "Document %s empty", false, true},
        {"programs.ods", ods, "Document %s empty", false, true},
        {"nosheets.xlsx", noSheets, "Document %s empty", false},
        {"missing.xlsx", sheetMissing, "Document %q reading error: sheet Data is not exist", false},
        {"crc.xlsx", crcBroken, "Document %q reading error: zip: checksum error", false},
        {"rownum.xlsx", sheetBook("<row r='2.0'/>"),
         "Document %q reading error: invalid row number \"2.0\"", false},
    };
}
INSTANTIATE_TEST_SUITE_P(, ReadXlsFailure, testing::ValuesIn(failureCases()),
                         testsupport::CaseName{});

TEST(ReadXls, MissingFile) {
    TempDir dir;
    std::string gone = dir.file("gone.xlsx");
    std::string out;
    auto r = progs::readXls(gone, [&out](std::string_view line) { (out += line) += '\n'; });
    ASSERT_FALSE(r);
    // The rest of the message comes from the system and differs between platforms, so it is
    // compared with what the callback received and not with a fixed text.
    std::string prefix = tu::fmt("File %q opening error: ", gone);
    ASSERT_TRUE(r.error().text.starts_with(prefix)) << r.error().text;
    EXPECT_EQ(out, r.error().text.substr(prefix.size()) + "\n");
    EXPECT_GT(out.size(), 1u);
}

TEST(ReadXls, FirstSheetOnly) {
    TempDir dir;
    // Builds a workbook of two sheets in which only the second has a cell. The first is an empty
    // worksheet or a chart sheet, and both are linked with the worksheet type, so only the root
    // element of the part tells them apart.
    auto book = [&](bool chartFirst) {
        std::string first = chartFirst
                                ? "<chartsheet xmlns='" + kMainNs + "'/>"
                                : "<worksheet xmlns='" + kMainNs + "'><sheetData/></worksheet>";
        return zipOf(
            {{"_rels/.rels", "<Relationships xmlns='" + kPkgRelNs +
                                 "'><Relationship Id='r' Type='" + rel("officeDocument") +
                                 "' Target='xl/wb.xml'/></Relationships>"},
             {"xl/wb.xml", "<workbook xmlns='" + kMainNs + "' xmlns:r='" + kRelNs +
                               "'><sheets><sheet name='A' r:id='1'/><sheet name='B' "
                               "r:id='2'/></sheets></workbook>"},
             {"xl/_rels/wb.xml.rels", "<Relationships xmlns='" + kPkgRelNs +
                                          "'><Relationship Id='1' Type='" + rel("worksheet") +
                                          "' Target='a.xml'/>"
                                          "<Relationship Id='2' Type='" +
                                          rel("worksheet") + "' Target='b.xml'/></Relationships>"},
             {"xl/a.xml", first},
             {"xl/b.xml", "<worksheet xmlns='" + kMainNs +
                              "'><sheetData><row><c t='inlineStr'><is><t>1</t></is></c>"
                              "</row></sheetData></worksheet>"}});
    };
    for (bool chart : {false, true}) {
        std::string path = dir.file(chart ? "chart.xlsx" : "empty-first.xlsx");
        writeFile(path, book(chart));
        auto rows = progs::readXls(path);
        ASSERT_TRUE(rows) << rows.error().text;
        // No rows, yet a success. A reader that moved on to sheet B in search of data would return
        // one row here.
        EXPECT_TRUE(rows->empty());
    }
}

}  // namespace
}  // namespace xlsx::test
