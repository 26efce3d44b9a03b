// The history folder of safety copies: their names, the save that never replaces a
// copy, the retention of the newest and the listing.

#include "records/history.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

#include "jobs/openport.h"
#include "program/program.h"
#include "program/xls.h"
#include "records/deviceid.h"
#include "records/history_os.h"
#include "records/journal.h"
#include "records/journal_os.h"
#include "serial/usbid.h"
#include "support/cases.h"
#include "support/fake_port.h"
#include "support/files.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace progs {
namespace {

using testsupport::TempDir;

using testsupport::usbPort;

// One call of nameDevice: the port asked about, the ports listed with it, and the whole name
// expected back. An empty list stands for a listing that shows nothing, which "windows device
// path" and "cut short" use to have the port's own name taken.
struct DeviceCase {
    std::string name;
    std::string port;
    std::vector<serial::PortEntry> ports;
    std::string device;
};

// The instantiation's prefix makes these tests the suite "Names/DeviceName", so the plain
// TEST(DeviceName, ...) cases further down can share the word without sharing this fixture.
// GoogleTest refuses two fixture classes under one suite name.
class DeviceName : public testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceName, NamesThePortOrItsSerialNumber) {
    const DeviceCase& c = GetParam();
    // The empty text is where a history folder would go, so no identity kept by an earlier run can
    // change the name. "pc1" shows up only in names made from a place, such as "@pc1-ttyUSB1".
    EXPECT_EQ(nameDevice(c.port, c.ports, "pc1", "").name, c.device);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DeviceName,
    testing::Values(
        DeviceCase{
            "serial number", "/dev/ttyUSB0", {usbPort("/dev/ttyUSB0", "FT4XK2ZQ")}, "FT4XK2ZQ"},
        // An adapter without one is named by its place, here its port, and the computer.
        DeviceCase{"port without serial number",
                   "/dev/ttyUSB1",
                   {usbPort("/dev/ttyUSB0", "FT4XK2ZQ"), usbPort("/dev/ttyUSB1", "")},
                   "@pc1-ttyUSB1"},
        DeviceCase{"port not listed", "/dev/ttyACM0", {usbPort("/dev/ttyUSB0", "A5")}, "ttyACM0"},
        DeviceCase{"windows port", "COM6", {usbPort("COM6", "")}, "@pc1-COM6"},
        DeviceCase{"windows device path", "\\\\.\\COM10", {}, "COM10"},
        DeviceCase{"windows port with serial number", "COM3", {usbPort("COM3", "FT1")}, "FT1"},
        // A text that is not kept as it is carries a digest of itself.
        DeviceCase{"characters a name cannot hold",
                   "/dev/ttyUSB0",
                   {usbPort("/dev/ttyUSB0", "A5 02/x:y*\u00e9")},
                   "A5_02_x_y___+51f6cb4651e7903c"},
        DeviceCase{
            "longest kept", std::string(kDeviceChars, 'a'), {}, std::string(kDeviceChars, 'a')},
        DeviceCase{"cut short",
                   std::string(40, 'a'),
                   {},
                   std::string(kDigestedChars, 'a') + "+e33cdf9c7f7120b9"},
        DeviceCase{"no name", "", {}, "port+e3b0c44298fc1c14"},
        DeviceCase{"parent folder",
                   "/dev/ttyUSB0",
                   {usbPort("/dev/ttyUSB0", "..")},
                   "__+5ec1f7e700f37c3d"},
        DeviceCase{
            "this folder", "/dev/ttyUSB0", {usbPort("/dev/ttyUSB0", ".")}, "_+cdb4ee2aea69cc6a"},
        DeviceCase{
            "a name Windows keeps", "/dev/ttyUSB0", {usbPort("/dev/ttyUSB0", "COM1")}, "COM1"},
        DeviceCase{"the folder of a name Windows keeps",
                   "/dev/ttyUSB0",
                   {usbPort("/dev/ttyUSB0", "COM6_")},
                   "COM6_+988c5e797692edb6"}),
    testsupport::CaseName());

// On Windows the listing takes the USB fields from the port's instance ID: the device is
// named by the adapter's serial number where the ID carries one.
TEST(DeviceName, OfTheWindowsListingsFields) {
    // The first ID carries one letter more than the name expected, FT4XK2ZQA against FT4XK2ZQ;
    // with the letter kept, the same adapter would have another name on Linux. The third has
    // ampersands in its last part and yields no serial number, so the device falls back to its
    // place.
    const struct {
        const char* id;
        const char* device;
    } cases[] = {
        {R"(FTDIBUS\VID_0403+PID_6001+FT4XK2ZQA\0000)", "FT4XK2ZQ"},
        {R"(USB\VID_2341&PID_0043\75833353035351E0B1A1)", "75833353035351E0B1A1"},
        {R"(USB\VID_1A86&PID_7523\5&2C8E5F6B&0&2)", "@pc1-COM6"},  // no serial number
    };
    for (const auto& c : cases) {
        const serial::UsbIdentity usb = serial::parseInstanceId(c.id);
        // The helper is given just a port name and a serial number, so the vendor and product ids
        // parsed from the ID are put in by hand. The entry then holds the USB fields the listing
        // would have taken from that same text.
        serial::PortEntry e = usbPort("COM6", usb.serialNumber);
        e.vid = usb.vid;
        e.pid = usb.pid;
        EXPECT_EQ(nameDevice("COM6", std::vector<serial::PortEntry>{e}, "pc1", "").name, c.device)
            << c.id;
    }
}

// This overload takes the port from the choice and gets the entries by calling its lister, so the
// lister alone decides between the serial number and the port's name.
TEST(DeviceName, OfThePortChosenThroughItsLister) {
    PortChoice pc;
    pc.chosen = "/dev/ttyUSB0";
    pc.lister = [] {
        return Result<std::vector<serial::PortEntry>>(
            std::vector<serial::PortEntry>{usbPort("/dev/ttyUSB0", "FT4XK2ZQ")});
    };
    EXPECT_EQ(deviceName(pc), "FT4XK2ZQ");
    // Same chosen port, but the listing now fails. Naming has no error to return, so it falls back
    // to the last part of the path, without '@' or a computer, just as for a port that is not in
    // the list.
    pc.lister = [] { return Result<std::vector<serial::PortEntry>>(tu::fail("no sysfs")); };
    EXPECT_EQ(deviceName(pc), "ttyUSB0") << "a failed listing leaves the port's name";
}

// Serial numbers a hostile or careless adapter may report, each beside the one it
// would have been mistaken for.
const std::vector<std::string> kHostileSerials = {"..",
                                                  ".",
                                                  "",
                                                  "a/b",
                                                  "a_b",
                                                  "a\\b",
                                                  std::string(32, 'A') + "1",
                                                  std::string(32, 'A') + "2",
                                                  "line\nbreak",
                                                  "line_break",
                                                  "COM1",
                                                  "COM1_",
                                                  "nul.x",
                                                  "nul_.x",
                                                  "abc.",
                                                  "abc",
                                                  "abc_",
                                                  "A5 0285",
                                                  "A5_0285",
                                                  "=1+1",
                                                  "\xff\xfe",
                                                  "\xff\xfd"};

