// What an upload would do with each workbook row, as `talven-cli check` shows it.
#include "jobs/check.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "jobs/sentences.h"
#include "jobs/upload.h"
#include "jobs/verify.h"
#include "program/program.h"
#include "program/rowfilter.h"
#include "program/xls.h"
#include "support/cases.h"

namespace progs {
namespace {

// A row of nine cells: the program number and pause flag given, the rest fixed.
std::vector<std::string> row(const std::string& number, const std::string& pause = "") {
    return {number, "10", "20", "30", "40", "50", "60", pause, "15"};
}

std::vector<std::string> with(std::vector<std::string> cells, std::vector<std::string> more) {
    cells.insert(cells.end(), more.begin(), more.end());
    return cells;
}

std::vector<std::string> cut(std::vector<std::string> cells, size_t n) {
    cells.resize(n);
    return cells;
}

struct KindCase {
    std::vector<std::string> cells;
    std::string request;  // empty: skipped
    std::string reason;
    std::vector<std::string> warnings = {};
};

class CheckRowKind : public testing::TestWithParam<KindCase> {};

TEST_P(CheckRowKind, Verdict) {
    const KindCase& c = GetParam();
    WorkbookCheck check = checkRows(Rows::of({c.cells}));
    ASSERT_EQ(check.rows.size(), 1u);
    const CheckedRow& got = check.rows[0];
    EXPECT_EQ(got.row, 1u);
    EXPECT_EQ(got.request, c.request);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(got.warnings, c.warnings);
    EXPECT_EQ(check.stores + check.skips, 1u);
    EXPECT_EQ(check.stores, c.request.empty() ? 0u : 1u);
    EXPECT_EQ(check.warnings, c.warnings.size());
    // one filter: the check stores exactly the rows an upload stores
    EXPECT_EQ(uploadVerdict(Rows::of({c.cells})[0], 1).prog.has_value(), !c.request.empty());
}

// The row's cells, each in brackets; a long one by its start and length.
std::string cellsLabel(const KindCase& c) {
    std::string name;
    for (const auto& cell : c.cells)
        name +=
            "[" + (cell.size() > 12 ? cell.substr(0, 4) + std::to_string(cell.size()) : cell) + "]";
    return name;
}

const KindCase kKinds[] = {
    {row("7"), "P,7,10,20,30,40,50,60,0,15", ""},
    {row("1", "Pause"), "P,1,10,20,30,40,50,60,1,15", ""},
    {row("999", "yes"),
     "P,999,10,20,30,40,50,60,1,15",
     "",
     {R"(pause "yes" is sent as 1: pause on)"}},
    {row("+7", "0"), "P,+7,10,20,30,40,50,60,0,15", ""},
    {row("007"), "P,007,10,20,30,40,50,60,0,15", ""},
    {row("-5"), "", R"(first cell "-5" is not a program number 1..999)"},
    {row("0"), "", R"(first cell "0" is not a program number 1..999)"},
    {row("1000"), "", R"(first cell "1000" is not a program number 1..999)"},
    {row(" 5"), "", R"(first cell " 5" is not a program number 1..999)"},
    {row("5 "), "", R"(first cell "5 " is not a program number 1..999)"},
    {row("5.0"), "", R"(first cell "5.0" is not a program number 1..999)"},
    {row("12a"), "", R"(first cell "12a" is not a program number 1..999)"},
    {row(""), "", R"(first cell "" is not a program number 1..999)"},
    {row("PRG No"), "", R"(first cell "PRG No" is not a program number 1..999)"},
    {row("1\t"), "", R"(first cell "1\t" is not a program number 1..999)"},
    // A row ends at its last cell with a value: the reason names the first empty cell
    // that is needed, an empty pause aside.
    {cut(row("8"), 8), "", "Mix time (column I) is empty"},
    {cut(row("8"), 7), "", "Mix time (column I) is empty"},
    {cut(row("8"), 3), "", "Comp 3 (column D) is empty"},
    {cut(row("8"), 1), "", "Comp 1 (column B) is empty"},
    {cut(row("12a"), 8), "",
     R"(first cell "12a" is not a program number 1..999; Mix time (column I) is empty)"},
    {{}, "", "empty row"},
    {with(row("9"), {"x"}),
     "P,9,10,20,30,40,50,60,0,15",
     "",
     {"10 cells; only the first nine are sent, not column J"}},
    {with(row("9"), std::vector<std::string>(19, "")),
     "P,9,10,20,30,40,50,60,0,15",
     "",
     {"28 cells; only the first nine are sent, not columns J to AB"}},
    {with(row("x9"), {"x"}), "", R"(first cell "x9" is not a program number 1..999)"},
    // values the device will probably refuse or read otherwise are sent, with a warning
    {{"11", "abc", "2.5", "-5", "4", "5", "6", "No", "1.5"},
     "P,11,abc,2.5,-5,4,5,6,1,1.5",
     "",
     {R"(component 1 "abc" is not a whole number; the device may refuse it or read it otherwise)",
      R"(component 2 "2.5" is not a whole number; the device may refuse it or read it otherwise)",
      R"(component 3 "-5" is not a whole number; the device may refuse it or read it otherwise)",
      R"(pause "No" is sent as 1: pause on)",
      R"(mixing time "1.5" is not a whole number; the device may refuse it or read it otherwise)"}},
    {{"12", "1", "", " 5", "+5", "1e3", "007", "pause", "30"},
     "P,12,1,, 5,+5,1e3,007,1,30",
     "",
     {R"(component 2 "" is not a whole number; the device may refuse it or read it otherwise)",
      R"(component 3 " 5" is not a whole number; the device may refuse it or read it otherwise)",
      R"(component 4 "+5" is not a whole number; the device may refuse it or read it otherwise)",
      R"(component 5 "1e3" is not a whole number; the device may refuse it or read it otherwise)",
      R"(pause "pause" is sent as 1: pause on)"}},
    {row("13", " 0"), "P,13,10,20,30,40,50,60,1,15", "", {R"(pause " 0" is sent as 1: pause on)"}},
    {row("14", "1"), "P,14,10,20,30,40,50,60,1,15", ""},
    // what the store request cannot carry: in column A the row names no program anyway
    {row("1,5"), "", R"(first cell "1,5" is not a program number 1..999)"},
    {row("1\n"), "", R"(first cell "1\n" is not a program number 1..999)"},
    // column J is not sent, so what it holds does not matter
    {with(row("9"), {"a,b\r\n"}),
     "P,9,10,20,30,40,50,60,0,15",
     "",
     {"10 cells; only the first nine are sent, not column J"}},
    // a row that holds these in several cells is told by the first
    {{"4", "1", "2,5", "3", "4", "5", "6\n", "", "9"},
     "",
     "cell C1 holds a comma, which the device's line cannot carry"},
    // a long cell is shown by its first 40 characters and its length
    {row(std::string(40, 'f')), "",
     "first cell \"" + std::string(40, 'f') + "\" is not a program number 1..999"},
    {row(std::string(1048576, 'f')), "",
     "first cell \"" + std::string(40, 'f') +
         "…\" (1,048,576 bytes) is not a program number 1..999"},
    {row(std::string(41, 'f') + "\n"), "",
     "first cell \"" + std::string(40, 'f') + "…\" (42 bytes) is not a program number 1..999"},
    {row([] {
         std::string s;
         for (int i = 0; i < 41; ++i) s += "é";
         return s;
     }()),
     "",
     "first cell \"" +
         [] {
             std::string s;
             for (int i = 0; i < 40; ++i) s += "é";
             return s;
         }() +
         "…\" (82 bytes) is not a program number 1..999"},
    {{"4", std::string(1000, '1'), "2", "3", "4", "5", "6", "", "9"},
     "P,4," + std::string(40, '1') + "… (1,000 bytes),2,3,4,5,6,0,9",
     ""},
};
INSTANTIATE_TEST_SUITE_P(, CheckRowKind, testing::ValuesIn(kKinds),
                         testsupport::NumberedCaseName<cellsLabel>{});

// A comma would end its field early and shift every later one on the device; a
// carriage return or a line feed would end the store request early and make the rest
// a second one. Such a row is skipped, whichever of columns B to I holds it.
std::vector<KindCase> unsendableCells() {
    const std::pair<const char*, const char*> kWhat[] = {
        {",", "a comma"}, {"\r", "a carriage return"}, {"\n", "a line break"}};
    std::vector<KindCase> cases;
    for (size_t col = 1; col < 9; ++col) {
        for (const auto& [ch, words] : kWhat) {
            std::vector<std::string> cells = row("5");
            cells[col] = std::string("1") + ch + "5";
            cases.push_back({cells, "",
                             "cell " + std::string(1, static_cast<char>('A' + col)) + "1 holds " +
                                 words + ", which the device's line cannot carry"});
        }
    }
    return cases;
}

class UnsendableCell : public testing::TestWithParam<KindCase> {};
TEST_P(UnsendableCell, SkipsTheRow) {
    const KindCase& c = GetParam();
    const Rows rows = Rows::of({c.cells});
    UploadVerdict v = uploadVerdict(rows[0], 1);
    EXPECT_FALSE(v.prog.has_value());
    EXPECT_EQ(v.reason, c.reason);
    EXPECT_TRUE(v.unsendable) << "an upload tells of this skip";
    EXPECT_EQ(checkRows(rows).rows.at(0).reason, c.reason);
}
INSTANTIATE_TEST_SUITE_P(, UnsendableCell, testing::ValuesIn(unsendableCells()),
                         testsupport::NumberedCaseName<cellsLabel>{});

TEST(CheckRows, TheCellIsNamedByItsRow) {
    std::vector<std::string> cells = row("5");
    cells[4] = "line\nbreak";
    const Rows rows = Rows::of({row("PRG No"), {}, {}, {}, cells});
    WorkbookCheck check = checkRows(rows);
    EXPECT_EQ(check.rows.at(4).reason,
              "cell E5 holds a line break, which the device's line cannot carry");
    EXPECT_FALSE(uploadVerdict(rows[0], 1).unsendable) << "other skips pass silently";
}

// A formula without a saved result is named as such, by its cell, in place of the
// empty value it gives.
TEST(CheckRows, AFormulaWithoutItsResultIsNamed) {
    std::vector<std::string> cells = row("3");
    cells[2] = cells[3] = "";
    Rows rows = Rows::of({row("PRG No"), {}, cells});
    rows.markUnsaved(2, 3);  // D3
    rows.markUnsaved(2, 2);  // C3
    rows.finish();
    WorkbookCheck check = checkRows(rows);
    const std::vector<std::string> want = {
        "C3 holds a formula with no saved result: open the workbook in a spreadsheet program "
        "and save it, then upload again",
        "D3 holds a formula with no saved result: open the workbook in a spreadsheet program "
        "and save it, then upload again"};
    EXPECT_EQ(check.rows.at(2).warnings, want);
}

// The filter gives each stored row with its number and its program in device form, and
// tells each row meant as a program that it leaves out.
TEST(UploadProgs, StoredRowsInDeviceFormAndTheRowsLeftOut) {
    std::vector<std::string> comma = row("9");
    comma[3] = "3,5";
    const Rows rows = Rows::of({row("PRG No"),
                                row("7"),
                                row("12a"),
                                {},
                                row("+3", "yes"),
                                cut(row("4"), 8),
                                comma,
                                with(row("7", "0"), {"note"})});
    std::vector<std::string> told;
    RowProgs progs = uploadProgs(rows, [&told](size_t r, const std::string& why) {
        told.push_back(tu::fmt("%d: %s", r, why));
    });
    const auto prog = [](const char* number, const char* pause) {
        return DeviceProg{number, {"10", "20", "30", "40", "50", "60"}, pause, "15"};
    };
    EXPECT_EQ(progs, (RowProgs{{2, prog("7", "0")}, {5, prog("+3", "1")}, {8, prog("7", "0")}}));
    EXPECT_EQ(told, (std::vector<std::string>{
                        "3: first cell \"12a\" is not a program number 1..999",
                        "6: Mix time (column I) is empty",
                        "7: cell D7 holds a comma, which the device's line cannot carry",
                    }));
}

// A row the reader did not keep whole (cells past XFD) is skipped and told, whatever its
// first nine cells hold, and a diff keeps nothing of it.
TEST(UploadProgs, ARowCutByTheReaderIsToldAndNotStored) {
    Rows rows = Rows::of({row("PRG No"), row("7"), row("8")});
    rows.markCut(2);
    std::vector<std::string> told;
    RowProgs progs = uploadProgs(rows, [&told](size_t r, const std::string& why) {
        told.push_back(tu::fmt("%d: %s", r, why));
    });
    ASSERT_EQ(progs.size(), 1u);
    EXPECT_EQ(progs[0].row, 2u);
    EXPECT_EQ(told, (std::vector<std::string>{"3: it has cells past column XFD, the last of the "
                                              "16,384 a sheet has, which are not read"}));
    EXPECT_EQ(checkRows(rows).rows.at(2).reason, told[0].substr(3));
    EXPECT_EQ(keptProgs(rows).rowsOf.count(8), 0u);
}

// What a diff keeps of a workbook: the rows the filter stores, of each program the last
// only, and every row that stores it; a long cell is looked at in each row that holds it.
TEST(KeptProgs, EachProgramByItsLastRow) {
    const std::string longText(300, 'x');
    std::vector<std::string> longComma = row("5"), longSendable = row("6");
    longComma[2] = std::string(299, 'x') + ",";  // as long as the sendable one, in another row
    longSendable[2] = longText;
    const Rows rows = Rows::of({row("PRG No"), row("7"), longSendable, row("12a"), longComma,
                                row("+3", "yes"), with(row("7", "0"), {"note"}), longSendable});
    const KeptProgs kept = keptProgs(rows);
    const auto prog = [](const char* number, const char* pause) {
        return DeviceProg{number, {"10", "20", "30", "40", "50", "60"}, pause, "15"};
    };
    DeviceProg six = prog("6", "0");
    six.components[1] = longText;
    EXPECT_EQ(kept.last, (RowProgs{{6, prog("+3", "1")}, {7, prog("7", "0")}, {8, six}}));
    EXPECT_EQ(kept.rowsOf,
              (std::map<int, std::vector<size_t>>{{3, {6}}, {6, {3, 8}}, {7, {2, 7}}}));
    // the same comparison as of every row the filter stores
    const std::vector<DeviceProg> listing = {prog("7", "1"), prog("6", "0"), prog("9", "0")};
    EXPECT_EQ(compareProgs(listing, kept), compareProgs(listing, uploadProgs(rows)));
}

TEST(CheckRows, RepeatedProgramsWarnOnEachLaterRow) {
    WorkbookCheck check = checkRows(Rows::of({
        row("PRG No"),
        row("7"),
        row("8"),
        row("007", "1"),  // the same program as row 2
        row("+8a"),       // skipped rows do not count
        {},
        row("+7"),
    }));
    std::vector<std::string> lines;
    for (const auto& r : check.rows) {
        for (const auto& w : r.warnings) lines.push_back(std::to_string(r.row) + ": " + w);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "4: program 7 is also stored by row 2; the device keeps this later row",
                         "7: program 7 is also stored by row 4; the device keeps this later row",
                     }));
    EXPECT_EQ(check.stores, 4u);
    EXPECT_EQ(check.skips, 3u);
    EXPECT_EQ(check.warnings, 2u);
}

}  // namespace
}  // namespace progs

