/*
 * Checks the text rules between workbook rows and the device's line protocol: listing lines parsed
 * into rows, pause flags and program numbers read from cells, store requests written and their
 * replies judged, and backup file names completed. Most tests are tables fed to a parameterized
 * test, with the label functions giving the case names. The exchanges run against a FakePort that
 * records what is written and answers from a callback, so both the bytes sent and the resulting
 * error can be compared.
 */
#include "program/program.h"

#include <gtest/gtest.h>

#include <chrono>

#include "jobs/commands.h"
#include "jobs/observer.h"
#include "program/devicelines.h"
#include "program/numbers.h"
#include "program/xlsxname.h"
#include "support/cases.h"
#include "support/fake_port.h"

namespace progs {
namespace {

using testsupport::FakePort;

struct LineCase {
    std::string line;
    // nullopt means the line is not a program line.
    std::optional<ProgRow> want;  // in workbook form, as a backup saves it
};

class ListingLine : public testing::TestWithParam<LineCase> {};

TEST_P(ListingLine, ProgramLinesBecomeRows) {
    const LineCase& c = GetParam();
    // transform runs workbookForm only on a line that parsed and passes nullopt through, so one
    // comparison covers both accepted and rejected lines.
    EXPECT_EQ(parseProgLine(c.line).transform(workbookForm), c.want);
}

std::string lineLabel(const LineCase& c) {
    return c.line;
}

// A line needs a capital P first and exactly nine comma-separated fields; eight or ten are
// rejected. Field contents are not checked: the number is whatever follows the first P, so "PP3"
// gives "P3" and "P," gives an empty one, and blanks are kept. Only the exact flag "0" becomes an
// empty pause cell; "00", "2" and an empty flag all become "Pause".
const LineCase kLines[] = {
    {"P7,10,20,30,40,50,60,0,15", ProgRow{"7", {"10", "20", "30", "40", "50", "60"}, "", "15"}},
    {"P8,1,2,3,4,5,6,1,30", ProgRow{"8", {"1", "2", "3", "4", "5", "6"}, "Pause", "30"}},
    {"P9,1,2,3,4,5,6,,30", ProgRow{"9", {"1", "2", "3", "4", "5", "6"}, "Pause", "30"}},
    {"P9,1,2,3,4,5,6,00,30", ProgRow{"9", {"1", "2", "3", "4", "5", "6"}, "Pause", "30"}},
    {"P9,1,2,3,4,5,6,2,30", ProgRow{"9", {"1", "2", "3", "4", "5", "6"}, "Pause", "30"}},
    {"P,1,2,3,4,5,6,0,", ProgRow{"", {"1", "2", "3", "4", "5", "6"}, "", ""}},
    {"PP3,a b, ,,x,y,z,0,9", ProgRow{"P3", {"a b", " ", "", "x", "y", "z"}, "", "9"}},
    {",1,2,3,4,5,6,0,15", std::nullopt},
    {"p7,1,2,3,4,5,6,0,15", std::nullopt},
    {"7,1,2,3,4,5,6,0,15", std::nullopt},
    {"P7,1,2,3,4,5,6,0", std::nullopt},
    {"P7,1,2,3,4,5,6,0,15,9", std::nullopt},
    {"", std::nullopt},
    {"P", std::nullopt},
    {"+OK ", std::nullopt},
    {"+ok", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(, ListingLine, testing::ValuesIn(kLines),
                         testsupport::NumberedCaseName<lineLabel>{});

struct PauseCase {
    std::string cell, want;
};

class PauseFlag : public testing::TestWithParam<PauseCase> {};

TEST_P(PauseFlag, WorkbookToDevice) {
    const PauseCase& c = GetParam();
    EXPECT_EQ(pauseToDevice(c.cell), c.want);
}

std::string pauseLabel(const PauseCase& c) {
    return c.cell;
}

// Only an empty cell and the exact text "0" mean no pause. Nothing is trimmed or read as a number,
// so " 0" and "00" are sent as "1".
const PauseCase kPauses[] = {{"", "0"},    {"0", "0"},  {"Pause", "1"}, {"1", "1"},
                             {"yes", "1"}, {"00", "1"}, {" 0", "1"}};
INSTANTIATE_TEST_SUITE_P(, PauseFlag, testing::ValuesIn(kPauses),
                         testsupport::NumberedCaseName<pauseLabel>{});

struct StoreCase {
    const char* name;
    ProgRow row;
    std::string reply;        // what the device answers
    std::string wantWritten;  // bytes on the wire
    // nullopt expects success. An empty string is different: it expects a failure whose text is
    // empty, as when the device answers with a bare line end.
    std::optional<std::string> wantError;
    // Checked only when an error is expected; rows that leave it out expect a refusal.
    tu::Error::Kind wantKind = tu::Error::Kind::refused;  // of the error
};

class SetProgReply : public testing::TestWithParam<StoreCase> {};

TEST_P(SetProgReply, StoreRequestAndReply) {
    const StoreCase& c = GetParam();
    FakePort port;
    port.onWrite = [&](const std::string&) { return c.reply; };
    auto r = setProg(port, deviceForm(c.row));
    EXPECT_EQ(port.written(), c.wantWritten);
    // One write per store: the request goes out in one piece and is not repeated after a refusal
    // or a timeout.
    EXPECT_EQ(port.writes.size(), 1u);
    EXPECT_EQ(r.has_value(), !c.wantError);
    // The !r guard keeps error() from being called on a success, which the line above has already
    // reported as a mismatch.
    if (c.wantError && !r) {
        EXPECT_EQ(r.error().text, *c.wantError);
        EXPECT_EQ(r.error().kind, c.wantKind);
    }
    // setProg leaves the port open for its caller, after a failure as well.
    EXPECT_EQ(port.closes, 0);
}

// The first reply line alone decides, and once its line end is removed it must be exactly "+OK";
// that is why an echoed request fails even with "+OK" behind it. Cells are joined without quoting:
// "1,5" puts ten fields after the P instead of nine, and it is left to the device to refuse them.
const StoreCase kStores[] = {
    {"stored",
     {"7", {"10", "20", "30", "40", "50", "60"}, "", "15"},
     "+OK\r\n",
     "P,7,10,20,30,40,50,60,0,15\n",
     std::nullopt},
    {"pause word sent as 1",
     {"8", {"1", "2", "3", "4", "5", "6"}, "Pause", "30"},
     "+OK\n",
     "P,8,1,2,3,4,5,6,1,30\n",
     std::nullopt},
    {"number never reformatted",
     {"007", {"1", "2", "3", "4", "5", "6"}, "0", "30"},
     "+OK\n",
     "P,007,1,2,3,4,5,6,0,30\n",
     std::nullopt},
    {"comma in a cell is sent as it is",
     {"9", {"1,5", "2", "3", "4", "5", "6"}, "", "30"},
     "ERR FORMAT\n",
     "P,9,1,5,2,3,4,5,6,0,30\n",
     "ERR FORMAT"},
    {"OK without plus is a refusal",
     {"1", {"", "", "", "", "", ""}, "", "1"},
     "OK\n",
     "P,1,,,,,,,0,1\n",
     "OK"},
    {"trailing space is a refusal",
     {"1", {"", "", "", "", "", ""}, "", "1"},
     "+OK \n",
     "P,1,,,,,,,0,1\n",
     "+OK "},
    {"empty line is a refusal with the empty line",
     {"1", {"", "", "", "", "", ""}, "", "1"},
     "\n",
     "P,1,,,,,,,0,1\n",
     ""},
    {"empty line with its carriage return",
     {"007", {"", "", "", "", "", ""}, "", "1"},
     "\r\n",
     "P,007,,,,,,,0,1\n",
     ""},
    {"echo counts as the reply",
     {"1", {"", "", "", "", "", ""}, "", "1"},
     "P,1,,,,,,,0,1\n+OK\n",
     "P,1,,,,,,,0,1\n",
     "P,1,,,,,,,0,1"},
    {"no reply",
     {"1", {"", "", "", "", "", ""}, "", "1"},
     "",
     "P,1,,,,,,,0,1\n",
     "Read line timeout",
     tu::Error::Kind::timeout},
};
INSTANTIATE_TEST_SUITE_P(, SetProgReply, testing::ValuesIn(kStores), testsupport::CaseName{});

// A request that did not go out whole ends its exchange at once with the write's error:
// not "Read line timeout" a line deadline later, nor with a reply taken for its own.
struct UnwrittenCase {
    const char* name;
    bool listing;            // else a store
    std::string writeError;  // the port's error; none: the write hands over `takes` bytes
    // How many bytes of the request the port accepts; it matters when writeError is empty.
    size_t takes;
    std::string want;
};

class UnwrittenRequest : public testing::TestWithParam<UnwrittenCase> {};

TEST_P(UnwrittenRequest, EndsTheExchangeAtOnce) {
    const UnwrittenCase& c = GetParam();
    FakePort port;
    port.portName = "/dev/ttyUSB0";
    port.writeError = c.writeError;
    port.writeTakes = c.takes;
    port.onWrite = [](const std::string&) { return std::string("+OK\r\n"); };
    Observer obs;
    auto t0 = std::chrono::steady_clock::now();
    Result<void> r;
    if (c.listing) {
        // r starts as a success and takes over only a listing's error, so a listing that wrongly
        // succeeds is caught by ASSERT_FALSE below.
        if (auto l = listProgs(port, obs); !l) r = tu::fail(l.error());
    } else {
        r = setProg(port, {"1", {"", "", "", "", "", ""}, "0", "1"});
    }
    // Bounds the time as well as the text, to catch an exchange that waits for a reply before
    // reporting the failed write.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 0.5);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.want);
}

// The totals are request lengths with the newline: 2 for the listing, 14 for "P,1,,,,,,,0,1" and
// its line end. A short write is an error even when the port itself reports none.
const UnwrittenCase kUnwritten[] = {
    {"listing, write fails", true, "write /dev/ttyUSB0: Input/output error", 0,
     "write /dev/ttyUSB0: Input/output error"},
    {"store, write fails", false, "write /dev/ttyUSB0: Input/output error", 0,
     "write /dev/ttyUSB0: Input/output error"},
    {"listing, nothing written", true, "", 0, "write /dev/ttyUSB0: only 0 of 2 bytes were written"},
    {"store, cut short", false, "", 5, "write /dev/ttyUSB0: only 5 of 14 bytes were written"},
};
INSTANTIATE_TEST_SUITE_P(, UnwrittenRequest, testing::ValuesIn(kUnwritten),
                         testsupport::CaseName{});

TEST(ProgRowOfCells, TheFirstNineCellsOrNone) {
    const std::vector<std::string> nine = {"7", "1", "2", "3", "4", "5", "6", "Pause", "30"};
    const ProgRow want{"7", {"1", "2", "3", "4", "5", "6"}, "Pause", "30"};
    EXPECT_EQ(progRow(nine), want);
    auto ten = nine;
    ten.push_back("not sent");
    EXPECT_EQ(progRow(ten), want);
    // Eight cells are one too few, so there is no row at all rather than one with an empty last
    // field.
    EXPECT_EQ(progRow(std::vector<std::string>(nine.begin(), nine.end() - 1)), std::nullopt);
    EXPECT_EQ(progRow(std::vector<std::string>{}), std::nullopt);
    // The way back gives nine cells; an extra tenth was dropped when the row was made.
    EXPECT_EQ(rowCells(want), nine);
}

TEST(ProgForms, PauseFlagThereAndBack) {
    // A device flag "0" goes to an empty cell and back to "0"; any other to "Pause" and
    // back to "1".
    for (auto [device, cell, back] :
         {std::tuple{"0", "", "0"}, {"1", "Pause", "1"}, {"", "Pause", "1"}, {"2", "Pause", "1"}}) {
        DeviceProg d{"5", {"1", "2", "3", "4", "5", "6"}, device, "9"};
        ProgRow w = workbookForm(d);
        EXPECT_EQ(w.pause, cell) << device;
        EXPECT_EQ(deviceForm(w).pause, back) << device;
        // Only the pause flag changes between the two forms; the components come back as they
        // were.
        EXPECT_EQ(deviceForm(w).components, d.components);
    }
}

struct NumberCase {
    std::string cell;
    bool pass;
};

class ProgNumber : public testing::TestWithParam<NumberCase> {};

TEST_P(ProgNumber, RowFilter) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(isProgNumber(c.cell), c.pass);
}

std::string numberLabel(const NumberCase& c) {
    return c.cell;
}

// The value must lie in 1..999, however long the text: 23 characters of zeros ending in 42 pass,
// while twenty nines are rejected instead of wrapping into range. A leading plus is accepted, but
// a minus, a blank, a decimal point or an exponent is not.
const NumberCase kNumbers[] = {
    {"1", true},
    {"999", true},
    {"+7", true},
    {"007", true},
    {"0999", true},
    {"0", false},
    {"1000", false},
    {"-5", false},
    {"-0", false},
    {"5.0", false},
    {" 5", false},
    {"5a", false},
    {"", false},
    {"+", false},
    {"PRG No", false},
    {"00000000000000000000042", true},
    {"99999999999999999999", false},
    {"1e2", false},
};
INSTANTIATE_TEST_SUITE_P(, ProgNumber, testing::ValuesIn(kNumbers),
                         testsupport::NumberedCaseName<numberLabel>{});

struct NameCase {
    std::string in, want;
};

class BackupName : public testing::TestWithParam<NameCase> {};

TEST_P(BackupName, CompletedWithXlsx) {
    const NameCase& c = GetParam();
    EXPECT_EQ(completeXlsxName(c.in), c.want);
}

std::string nameLabel(const NameCase& c) {
    return c.in;
}

// Only a lower-case ".xlsx" at the very end counts as present. Any other ending is kept and
// extended, so "progs.XLSX" becomes "progs.XLSX.xlsx" and "progs." gets two dots. Dots in folder
// names play no part.
const NameCase kNames[] = {
    {R"(D:\data\progs)", R"(D:\data\progs.xlsx)"},
    {R"(D:\data\progs.xlsx)", R"(D:\data\progs.xlsx)"},
    {R"(D:\data\progs.XLSX)", R"(D:\data\progs.XLSX.xlsx)"},
    {R"(D:\data\progs.xls)", R"(D:\data\progs.xls.xlsx)"},
    {R"(D:\data.old\progs)", R"(D:\data.old\progs.xlsx)"},
    {R"(D:\data\progs.)", R"(D:\data\progs..xlsx)"},
    {"/home/op/backup", "/home/op/backup.xlsx"},
    {"/home/op.d/backup", "/home/op.d/backup.xlsx"},
    {"progs.xlsx", "progs.xlsx"},
    {".xlsx", ".xlsx"},
};
INSTANTIATE_TEST_SUITE_P(, BackupName, testing::ValuesIn(kNames),
                         testsupport::NumberedCaseName<nameLabel>{});

}  // namespace
}  // namespace progs