// Each serial number's device gets a folder of its own, directly in the history folder,
// and no name another serial number's device gets.
TEST(DeviceName, NoTwoSerialNumbersShareAFolder) {
    // Nothing is created at this path; the checks below look only at the text of the paths
    // returned.
    const std::string history = "/plant/history";
    std::vector<std::string> folders;
    // Each serial number is alone in its listing, on a port of its own: ".." on ttyUSB0, "." on
    // ttyUSB1 and so on. No name can therefore be told apart by comparing two adapters plugged in
    // together; the difference has to come from the serial number itself, or from the place where
    // it is empty.
    for (size_t i = 0; i < kHostileSerials.size(); ++i) {
        const std::string& serial = kHostileSerials[i];
        const std::string tty = "/dev/ttyUSB" + std::to_string(i);
        const std::string name =
            deviceName(tty, std::vector<serial::PortEntry>{usbPort(tty, serial)});
        SCOPED_TRACE(testing::PrintToString(serial) + " named " + name);
        auto folder = deviceFolder(history, name);
        ASSERT_TRUE(folder) << folder.error().text;
        const std::filesystem::path f = testsupport::pathOf(*folder);
        // An equal parent means the name added exactly one level: "a/b" did not make a folder
        // inside another, and ".." did not climb out of the history.
        EXPECT_EQ(f.parent_path(), testsupport::pathOf(history));
        const std::string last = testsupport::u8(f.filename());
        EXPECT_NE(last, ".");
        EXPECT_NE(last, "..");
        // The list holds separators, characters Windows refuses in file names, and blanks. '+' is
        // not among them, since names that carry a digest contain it.
        EXPECT_EQ(last.find_first_of("/\\:*?\"<>|\n\r\t "), std::string::npos);
        EXPECT_NE(last.back(), '.') << "Windows drops a '.' at the end";
        folders.push_back(last);
    }
    // Sorting puts equal names side by side, so adjacent_find reaches the end only when every
    // folder is different.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(std::adjacent_find(folders.begin(), folders.end()), folders.end());
}

// What deviceName never gives names no folder, and no copy is saved under it.
TEST(DeviceName, ATextItDoesNotGiveIsRefused) {
    TempDir dir;
    // Some of these look close to valid names. "COM6_" is the folder made for COM6 and not a
    // device's name, "a+b" has a plus with no digest behind it, and the last has sixteen hex
    // digits but a capital F, where the digests given above are in small letters.
    for (const char* device :
         {"..", ".", "", "a/b", "../h", "a\\b", "COM6_", "abc.", "a+b", "a+0123456789abcdeF"}) {
        SCOPED_TRACE(device);
        auto folder = deviceFolder(dir.file("h"), device);
        ASSERT_FALSE(folder);
        EXPECT_NE(folder.error().text.find("does not name a device's folder"), std::string::npos);
        // Set by the writer alone, so it shows that the device's name is checked before a workbook
        // is produced, and not merely before it is stored.
        bool made = false;
        auto kept =
            keepSafetyCopy(History{dir.file("h")}, device, [&]() -> tu::Result<std::string> {
                made = true;
                return "x";
            });
        EXPECT_FALSE(kept);
        EXPECT_FALSE(made);
    }
    // The refusals come before any folder is made, so even the history folder itself is absent
    // after ten attempts.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "h"));
}

// The second that most saves here are stamped with. It appears as "2026-12-15_143002_" at the
// start of a file name and as "2026-12-15 14:30:02" from timeText.
const LocalTime kTime{2026, 12, 15, 14, 30, 2};

// A history whose clock stands still at t, so file names can be foretold and two saves are sure to
// fall in one second. The time is captured by value because the clock outlives this call. How many
// copies are kept stays at the default until a test sets it.
History historyIn(const std::string& folder, LocalTime t = kTime) {
    return History{folder, [t] { return t; }};
}

// A writer that yields the given bytes, which need not be a workbook. It holds its own copy of
// them, so a temporary may be passed in.
CopyWriter writing(const std::string& data) {
    return [data]() -> tu::Result<std::string> { return data; };
}

// Names of all entries directly in a folder, subfolders included, in byte order, because
// directory_iterator promises no order. A folder that does not exist gives an empty list instead
// of throwing, so callers can check it after a save that failed.
std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (!std::filesystem::exists(folder)) return names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(testsupport::u8(e.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// The clock stands still, so both saves want the name ending in "A50285BI.xlsx". The first keeps
// it and the second gets "~2" before the extension; reading both files back shows that neither
// overwrote the other.
TEST(SafetyCopy, SecondCopyInTheSameSecondGetsANameOfItsOwn) {
    TempDir dir;
    const std::string folder = dir.file("state/talven-unit/history");  // made with parents
    auto first = keepSafetyCopy(historyIn(folder), "A50285BI", writing("first"));
    auto second = keepSafetyCopy(historyIn(folder), "A50285BI", writing("second"));
    ASSERT_TRUE(first) << first.error().text;
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_EQ(filesIn(testsupport::pathOf(folder)),
              (std::vector<std::string>{"2026-12-15_143002_A50285BI.xlsx",
                                        "2026-12-15_143002_A50285BI~2.xlsx"}));
    EXPECT_EQ(testsupport::readFile(*first), "first");
    EXPECT_EQ(testsupport::readFile(*second), "second");
}

// Devices whose names end in "_<digits>", as a serial number with a space gives, saved
// in one second and listed back.
struct SameSecondCase {
    std::string name;
    std::vector<std::string> devices;  // saved in this order
    // Indexes into the saves, newest copy first. {1, 0} means the second save is listed above the
    // first.
    std::vector<size_t> listed;        // the saves, in the listing's order
};

class SameSecond : public testing::TestWithParam<SameSecondCase> {};

TEST_P(SameSecond, ListedWithTheirDevicesAndTime) {
    const SameSecondCase& c = GetParam();
    TempDir dir;
    const std::string folder = dir.file("h");
    std::vector<std::string> saved;
    for (const auto& device : c.devices) {
        // A real workbook without programs is written, not just some bytes, because the listing
        // opens each copy to count its programs and the test expects that count to succeed.
        auto r = keepSafetyCopy(historyIn(folder), device, [] { return progsWorkbook({}); });
        ASSERT_TRUE(r) << r.error().text;
        saved.push_back(*r);
    }
    auto copies = historyCopies(History{folder});
    ASSERT_TRUE(copies) << copies.error().text;
    ASSERT_EQ(copies->size(), c.listed.size());
    for (size_t i = 0; i < c.listed.size(); ++i) {
        const HistoryCopy& copy = (*copies)[i];
        SCOPED_TRACE(copy.path);
        // The same index picks both the path and the device, so a copy listed in the right
        // position but credited to the wrong device still fails.
        EXPECT_EQ(copy.path, saved[c.listed[i]]);
        EXPECT_EQ(copy.device, c.devices[c.listed[i]]);
        EXPECT_EQ(timeText(copy.time), "2026-12-15 14:30:02");
        EXPECT_TRUE(copy.programs) << copy.programs.error().text;
    }
}

// The mark of a second copy is '~' and not '_', which is what separates the last case: the saves
// are named A5, A5~2 and A5_2, and the third belongs to the device A5_2. They are listed as A5~2,
// A5_2, A5, which is the file names in descending byte order and not the order of saving.
INSTANTIATE_TEST_SUITE_P(Names, SameSecond,
                         testing::Values(SameSecondCase{"once", {"A5_0285"}, {0}},
                                         SameSecondCase{"twice", {"A5_0285", "A5_0285"}, {1, 0}},
                                         SameSecondCase{
                                             "named like a second copy", {"A5_2", "A5_2"}, {1, 0}},
                                         SameSecondCase{"beside the device it looks like a copy of",
                                                        {"A5", "A5", "A5_2"},
                                                        {1, 2, 0}}),
                         testsupport::CaseName());

TEST(SafetyCopy, FolderThatCannotBeMadeWritesNothing) {
    TempDir dir;
    // A plain file in the way makes creating the folder fail whoever runs the test, unlike a
    // folder with its permissions removed, which root could still write to.
    testsupport::writeFile(dir.file("state"), "a file where a folder should be");
    bool called = false;
    auto r = keepSafetyCopy(historyIn(dir.file("state/talven-unit/history")), "COM6",
                            [&]() -> tu::Result<std::string> {
                                called = true;
                                return "";
                            });
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().text.find("state"), std::string::npos) << r.error().text;
    // The folder is made before the writer is asked for data, so a history that cannot be written
    // costs no work on the workbook.
    EXPECT_FALSE(called);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"state"});
}