namespace progs {
namespace {

DeviceProg onDevice(const std::string& number, const std::string& comp1, const std::string& pause) {
    return {number, {comp1, "20", "30", "40", "50", "60"}, pause, "15"};
}

// The plan of an upload of `rows`, filtered as the upload filters them.
UploadPlan planOf(const std::vector<DeviceProg>& listing, const Rows& rows) {
    return planUpload(listing, rows, uploadProgs(rows));
}

// What an upload will change, before its first store: every kind of row once.
TEST(UploadPlanText, SummaryAndTable) {
    std::vector<std::string> changed = row("7", "Pause");
    changed[1] = "12";
    const Rows rows = Rows::of({
        row("PRG No"),
        row("3"),          // unchanged
        changed,           // program 7: component 1 and the pause change
        row("8"),          // new
        row("12a"),        // looks like a program: told
        cut(row("9"), 8),  // no mixing time: told
        row("Notes"),      // not told
        {},
        row("+3"),  // program 3 again
    });
    const std::vector<DeviceProg> listing = {onDevice("3", "10", "0"), onDevice("7", "10", "0"),
                                             onDevice("500", "1", "1")};
    UploadPlan plan = planOf(listing, rows);
    EXPECT_EQ(planSummary(plan),
              "Upload 2 programs: 1 change, 1 new, 1 unchanged (not sent). 2 rows are skipped.");
    EXPECT_EQ(plan.sends, (std::vector<size_t>{3, 4}));
    EXPECT_EQ(planLines(plan),
              (std::vector<PlanLine>{
                  {"5", "", "Skipped", "", "first cell \"12a\" is not a program number 1..999"},
                  {"6", "", "Skipped", "", "Mix time (column I) is empty"},
                  {"3", "7", "Comp 1", "10", "12"},
                  {"3", "7", "Pause", "0", "1"},
                  {"4", "8", "New program", "", "10,20,30,40,50,60,0,15"},
                  {"9", "3", "Several rows", "", "stored by rows 2, 9; the device keeps row 9"},
              }));
}

struct SummaryCase {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    std::string want;
};

class UploadPlanSummary : public testing::TestWithParam<SummaryCase> {};

TEST_P(UploadPlanSummary, Words) {
    const SummaryCase& c = GetParam();
    const std::vector<DeviceProg> listing = {onDevice("3", "10", "0"), onDevice("7", "10", "0")};
    EXPECT_EQ(planSummary(planOf(listing, Rows::of(c.rows))), c.want);
}

const SummaryCase kSummaries[] = {
    {"the device holds them all",
     {row("3"), row("7")},
     "The device already holds exactly these 2 programs."},
    {"the device holds the one", {row("7")}, "The device already holds exactly this program."},
    {"one new program", {row("1")}, "Upload 1 program: 0 changes, 1 new, 0 unchanged."},
    {"two changes, one unchanged",
     {[] {
          auto r = row("3");
          r[1] = "11";
          return r;
      }(),
      [] {
          auto r = row("7");
          r[1] = "11";
          return r;
      }(),
      row("3x")},
     "Upload 2 programs: 2 changes, 0 new, 0 unchanged. 1 row is skipped."},
    {"nothing to upload",
     {row("PRG No"), row("1x")},
     "The workbook has no programs to upload. 1 row is skipped."},
    {"one warning",
     {with(row("1"), {"x"})},
     "Upload 1 program: 0 changes, 1 new, 0 unchanged. 1 warning."},
    {"warnings counted, a repeated program not among them",
     {[] {
          auto r = row("7");
          r[2] = "2.5";
          r[7] = "No";
          return r;
      }(),
      row("7")},
     "The device already holds exactly this program. 2 warnings."},
};

TEST(UploadPlanText, WarningsAndSkippedRowsComeFirst) {
    auto doubtful = row("7");
    doubtful[1] = "";    // a formula without a saved result reads as empty
    doubtful[7] = "No";  // any pause text means on
    const Rows rows = Rows::of({doubtful, row("8x"), row("8")});
    UploadPlan plan = planOf({onDevice("7", "10", "0")}, rows);
    EXPECT_EQ(planSummary(plan),
              "Upload 2 programs: 1 change, 1 new, 0 unchanged. 1 row is skipped. 2 warnings.");
    EXPECT_EQ(planLines(plan),
              (std::vector<PlanLine>{
                  {"1", "", "Warning", "",
                   "component 1 \"\" is not a whole number; the device may refuse it or read it "
                   "otherwise"},
                  {"1", "", "Warning", "", "pause \"No\" is sent as 1: pause on"},
                  {"2", "", "Skipped", "", "first cell \"8x\" is not a program number 1..999"},
                  {"1", "7", "Comp 1", "10", ""},
                  {"1", "7", "Pause", "0", "1"},
                  {"3", "8", "New program", "", "10,20,30,40,50,60,0,15"},
              }));
}
INSTANTIATE_TEST_SUITE_P(, UploadPlanSummary, testing::ValuesIn(kSummaries),
                         testsupport::CaseName{});

// A workbook that a backup of another device wrote says so first; one of the same
// device, or one that names none, says nothing of it.
struct OriginCase {
    const char* name;
    std::optional<Origin> origin;
    std::string device;  // the device uploaded to
    std::string want;    // the summary
};

class UploadPlanOrigin : public testing::TestWithParam<OriginCase> {};

TEST_P(UploadPlanOrigin, SaidFirst) {
    const OriginCase& c = GetParam();
    UploadPlan plan = planOf({onDevice("7", "10", "0")}, Rows::of({row("7")}));
    plan.origin = c.origin;
    plan.device = c.device;
    EXPECT_EQ(planSummary(plan), c.want);
}

const std::string kHolds = "The device already holds exactly this program.";
const OriginCase kOrigins[] = {
    {"another device", Origin{"devA", "2027-01-02 12:24:50"}, "devB",
     "This workbook is a backup of device devA, taken 2027-01-02 12:24; you are uploading to "
     "devB.\n" +
         kHolds},
    {"the same device", Origin{"devA", "2027-01-02 12:24:50"}, "devA", kHolds},
    {"no origin", std::nullopt, "devB", kHolds},
    {"a time as another application wrote it", Origin{"devA", "2.1.2027"}, "devB",
     "This workbook is a backup of device devA, taken 2.1.2027; you are uploading to devB.\n" +
         kHolds},
    {"no time", Origin{"devA", ""}, "COM3",
     "This workbook is a backup of device devA; you are uploading to COM3.\n" + kHolds},
};
INSTANTIATE_TEST_SUITE_P(, UploadPlanOrigin, testing::ValuesIn(kOrigins), testsupport::CaseName{});

// The window's question: a row per program in the workbook's form, what the upload
// does with it first, a changed field as "old → new"; warnings and skipped rows first,
// the programs that stay on the device last.
TEST(UploadQuestion, RowPerProgram) {
    std::vector<std::string> changed = row("7", "Pause");
    changed[1] = "12";
    std::vector<std::string> first8 = row("8");
    first8[1] = "11";
    std::vector<std::string> last8 = row("8");
    last8[6] = std::string(1200, '1');  // shown as 40 characters and "(1,200 bytes)"
    const Rows rows = Rows::of({
        row("PRG No"),
        row("3"),            // unchanged: no row
        changed,             // 7: Comp 1 and the pause change
        first8,              // 8, new, stored twice: the device keeps row 8
        row("12a"),          // skipped
        row("9", "No"),      // new, with a warning
        row("11", "Pause"),  // the device's pause "2" is sent as "1"
        last8,
        row("+3"),  // 3 again, still unchanged
    });
    const std::vector<DeviceProg> listing = {onDevice("3", "10", "0"), onDevice("7", "10", "0"),
                                             onDevice("500", "1", "1"), onDevice("11", "10", "2"),
                                             onDevice("40", "10", "0")};
    const UploadPlan plan = planOf(listing, rows);
    const std::string shown6 = std::string(40, '1') + "\u2026 (1,200 bytes)";
    using R = std::vector<std::string>;
    EXPECT_EQ(
        questionRows(plan),
        (std::vector<R>{
            {"warning", "6", "", "", "", "", "", "", "", "", "",
             "pause \"No\" is sent as 1: pause on"},
            {"skipped", "5", "", "", "", "", "", "", "", "", "",
             "first cell \"12a\" is not a program number 1..999"},
            {"changed", "3", "7", "10 \u2192 12", "20", "30", "40", "50", "60", "\u2192 Pause",
             "15", ""},
            {"new", "6", "9", "10", "20", "30", "40", "50", "60", "Pause", "15", ""},
            {"changed", "7", "11", "10", "20", "30", "40", "50", "60", "2 \u2192 1", "15", ""},
            {"new", "8", "8", "10", "20", "30", "40", "50", shown6, "", "15",
             "stored by rows 4, 8; the device keeps row 8"},
            {"unchanged", "9", "3", "", "", "", "", "", "", "", "",
             "stored by rows 2, 9; the device keeps row 9"},
            {"stays", "", "500", "1", "20", "30", "40", "50", "60", "Pause", "15", ""},
            {"stays", "", "40", "10", "20", "30", "40", "50", "60", "", "15", ""},
        }));
    EXPECT_EQ(questionColumns(),
              (R{"Upload", "Row", "PRG No", "Comp 1", "Comp 2", "Comp 3", "Comp 4", "Comp 5",
                 "Comp 6", "Pause", "Mix time, sec", "Note"}));
}

// 200 changed programs are 200 rows, not one per changed field.
TEST(UploadQuestion, ManyPrograms) {
    std::vector<std::vector<std::string>> cells;
    std::vector<DeviceProg> listing;
    for (int p = 1; p <= 200; ++p) {
        cells.push_back({std::to_string(p), "12", "12", "12", "12", "12", "12", "Pause", "45"});
        listing.push_back(onDevice(std::to_string(p), "10", "0"));
    }
    const auto got = questionRows(planOf(listing, Rows::of(cells)));
    ASSERT_EQ(got.size(), 200u);
    EXPECT_EQ(got[199],
              (std::vector<std::string>{"changed", "200", "200", "10 \u2192 12", "20 \u2192 12",
                                        "30 \u2192 12", "40 \u2192 12", "50 \u2192 12",
                                        "60 \u2192 12", "\u2192 Pause", "15 \u2192 45", ""}));
}

// The question's text under the plan's line: the device and port it goes to, the programs
// it leaves on the device, and where the device's programs before it are kept.
struct QuestionCase {
    const char* name;
    std::vector<std::string> onlyOnDevice;  // programs the workbook does not hold
    std::string device, port, copy;
    std::string want;  // after the plan's line
};

class UploadQuestionText : public testing::TestWithParam<QuestionCase> {};

TEST_P(UploadQuestionText, AfterThePlan) {
    const QuestionCase& c = GetParam();
    std::vector<DeviceProg> listing = {onDevice("7", "10", "0")};
    for (const std::string& p : c.onlyOnDevice) listing.push_back(onDevice(p, "10", "0"));
    UploadPlan plan = planOf(listing, Rows::of({row("7")}));
    plan.device = c.device;
    plan.port = c.port;
    plan.safetyCopy = c.copy;
    EXPECT_EQ(questionSummary(plan), kHolds + c.want);
}

std::vector<std::string> numbers(int from, int to) {
    std::vector<std::string> n;
    for (int p = from; p <= to; ++p) n.push_back(std::to_string(p));
    return n;
}

const QuestionCase kQuestions[] = {
    {"nothing more", {}, "", "", "", ""},
    {"device and port",
     {},
     "A50285BI",
     "/dev/ttyUSB0",
     "",
     "\nTo device A50285BI on /dev/ttyUSB0."},
    {"a device named by its port", {}, "COM6", "COM6", "", "\nTo the device on COM6."},
    {"one stays",
     {"40"},
     "",
     "",
     "",
     "\nStays on the device as it is: 40. The workbook does not hold it, and the device has no "
     "delete."},
    {"all of it",
     {"40", "61"},
     "A50285BI",
     "/dev/ttyUSB0",
     "/h/A50285BI/2027-01-02_122450.xlsx",
     "\nTo device A50285BI on /dev/ttyUSB0.\nStay on the device as they are: 40, 61. The workbook "
     "does not hold them, and the device has no delete.\nThe device's programs before the upload "
     "are kept in /h/A50285BI/2027-01-02_122450.xlsx."},
    {"the first twenty named", numbers(101, 125), "", "", "",
     "\nStay on the device as they are: 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, "
     "112, 113, 114, 115, 116, 117, 118, 119, 120 and 5 more. The workbook does not hold them, "
     "and the device has no delete."},
};
INSTANTIATE_TEST_SUITE_P(, UploadQuestionText, testing::ValuesIn(kQuestions),
                         testsupport::CaseName{});

TEST(OriginText, WithoutAnUpload) {
    EXPECT_EQ(originText(Origin{"A50285BI", "2027-01-02 12:24:50"}),
              "This workbook is a backup of device A50285BI, taken 2027-01-02 12:24.");
}

TEST(ReadBackText, NamesTenThenCountsAndTellsWhereTheCopyIs) {
    std::vector<DeviceProg> listing;
    std::vector<std::vector<std::string>> cells;
    for (int n = 1; n <= 12; ++n) {
        listing.push_back(onDevice(std::to_string(n), "10", "0"));
        cells.push_back(row(std::to_string(n)));
        cells.back()[1] = "11";
    }
    Verification v = compareProgs(listing, uploadProgs(Rows::of(cells)));
    EXPECT_EQ(
        readBackText(v, "/h/2026-12-15_143002_ttyUSB0.xlsx"),
        "Every program was stored, but the device does not hold what was stored for 12 "
        "programs: 1 (Comp 1 holds 10 instead of 11), 2 (Comp 1 holds 10 instead of 11), 3 (Comp "
        "1 holds 10 instead of 11), 4 (Comp 1 holds 10 instead of 11), 5 (Comp 1 holds 10 "
        "instead of 11), 6 (Comp 1 holds 10 instead of 11), 7 (Comp 1 holds 10 instead of "
        "11), 8 (Comp 1 holds 10 instead of 11), 9 (Comp 1 holds 10 instead of 11), 10 (Comp "
        "1 holds 10 instead of 11) and 2 more.\n"
        "The device's programs before the upload are kept in "
        "/h/2026-12-15_143002_ttyUSB0.xlsx.");
    EXPECT_EQ(readBackText(compareProgs({}, uploadProgs(Rows::of({row("4")}))), ""),
              "Every program was stored, but the device does not hold what was stored for 1 "
              "program: 4 (not on the device).");
    // Every field that differs, by its name.
    EXPECT_EQ(readBackText(
                  compareProgs({onDevice("3", "12", "1")}, uploadProgs(Rows::of({row("3")}))), ""),
              "Every program was stored, but the device does not hold what was stored for 1 "
              "program: 3 (Comp 1 holds 12 instead of 10; Pause holds 1 instead of 0).");
}

}  // namespace
}  // namespace progs