// The writer's error reaches the caller word for word, and neither a claimed name nor a temporary
// file stays behind to be taken for a copy later.
TEST(SafetyCopy, FailedWriteLeavesNoFile) {
    TempDir dir;
    auto r = keepSafetyCopy(historyIn(dir.file("h")), "COM6",
                            [] { return tu::Result<std::string>(tu::fail("disk full")); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "disk full");
    EXPECT_EQ(filesIn(dir.path() / "h"), std::vector<std::string>{});
}

// Files named as copies of ttyUSB0 of the second `s` of 2026-12-01 00:00 (minutes
// beyond).
void makeOldCopies(const TempDir& dir, int count) {
    for (int s = 0; s < count; ++s) {
        char name[64];
        // Seconds are spread over minutes so the names stay valid times: s = 204 gives 00:03:24,
        // named "2026-12-01_000324_ttyUSB0.xlsx". The folder h is made by the callers beforehand.
        // The content is no workbook, which does not matter here, since the retention counts these
        // files by their names.
        std::snprintf(name, sizeof name, "h/2026-12-01_00%02d%02d_ttyUSB0.xlsx", s / 60, s % 60);
        testsupport::writeFile(dir.file(name), "old");
    }
}

TEST(SafetyCopy, KeepsTheNewestAndLeavesOtherFiles) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "h");
    makeOldCopies(dir, 205);
    // Besides files the tool did not name so, another device's copies: older than any,
    // and still not the device's own.
    const std::vector<std::string> foreign = {"notes.txt",
                                              "backup.xlsx",
                                              "2026-12-01_000000_.xlsx",
                                              "2026-12-01_0000_ttyUSB0.xlsx",
                                              "2026-11-01_000000_A50285BI.xlsx",
                                              "2026-11-01_000001_ttyUSB0_2.xlsx"};
    // Each name misses by one thing: no date, an empty device, a time of four digits, another
    // device. "ttyUSB0_2" is a device of its own and not a second copy of ttyUSB0, so it must not
    // count towards that device's copies.
    for (const auto& f : foreign) testsupport::writeFile(dir.file("h/" + f), "old");

    History h = historyIn(dir.file("h"));
    // The numbers below rest on this default: 205 old copies and the new one make 206, so six must
    // go. If the default changes, the test stops here instead of failing in the counts.
    ASSERT_EQ(h.keep, 200u);
    auto r = keepSafetyCopy(h, "ttyUSB0", writing("new"));
    ASSERT_TRUE(r) << r.error().text;

    auto names = filesIn(dir.path() / "h");
    for (const auto& f : foreign) EXPECT_NE(std::find(names.begin(), names.end(), f), names.end());
    // The device's 200 copies plus the six other files, which take no room from it.
    EXPECT_EQ(names.size(), 200 + foreign.size());
    EXPECT_EQ(testsupport::readFile(*r), "new");
    // The six oldest went: seconds 0 to 5.
    EXPECT_FALSE(testsupport::fileExists(dir.file("h/2026-12-01_000005_ttyUSB0.xlsx")));
    // The boundary: second 5 is the last one removed and second 6 the oldest one kept.
    EXPECT_TRUE(testsupport::fileExists(dir.file("h/2026-12-01_000006_ttyUSB0.xlsx")));
}

TEST(SafetyCopy, NeverRemovesTheNewCopyEvenWhenItsClockIsBehind) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "h");
    makeOldCopies(dir, 4);
    // The new copy is named 2020, older than all four files from 2026. Going by names alone, it
    // would be the first to be removed, right after being written.
    History h = historyIn(dir.file("h"), LocalTime{2020, 1, 1, 0, 0, 0});
    // Four old copies and the new one make five, so two must go: seconds 0 and 1. The new copy
    // holds one of the three places whatever its name says.
    h.keep = 3;
    auto r = keepSafetyCopy(h, "ttyUSB0", writing("new"));
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(filesIn(dir.path() / "h"),
              (std::vector<std::string>{"2020-01-01_000000_ttyUSB0.xlsx",
                                        "2026-12-01_000002_ttyUSB0.xlsx",
                                        "2026-12-01_000003_ttyUSB0.xlsx"}));
}

// One workbook row: the program's number, six component values and two closing cells. The cells
// are the same as those of deviceProg(number, "10"), so a copy written from this row compares
// equal to a backup of that program.
std::vector<std::string> prog(const std::string& number) {
    return {number, "10", "20", "30", "40", "50", "60", "0", "15"};
}

TEST(HistoryCopies, NewestFirstWithTheirPrograms) {
    TempDir dir;
    const std::string folder = dir.file("h");
    std::filesystem::create_directories(dir.path() / "h");
    // An ASSERT inside the lambda returns from the lambda only; the test itself goes on, and a
    // failed write then shows up in the list compared below.
    auto save = [&](const std::string& name, const std::vector<std::vector<std::string>>& rows) {
        auto r = writeXls(folder + "/" + name, rows);
        ASSERT_TRUE(r) << r.error().text;
    };
    // Three rows, but two programs are expected: "12a" is not a program number, so its row is not
    // counted.
    save("2026-12-15_143002_A50285BI.xlsx", {prog("1"), prog("2"), prog("12a")});
    save("2026-12-15_143002_A50285BI~2.xlsx", {prog("7")});
    save("2026-11-30_090000_ttyUSB0.xlsx", {});
    // The name is a proper copy's, so the file is listed even though its content cannot be read.
    // Dropping it would hide a damaged copy from whoever looks for it.
    testsupport::writeFile(dir.file("h/2026-12-01_120000_COM6.xlsx"), "not a workbook");
    // Without a date and device in its name this is no copy, which is why four entries are
    // expected from five files.
    testsupport::writeFile(dir.file("h/notes.xlsx"), "");

    auto copies = historyCopies(History{folder});
    ASSERT_TRUE(copies) << copies.error().text;
    ASSERT_EQ(copies->size(), 4u);
    struct Want {
        std::string time, device, file;
        size_t programs;  // unreadable: SIZE_MAX
    };
    // Newest first, and within the same second the "~2" copy comes before the first one. A
    // workbook without rows counts 0 programs, which is a readable copy and differs from the
    // unreadable COM6 one.
    const Want want[] = {
        {"2026-12-15 14:30:02", "A50285BI", "2026-12-15_143002_A50285BI~2.xlsx", 1},
        {"2026-12-15 14:30:02", "A50285BI", "2026-12-15_143002_A50285BI.xlsx", 2},
        {"2026-12-01 12:00:00", "COM6", "2026-12-01_120000_COM6.xlsx", SIZE_MAX},
        {"2026-11-30 09:00:00", "ttyUSB0", "2026-11-30_090000_ttyUSB0.xlsx", 0},
    };
    for (size_t i = 0; i < 4; ++i) {
        const HistoryCopy& c = (*copies)[i];
        SCOPED_TRACE(want[i].file);
        EXPECT_EQ(timeText(c.time), want[i].time);
        EXPECT_EQ(c.device, want[i].device);
        EXPECT_EQ(testsupport::pathOf(c.path).filename(), testsupport::pathOf(want[i].file));
        EXPECT_TRUE(testsupport::fileExists(c.path));
        if (want[i].programs == SIZE_MAX) {
            ASSERT_FALSE(c.programs);
            // The reason is kept with the copy and names the file, so a listing can say which one
            // is damaged.
            EXPECT_NE(c.programs.error().text.find("COM6"), std::string::npos);
        } else {
            ASSERT_TRUE(c.programs) << c.programs.error().text;
            EXPECT_EQ(*c.programs, want[i].programs);
        }
    }
}

// The two states must stay apart: a folder that is not there gives an error naming it, while one
// that is there and holds nothing gives an empty list.
TEST(HistoryCopies, AMissingFolderIsAnErrorNotAnEmptyHistory) {
    TempDir dir;
    auto copies = historyCopies(History{dir.file("none")});
    ASSERT_FALSE(copies);
    EXPECT_EQ(copies.error().text, "the history folder " + dir.file("none") + " does not exist");
    std::filesystem::create_directories(dir.path() / "empty");
    auto empty = historyCopies(History{dir.file("empty")});
    ASSERT_TRUE(empty) << empty.error().text;
    EXPECT_TRUE(empty->empty());
}

// Names no clock shows are no copies: listed not, removed not.
TEST(HistoryCopies, ANameWithATimeNoClockShowsIsNoCopy) {
    // A file name, and whether it counts as a copy. The same flag decides both halves of the test:
    // what the listing shows and what a later save may remove.
    struct Case {
        std::string name;
        bool copy;
    };
    const Case cases[] = {
        {"2028-01-05_000198_A5.xlsx", false},  // second 98
        {"2028-01-05_006000_A5.xlsx", false},  // minute 60
        {"2028-01-05_240000_A5.xlsx", false},  // hour 24
        {"2027-13-01_000000_A5.xlsx", false},  // month 13
        {"2027-00-10_000000_A5.xlsx", false},  // month 0
        {"2027-04-31_000000_A5.xlsx", false},  // April 31
        {"2027-02-29_000000_A5.xlsx", false},  // not a leap year
        {"2100-02-29_000000_A5.xlsx", false},  // nor is 2100
        {"2027-01-00_000000_A5.xlsx", false},  // day 0
        {"2028-02-29_235959_A5.xlsx", true},   // a leap day
        {"2000-02-29_000000_A5.xlsx", true},   // 2000 is one
        {"2027-12-31_000059_A5.xlsx", true},
    };
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "h");
    std::vector<std::string> want;
    for (const auto& c : cases) {
        // One letter as content is enough, since a copy is recognised by its name; an unreadable
        // workbook would still be listed.
        testsupport::writeFile(dir.file("h/" + c.name), "x");
        if (c.copy) want.push_back(c.name);
    }
    auto copies = historyCopies(History{dir.file("h")});
    ASSERT_TRUE(copies) << copies.error().text;
    std::vector<std::string> listed;
    for (const auto& c : *copies)
        listed.push_back(testsupport::u8(testsupport::pathOf(c.path).filename()));
    std::sort(listed.begin(), listed.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listed, want);
    // A save of the device leaves them all, keeping one.
    History h = historyIn(dir.file("h"));
    // With room for one, the new copy takes it and the three real ones go, whether they are named
    // 2000, 2027 or 2028. The nine impossible names are still there afterwards, because the
    // retention does not see them as the device's copies.
    h.keep = 1;
    ASSERT_TRUE(keepSafetyCopy(h, "A5", writing("new")));
    for (const auto& c : cases) {
        EXPECT_EQ(testsupport::fileExists(dir.file("h/" + c.name)), !c.copy) << c.name;
    }
}

#ifndef _WIN32
TEST(HistoryCopies, ADeviceFolderThatCannotBeReadIsNamedAndTheOthersListed) {
    TempDir dir;
    for (const char* d : {"h/A5", "h/B6", "h/C7"})
        std::filesystem::create_directories(dir.path() / d);
    for (const char* f : {"h/A5/2026-12-01_000000_A5.xlsx", "h/C7/2026-12-02_000000_C7.xlsx",
                          "h/B6/2026-12-03_000000_B6.xlsx"})
        testsupport::writeFile(dir.file(f), "x");
    std::filesystem::permissions(dir.path() / "h/B6", std::filesystem::perms::none);
    // Gives the folder its rights back at the end of the test, also when an ASSERT or the skip
    // leaves early. It is declared after the TempDir and so destroyed before it, which lets the
    // temporary folder be cleared away.
    struct Restore {
        std::filesystem::path p;
        ~Restore() { std::filesystem::permissions(p, std::filesystem::perms::owner_all); }
    } restore{dir.path() / "h/B6"};
    // Permission bits do not stop root, so the folder would be readable and there would be no
    // failure to look at.
    if (::access(dir.file("h/B6").c_str(), R_OK) == 0) GTEST_SKIP() << "root reads any folder";
    std::vector<tu::Error> unread;
    // With a list to put errors in, one unreadable folder costs only its own copies. B6 holds the
    // newest copy of the three, so C7 and then A5 remain.
    auto copies = historyCopies(History{dir.file("h")}, &unread);
    ASSERT_TRUE(copies) << copies.error().text;
    ASSERT_EQ(copies->size(), 2u);
    EXPECT_EQ((*copies)[0].device, "C7");
    EXPECT_EQ((*copies)[1].device, "A5");
    ASSERT_EQ(unread.size(), 1u);
    EXPECT_EQ(unread[0].text, "open folder " + dir.file("h/B6") + ": Permission denied");
    // Without a place for it, the listing fails.
    EXPECT_FALSE(historyCopies(History{dir.file("h")}));
}
#endif

// A program as the device lists it, where the one value a test varies is the first component. Two
// calls with the same arguments compare equal, which is what decides whether a backup adds a
// version.
DeviceProg deviceProg(const std::string& number, const std::string& comp1) {
    return {number, {comp1, "20", "30", "40", "50", "60"}, "0", "15"};
}

// Backups of one device in turn: each adds a version only when its programs differ from
// the newest one, which it then reports as the previous.
TEST(Versions, AnEqualBackupAddsNothingAndAChangedOneAVersion) {
    TempDir dir;
    const std::string folder = *deviceFolder(dir.file("h"), "A50285BI");
    struct Step {
        LocalTime at;
        std::vector<DeviceProg> listing;
        bool added;
        size_t versions;
    };
    const std::vector<DeviceProg> one = {deviceProg("1", "10"), deviceProg("2", "11")};
    std::vector<DeviceProg> changed = one;
    // Just one component of the second program moves, from 11 to 12; even so small a difference
    // must make a new version.
    changed[1].components[0] = "12";
    // The clock moves on an hour per step, so each version can be told by its time. The 9:00
    // backup equals the 8:00 one and leaves one file. An empty device counts as a change the first
    // time, at 12:00, and as equal the second time, at 13:00.
    const Step steps[] = {
        {{2026, 12, 15, 8, 0, 0}, one, true, 1},
        {{2026, 12, 15, 9, 0, 0}, one, false, 1},
        {{2026, 12, 15, 10, 0, 0}, changed, true, 2},
        {{2026, 12, 15, 11, 0, 0}, {deviceProg("1", "10")}, true, 3},  // a program fewer
        {{2026, 12, 15, 12, 0, 0}, {}, true, 4},                       // a device emptied
        {{2026, 12, 15, 13, 0, 0}, {}, false, 4},
    };
    // When the newest version was added; empty before the first step, where no previous version
    // may be reported.
    std::optional<LocalTime> newest;
    for (const Step& st : steps) {
        SCOPED_TRACE(timeText(st.at));
        auto v = keepVersion(historyIn(folder, st.at), "A50285BI", st.listing);
        ASSERT_TRUE(v) << v.error().text;
        EXPECT_EQ(v->added, st.added);
        EXPECT_EQ(v->previous, newest);
        // Moved on only after the comparison above, since a backup reports the version that was
        // newest before it. At 9:00 nothing is added, so at 10:00 the previous one is still that
        // of 8:00.
        if (st.added) newest = st.at;
        EXPECT_EQ(filesIn(testsupport::pathOf(folder)).size(), st.versions);
        // The path is that of the newest version even when nothing was added. The extra row is the
        // heading, so an emptied device gives a workbook of one row.
        auto rows = readXls(v->path);
        ASSERT_TRUE(rows) << rows.error().text;
        EXPECT_EQ(rows->size(), st.listing.size() + 1) << "the newest version holds the listing";
    }
}

// A damaged newest version cannot be compared, so the backup counts as changed and is saved. The
// damaged file is left in place, hence two files.
TEST(Versions, ANewestVersionThatCannotBeReadIsFollowedByANewOne) {
    TempDir dir;
    const std::string folder = *deviceFolder(dir.file("h"), "COM6");
    std::filesystem::create_directories(testsupport::pathOf(folder));
    testsupport::writeFile(folder + "/2026-12-01_120000_COM6.xlsx", "not a workbook");
    auto v = keepVersion(historyIn(folder), "COM6", {deviceProg("1", "10")});
    ASSERT_TRUE(v) << v.error().text;
    EXPECT_TRUE(v->added);
    EXPECT_EQ(filesIn(testsupport::pathOf(folder)).size(), 2u) << v->path;
}

// 199 copies named in 2028 (a computer whose clock is ahead, or names given by hand),
// written an hour before three backups that each found the programs changed: the
// backups' versions are the newest, each compared with the one before it, and the
// room for them is made from the oldest written, the names in the future.
TEST(Versions, ANameInTheFutureNeverPushesOutAVersionWrittenAfterIt) {
    TempDir dir;
    const std::string folder = *deviceFolder(dir.file("h"), "TU0001");
    std::filesystem::create_directories(testsupport::pathOf(folder));
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    std::vector<std::string> future;
    for (int i = 0; i < 199; ++i) {
        char name[64];
        // i runs to 198, so the names go from 00:00:00 to 00:03:18.
        std::snprintf(name, sizeof name, "2028-01-05_00%02d%02d_TU0001.xlsx", i / 60, i % 60);
        future.push_back(folder + "/" + name);
        ASSERT_TRUE(writeXls(future.back(), {prog("1")}));
        // Set after the workbook is written, because writing it stamps the file with the present
        // time.
        std::filesystem::last_write_time(testsupport::pathOf(future.back()), anHourAgo);
    }
    History h{folder};  // the computer's own clock
    std::vector<std::string> real;
    for (const char* comp1 : {"11", "12", "13"}) {
        SCOPED_TRACE(comp1);
        // The folder grows to 200, 201 and 202 copies, so the first backup removes nothing and the
        // next two remove one each. The program in the future copies has 10 as its first
        // component, so the first backup, with 11, already differs from them.
        auto v = keepVersion(h, "TU0001", {deviceProg("1", comp1)});
        ASSERT_TRUE(v) << v.error().text;
        EXPECT_TRUE(v->added);
        // The first backup is compared with one of the future names, so the check starts with the
        // second. Had the order gone by names, each backup would have been compared with a copy of
        // 2028 and its true predecessor missed.
        if (!real.empty()) {
            EXPECT_EQ(v->previousPath, real.back()) << "compared with the version before";
            ASSERT_TRUE(v->previous);
            EXPECT_LT(v->previous->year, 2028);
        }
        real.push_back(v->path);
    }
    for (const auto& r : real) EXPECT_TRUE(testsupport::fileExists(r)) << r;
    // All the future copies were written at the same moment, so among them the names decide: the
    // two earliest, 00:00:00 and 00:00:01, made the room.
    EXPECT_FALSE(testsupport::fileExists(future[0]));
    EXPECT_FALSE(testsupport::fileExists(future[1]));
    EXPECT_TRUE(testsupport::fileExists(future[2]));

    auto copies = historyCopies(History{dir.file("h")});
    ASSERT_TRUE(copies) << copies.error().text;
    ASSERT_EQ(copies->size(), 200u);
    for (size_t i = 0; i < 3; ++i) {
        // real is in the order of saving and the listing is newest first, so position 0 is
        // real[2]. None of these is flagged, as they were written no earlier than their names say.
        EXPECT_EQ((*copies)[i].path, real[2 - i]);
        EXPECT_FALSE((*copies)[i].writtenBeforeItsName);
    }
    // The field holds the time of writing and is set only where that is earlier than the time in
    // the name. It lets a reader see that the 2028 in the name is not when the copy was made.
    ASSERT_TRUE((*copies)[3].writtenBeforeItsName) << "named as written before its name";
    EXPECT_EQ((*copies)[3].time.year, 2028);
    EXPECT_LT(*(*copies)[3].writtenBeforeItsName, (*copies)[3].time);
    // A fourth backup equal to the third adds nothing.
    auto same = keepVersion(h, "TU0001", {deviceProg("1", "13")});
    ASSERT_TRUE(same) << same.error().text;
    EXPECT_FALSE(same->added);
    EXPECT_EQ(same->path, real.back());
}

// A device named by a port whose name Windows keeps for its devices gets a folder all
// systems can make; a name that only begins so keeps its own.
TEST(Versions, FolderOfAPortWindowsKeepsForItself) {
    TempDir dir;
    const std::string h = dir.file("h");
    // The '_' goes after the reserved part and before any extension: nul.x becomes nul_.x. The
    // match ignores case, as com1 shows, and needs the whole word, so COM10 and CONSOLE stay as
    // they are.
    const struct {
        const char* device;
        const char* folder;
    } cases[] = {{"COM6", "COM6_"},      {"com1", "com1_"},      {"LPT1", "LPT1_"},
                 {"CON", "CON_"},        {"nul.x", "nul_.x"},    {"COM10", "COM10"},
                 {"ttyUSB0", "ttyUSB0"}, {"CONSOLE", "CONSOLE"}, {"A50285BI", "A50285BI"}};
    for (const auto& c : cases) {
        const std::string folder = *deviceFolder(h, c.device);
        EXPECT_EQ(testsupport::pathOf(folder).filename(), testsupport::pathOf(c.folder))
            << c.device;
        // The device's own name is passed here, not the folder's: "COM6_" would be refused as a
        // device, as shown further up.
        auto v = keepVersion(historyIn(folder), c.device, {deviceProg("1", "10")});
        EXPECT_TRUE(v) << c.device << ": " << v.error().text;
    }
    auto copies = historyCopies(History{h});
    ASSERT_TRUE(copies) << copies.error().text;
    EXPECT_EQ(copies->size(), std::size(cases));
}

// The versions of devices found by the listing of ports, each in its own folder, listed
// with the copies an earlier version of the tool left in the history folder itself.
TEST(Versions, OneFolderPerDeviceListedWithTheOldCopies) {
    TempDir dir;
    const std::string h = dir.file("h");
    std::filesystem::create_directories(dir.path() / "h");
    // Written straight into the history folder, without a device's folder around it, so the
    // listing has to look on both levels.
    ASSERT_TRUE(writeXls(h + "/2026-11-30_090000_ttyUSB0.xlsx", {prog("1")}));
    PortChoice pc;
    pc.lister = [] {
        return Result<std::vector<serial::PortEntry>>(std::vector<serial::PortEntry>{
            usbPort("/dev/ttyUSB0", "FTDI A50285"), usbPort("/dev/ttyUSB1", "")});
    };
    std::vector<std::string> named;
    for (const char* chosen : {"/dev/ttyUSB0", "/dev/ttyUSB1"}) {
        pc.chosen = chosen;
        const std::string device = deviceName(pc);
        named.push_back(device);
        auto v = keepVersion(historyIn(*deviceFolder(h, device)), device, {deviceProg("1", "10")});
        ASSERT_TRUE(v) << v.error().text;
    }
    // The space became '_', so the name carries a digest that keeps it apart from a serial number
    // really written with the underscore.
    const std::string ftdi = "FTDI_A50285+d3fb56c5647da70c";  // its serial number, cleaned
    // Without a serial number: by its place (here the port) on this computer.
    const std::string placed = named[1];
    // The computer's name comes from the machine running the test, so only the parts around it can
    // be checked.
    EXPECT_TRUE(placed.starts_with("@") && placed.ends_with("-ttyUSB1")) << placed;
    EXPECT_EQ(filesIn(dir.path() / "h"),
              (std::vector<std::string>{"2026-11-30_090000_ttyUSB0.xlsx", placed, ftdi}));
    auto copies = historyCopies(History{h});
    ASSERT_TRUE(copies) << copies.error().text;
    std::vector<std::string> devices;
    for (const auto& c : *copies) {
        devices.push_back(c.device);
        EXPECT_TRUE(testsupport::fileExists(c.path)) << c.path;
    }
    // The two new versions share one second and the old copy of November comes last. The device in
    // each entry is its name with the digest, not the serial number as reported.
    EXPECT_EQ(devices, (std::vector<std::string>{ftdi, placed, "ttyUSB0"}));
}

// What a save that stopped half-way (a crash, a power cut, a kill) left in a device's
// folder, by this version of the tool and by earlier ones, and whether the next backup
// takes it away: only the device's own temporary files and empty copies, and only where
// nobody can still be writing them.
TEST(Versions, ASaveCutShortLeavesNoVersionAndItsRestGoesWithTheNextBackup) {
    TempDir dir;
    const std::string folder = *deviceFolder(dir.file("h"), "A50285BI");
    std::filesystem::create_directories(testsupport::pathOf(folder));
    std::string here = os::computerName();
    // The computer's name as it stands in a temporary file's name. A hyphen is replaced too, since
    // hyphens separate computer, process and counter there: "pc-1" would read "pc_1". The cast
    // matters because isalnum is undefined for negative char values.
    for (char& ch : here) {
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '_') ch = '_';
    }
    ASSERT_FALSE(here.empty());
    const std::string gone = "4000000000";  // no process has that number
    // The test's own process, which is sure to be alive while the backup below looks for it.
    const std::string running = std::to_string(os::processId());
    // The first 100 bytes of a real workbook, as a save cut off in the middle would leave.
    const std::string half = progsWorkbook({deviceProg("1", "10")})->substr(0, 100);
    constexpr int kHours = 3600;
    // Each row is a leftover and whether it survives the next backup. On this computer the process
    // number settles it: a file a minute old goes if its process is gone and stays if it runs.
    // Elsewhere, or where no computer is named, the age has to tell, so a minute stays and two
    // hours goes. The last three rows are old enough to go and stay because their names do not
    // match.
    const struct {
        std::string name, content;
        int age;  // seconds since it was last written
        bool stays;
    } left[] = {
        // An earlier version's save: the name claimed empty, the workbook going to a
        // temporary file beside it, which named the process but not the computer.
        {"2026-12-15_080000_A50285BI.xlsx", "", 2 * kHours, false},
        {"2026-12-15_080000_A50285BI.xlsx.tmp4242-0", half, 2 * kHours, false},
        {"2026-12-15_080500_A50285BI.xlsx", "", 60, true},  // may be being written now
        {"2026-12-15_080500_A50285BI.xlsx.tmp4243-0", half, 60, true},
        // This version's: one temporary file, with the computer and the process.
        {"2026-12-15_090000_A50285BI.xlsx.tmp-" + here + "-" + gone + "-0", half, 60, false},
        {"2026-12-15_090001_A50285BI.xlsx.tmp-" + here + "-" + running + "-9", half, 60, true},
        {"2026-12-15_090002_A50285BI.xlsx.tmp-elsewhere-" + gone + "-0", half, 60, true},
        {"2026-12-15_090003_A50285BI.xlsx.tmp-elsewhere-" + gone + "-1", half, 2 * kHours, false},
        // Not the device's own, nor named by the tool.
        {"2026-12-15_090004_COM6.xlsx.tmp-" + here + "-" + gone + "-0", half, 2 * kHours, true},
        {"notes.xlsx.tmp-" + here + "-" + gone + "-0", half, 2 * kHours, true},
        {"2026-12-15_090005_A50285BI.xlsx.tmp-" + here + "-x-0", half, 2 * kHours, true},
    };
    const auto now = std::filesystem::file_time_type::clock::now();
    for (const auto& f : left) {
        const std::string path = folder + "/" + f.name;
        testsupport::writeFile(path, f.content);
        // Writing sets the time to now, so the age is put on afterwards; otherwise each leftover
        // would seem to be still in use.
        std::filesystem::last_write_time(testsupport::pathOf(path),
                                         now - std::chrono::seconds(f.age));
    }

    // The two empty files have proper names for copies and still are not listed: an empty one is a
    // name claimed for a save that never finished.
    auto before = historyCopies(History{dir.file("h")});
    ASSERT_TRUE(before) << before.error().text;
    EXPECT_TRUE(before->empty()) << before->front().path;

    auto v = keepVersion(historyIn(folder), "A50285BI", {deviceProg("1", "10")});
    ASSERT_TRUE(v) << v.error().text;
    EXPECT_TRUE(v->added);
    EXPECT_EQ(v->previous, std::nullopt) << "what a cut save left is no version";
    // The new version and the seven leftovers marked to stay; four of the eleven go. Comparing the
    // whole folder also catches a temporary file of the new save itself.
    std::vector<std::string> want = {testsupport::u8(testsupport::pathOf(v->path).filename())};
    for (const auto& f : left) {
        if (f.stays) want.push_back(f.name);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(filesIn(testsupport::pathOf(folder)), want);

    auto after = historyCopies(History{dir.file("h")});
    ASSERT_TRUE(after) << after.error().text;
    // The empty copy of 08:05 is still in the folder, but only the finished version is listed.
    ASSERT_EQ(after->size(), 1u);
    EXPECT_EQ(after->front().path, v->path);
    EXPECT_EQ(*after->front().programs, 1u);
}

#ifndef _WIN32
JournalEntry backupLine() {
    JournalEntry e;
    e.action = "backup";
    e.outcome = "done";
    return e;
}

// The names and contents of the files in a folder and its folders.
std::map<std::string, std::string> tree(const std::filesystem::path& folder) {
    // Paths relative to the folder with the bytes of each regular file, so one comparison shows a
    // file added, removed, renamed or changed anywhere below.
    std::map<std::string, std::string> t;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (e.is_regular_file())
            t[e.path().lexically_relative(folder).string()] =
                testsupport::readFile(e.path().string());
    }
    return t;
}

// Nothing in the history folder is reached through a link: a device's folder, a
// version, the journal. The history folder itself may be one (a share mounted
// elsewhere).
TEST(Links, ADeviceFolderThatIsALinkIsRefusedAndWhatItLeadsToStaysAsItWas) {
    TempDir dir;
    const std::string h = dir.file("h"), elsewhere = dir.file("elsewhere");
    std::filesystem::create_directories(dir.path() / "h");
    std::filesystem::create_directories(dir.path() / "elsewhere");
    // Two files named as this device's copies wait behind the link. With one copy to keep, a save
    // that followed the link would have removed them, and the comparison with the tree taken
    // before would show it.
    ASSERT_TRUE(writeXls(elsewhere + "/2026-12-01_120000_A50285BI.xlsx", {prog("1")}));
    testsupport::writeFile(elsewhere + "/2026-12-01_110000_A50285BI.xlsx", "payroll");
    const auto was = tree(dir.path() / "elsewhere");
    const std::string folder = *deviceFolder(h, "A50285BI");
    std::filesystem::create_directory_symlink(elsewhere, folder);

    History linked = historyIn(folder);
    linked.keep = 1;
    auto v = keepVersion(linked, "A50285BI", {deviceProg("1", "10")});
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().text, folder + " is a link; the history opens nothing through a link");
    auto c = keepSafetyCopy(linked, "A50285BI", writing("copy"));
    ASSERT_FALSE(c);
    // Both ways of saving refuse with the same words, so neither is a way round the other.
    EXPECT_EQ(c.error().text, v.error().text);
    EXPECT_EQ(tree(dir.path() / "elsewhere"), was);
    auto copies = historyCopies(History{h});
    ASSERT_TRUE(copies) << copies.error().text;
    // For the listing, the link is neither an error nor a source of copies: it is passed over.
    EXPECT_TRUE(copies->empty()) << copies->front().path;
}

TEST(Links, AVersionThatIsALinkIsNeitherListedNorRemoved) {
    TempDir dir;
    const std::string folder = *deviceFolder(dir.file("h"), "A50285BI");
    std::filesystem::create_directories(testsupport::pathOf(folder));
    const std::string outside = dir.file("payroll.xlsx");
    // The workbook behind the link holds exactly what the first backup below brings. Were the link
    // read as the newest version, that backup would be found equal and add nothing.
    ASSERT_TRUE(writeXls(outside, {prog("1")}));
    const std::string linkName = "2026-12-01_120000_A50285BI.xlsx";
    std::filesystem::create_symlink(outside, folder + "/" + linkName);
    History h = historyIn(folder);
    h.keep = 1;
    for (int i = 0; i < 2; ++i) {
        auto v = keepVersion(h, "A50285BI", {deviceProg("1", std::to_string(10 + i))});
        ASSERT_TRUE(v) << v.error().text;
        EXPECT_TRUE(v->added);
        // Moves the clock for the second round, whose first component is 11 instead of 10. With
        // one copy to keep, the version of the 15th then makes room for that of the 16th, while
        // the link, older by name than both, neither counts nor goes.
        h.clock = [] { return LocalTime{2026, 12, 16, 8, 0, 0}; };
    }
    EXPECT_EQ(filesIn(testsupport::pathOf(folder)),
              (std::vector<std::string>{linkName, "2026-12-16_080000_A50285BI.xlsx"}));
    EXPECT_TRUE(testsupport::fileExists(outside));
    auto copies = historyCopies(History{dir.file("h")});
    ASSERT_TRUE(copies) << copies.error().text;
    ASSERT_EQ(copies->size(), 1u);
    EXPECT_EQ(testsupport::pathOf(copies->front().path).filename(),
              "2026-12-16_080000_A50285BI.xlsx");
}

TEST(Links, AHistoryFolderThatIsALinkIsUsedAsItIs) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "share");
    std::filesystem::create_directory_symlink(dir.path() / "share", dir.path() / "h");
    const std::string folder = *deviceFolder(dir.file("h"), "A50285BI");
    auto v = keepVersion(historyIn(folder), "A50285BI", {deviceProg("1", "10")});
    ASSERT_TRUE(v) << v.error().text;
    // Looked up by the real folder and not by the link, which shows that the version landed where
    // the link leads.
    EXPECT_EQ(filesIn(dir.path() / "share" / "A50285BI"),
              std::vector<std::string>{"2026-12-15_143002_A50285BI.xlsx"});
    const std::string journal = journalPath(dir.file("h"));
    ASSERT_TRUE(appendJournal(journal, {backupLine()}));
    EXPECT_TRUE(testsupport::fileExists(dir.file("share/journal.csv")));
}

// A journal.csv that is a link, to a file or to nothing yet: refused, for writing and
// reading, and the file it leads to is as it was, or still absent.
TEST(Links, AJournalThatIsALinkIsRefused) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "h");
    const std::string journal = journalPath(dir.file("h"));
    const std::string refused = journal + " is a link; the history opens nothing through a link";
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "to nothing" : "to a file");
        const std::string victim = dir.file(dangling ? "none.txt" : "victim.txt");
        if (!dangling) testsupport::writeFile(victim, "mine\n");
        // Removing a symbolic link takes the link and not what it points to, so the first round's
        // file survives. In the first round there is nothing to remove, which is no error.
        std::filesystem::remove(testsupport::pathOf(journal));
        std::filesystem::create_symlink(victim, journal);
        auto a = appendJournal(journal, {backupLine()});
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error().text, refused);
        auto r = readJournal(journal);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, refused);
        auto check = verifyJournal(journal);
        ASSERT_FALSE(check);
        EXPECT_EQ(check.error().text, refused);
        // The dangling link is the case where opening for append would create a new file at the
        // link's target, outside the history folder.
        if (dangling) {
            EXPECT_FALSE(testsupport::fileExists(victim));
        } else {
            EXPECT_EQ(testsupport::readFile(victim), "mine\n");
        }
    }
}

struct FolderCase {
    std::string name;
    // An unset variable and an empty one are separate cases, hence a pointer and not a string.
    const char* state;  // XDG_STATE_HOME; nullptr: unset
    const char* home;
    std::string folder;  // "": an error
};

// The environment belongs to the whole process, so each test's changes would reach the later ones.
// SetUp keeps both variables and TearDown puts them back, also after a failed ASSERT.
class HistoryFolder : public testing::TestWithParam<FolderCase> {
  protected:
    void SetUp() override { save("XDG_STATE_HOME", state_), save("HOME", home_); }
    void TearDown() override { put("XDG_STATE_HOME", state_), put("HOME", home_); }
    static void save(const char* var, std::optional<std::string>& into) {
        // The text is copied at once, because the pointer from getenv may no longer hold after a
        // setenv. An unset variable leaves the optional empty.
        if (const char* v = std::getenv(var)) into = v;
    }
    // An empty optional removes the variable; a held empty text sets it to nothing. Both restoring
    // and the cases themselves go through here.
    static void put(const char* var, const std::optional<std::string>& v) {
        if (v) {
            ::setenv(var, v->c_str(), 1);
        } else {
            ::unsetenv(var);
        }
    }

  private:
    std::optional<std::string> state_, home_;
};

TEST_P(HistoryFolder, FromTheEnvironment) {
    const FolderCase& c = GetParam();
    put("XDG_STATE_HOME", c.state ? std::optional<std::string>(c.state) : std::nullopt);
    put("HOME", c.home ? std::optional<std::string>(c.home) : std::nullopt);
    auto f = historyFolder();
    if (c.folder.empty()) {
        EXPECT_FALSE(f);
    } else {
        ASSERT_TRUE(f) << f.error().text;
        EXPECT_EQ(*f, c.folder);
    }
}

// The state folder is used only when it is an absolute path. "st" and "" both fall back to the
// home folder, with .local/state put in between. With neither variable there is no place to fall
// back on, and an error is returned.
INSTANTIATE_TEST_SUITE_P(Linux, HistoryFolder,
                         testing::Values(FolderCase{"state home", "/var/st", "/home/op",
                                                    "/var/st/talven-unit/history"},
                                         FolderCase{"relative state home", "st", "/home/op",
                                                    "/home/op/.local/state/talven-unit/history"},
                                         FolderCase{"empty state home", "", "/home/op",
                                                    "/home/op/.local/state/talven-unit/history"},
                                         FolderCase{"no state home", nullptr, "/home/op",
                                                    "/home/op/.local/state/talven-unit/history"},
                                         FolderCase{"neither", nullptr, nullptr, ""}),
                         testsupport::CaseName());

// TALVEN_UNIT_HISTORY set for the test's length.
class OwnVariable {
  public:
    // Keeps the former value and sets the new one for as long as the object lives. An empty text
    // sets the variable to nothing, which differs from removing it.
    explicit OwnVariable(const std::string& value) {
        if (const char* was = std::getenv("TALVEN_UNIT_HISTORY")) saved_ = was;
        ::setenv("TALVEN_UNIT_HISTORY", value.c_str(), 1);
    }
    // Removes the variable if it was unset before; putting an empty value back would not restore
    // what was there.
    ~OwnVariable() {
        if (saved_) {
            ::setenv("TALVEN_UNIT_HISTORY", saved_->c_str(), 1);
        } else {
            ::unsetenv("TALVEN_UNIT_HISTORY");
        }
    }

  private:
    std::optional<std::string> saved_;
};

// Its readers say a missing folder is missing, naming what named it; a write makes it
// only inside a folder that is there.
TEST(HistoryFolder, MissingIsAnErrorToItsReadersAndMadeOnlyWhereItsPlaceIs) {
    TempDir dir;
    {
        OwnVariable v(dir.file("history"));
        // Read before anything is made, since the next call creates the folder and the error would
        // be gone. The parent is the test's own folder and exists, so making it is allowed.
        auto read = existingHistoryFolder();
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text, "the history folder " + dir.file("history") +
                                         " does not exist (named by TALVEN_UNIT_HISTORY)");
        auto made = madeHistoryFolder();
        ASSERT_TRUE(made) << made.error().text;
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "history"));
        EXPECT_EQ(existingHistoryFolder(), dir.file("history"));
    }
    {
        // An unmounted share, a mistyped parent.
        OwnVariable v(dir.file("share/history"));
        auto made = madeHistoryFolder();
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().text,
                  "the history folder " + dir.file("share/history") +
                      " does not exist (named by TALVEN_UNIT_HISTORY), nor the folder it would be "
                      "made in: is the name right, the share mounted, the drive mapped?");
        // Not even the parent was made. Creating it would quietly start a second history on the
        // local disk while the share is away.
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "share"));
    }
    {
        // The default place is made with its parents.
        OwnVariable v("");
        // With its own variable empty, the place comes from the state folder, which does not exist
        // yet in the test's folder.
        const char* was = std::getenv("XDG_STATE_HOME");
        const std::optional<std::string> saved =
            was ? std::optional<std::string>(was) : std::nullopt;
        ::setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
        // Both results are taken first and checked only after the variable is back: a failed
        // ASSERT leaves the function at once and would skip the restoring.
        auto read = existingHistoryFolder();
        auto made = madeHistoryFolder();
        if (saved) {
            ::setenv("XDG_STATE_HOME", saved->c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
        ASSERT_FALSE(read);
        EXPECT_NE(read.error().text.find("(named by XDG_STATE_HOME)"), std::string::npos);
        ASSERT_TRUE(made) << made.error().text;
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "state/talven-unit/history"));
    }
}

TEST(HistoryFolder, SetByItsOwnVariableBeforeAnyOther) {
    const char* was = std::getenv("TALVEN_UNIT_HISTORY");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("TALVEN_UNIT_HISTORY", "/srv/share/talven", 1);
    // Each setting is read into a result, and the checks wait until the variable is restored.
    auto f = historyFolder();
    ::setenv("TALVEN_UNIT_HISTORY", "", 1);
    auto unset = historyFolder();
    if (saved) {
        ::setenv("TALVEN_UNIT_HISTORY", saved->c_str(), 1);
    } else {
        ::unsetenv("TALVEN_UNIT_HISTORY");
    }
    ASSERT_TRUE(f) << f.error().text;
    EXPECT_EQ(*f, "/srv/share/talven");
    // With the variable empty, the answer depends on the environment the tests run in and may be
    // an error, so only a folder that was found is checked.
    if (unset) {
        EXPECT_NE(*unset, "") << "an empty value is no folder";
    }
}
#endif

}  // namespace
}  // namespace progs
