// Backup and upload end to end: the operations the window and talven-cli call, against
// talven-sim on a pseudo-terminal.
#include "jobs/ops.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/format.h"
#include "jobs/jobend.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "program/xls.h"
#include "support/cases.h"
#include "support/pty.h"

namespace progs {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::secondsSince;
using testsupport::SimProcess;
using Rows = std::vector<std::vector<std::string>>;

// Nine cells, the width of each row in sampleRows(). kBackups copies this during static
// initialisation, and within one source file that runs from top to bottom, so this must stay above
// it.
const std::vector<std::string> kHeader = {"PRG No", "Comp 1", "Comp 2", "Comp 3",       "Comp 4",
                                          "Comp 5", "Comp 6", "Pause",  "Mix time, sec"};

// Base of every test here. Each test gets a fresh object, so the chosen port name and dir_ are set
// up anew for it, while the jobs within one test share them.
class Ops : public ::testing::Test {
  protected:
    void useSim(const SimProcess& sim) { usePort(sim.path()); }
    void usePort(const std::string& name) {
        // Replaces the whole PortChoice, not just its option source, so a name chosen by an
        // earlier job is dropped. A test that moves to a second simulator must come through here,
        // or its next job would still go to the first one's port.
        port_ = PortChoice{.optionSource = [name] { return name; }};
    }
    // The jobs as the window runs them when nothing asks them to stop. A job that
    // stops without being asked fails the test.
    Result<void> getProgs(const std::string& path) {
        return ended(progs::getProgs(port_, path, quiet_));
    }
    Result<void> setProgs(const std::string& path) {
        return ended(progs::setProgs(port_, path, quiet_));
    }
    // Turns a JobEnd into a Result, so that tests can use ASSERT_TRUE and read error().text. A
    // failure with a next step becomes two parts joined by a newline; without one, the text is the
    // error alone, as the refused row in kUploadFailures expects.
    static Result<void> ended(const JobEnd& r) {
        // The failure's own line, then what to do next where the end says it.
        if (r.ended == progs::Ended::failed)
            return tu::fail(r.nextStep.empty() ? r.error : r.error + "\n" + r.nextStep);
        // Non-fatal: an end that is neither failed nor done marks the test as failed here, yet the
        // caller still gets a success and runs on.
        EXPECT_EQ(r.ended, progs::Ended::done);
        return {};
    }
    PortChoice port_;
    Observer quiet_;
    std::string dir_ = testsupport::tempDir();
};

// The sample programs as a backup writes them.
Rows sampleRows() {
    // Each row is the number, six components, the pause cell ("Pause" or empty) and the mixing
    // time. The numbers jump from 3 to 10 to 42, so a backup that renumbered the rows would be
    // caught.
    return {
        kHeader,
        {"1", "100", "0", "0", "0", "0", "0", "", "30"},
        {"2", "50", "50", "0", "0", "0", "0", "Pause", "45"},
        {"3", "25", "25", "25", "25", "0", "0", "", "60"},
        {"10", "10", "20", "30", "40", "50", "60", "Pause", "120"},
        {"42", "0", "0", "0", "0", "0", "100", "", "5"},
    };
}

struct BackupCase {
    const char* name;
    std::vector<std::string> simArgs;
    Rows want;
};

class OpsBackup : public Ops, public testing::WithParamInterface<BackupCase> {};

// The log is compared whole: one "P" line and nothing more, so a backup that asked twice or stored
// anything would fail.
TEST_P(OpsBackup, WritesTheListingAndSendsOnlyTheListingRequest) {
    const BackupCase& c = GetParam();
    SimProcess sim(c.simArgs);
    useSim(sim);
    std::string path = dir_ + "/backup.xlsx";
    auto r = getProgs(path);
    ASSERT_TRUE(r) << r.error().text;
    auto rows = readXls(path);
    ASSERT_TRUE(rows) << rows.error().text;
    EXPECT_EQ(rows->copy(), c.want);
    EXPECT_EQ(sim.log(), "P\n");
}

// All three cases expect the header row, even with no programs to list. The line endings and the
// stray lines must leave no trace in the cells.
const BackupCase kBackups[] = {
    {"sample programs, CR LF", {"--crlf"}, sampleRows()},
    {"odd lines among the listing are ignored", {"--noise"}, sampleRows()},
    {"empty device gives the header alone", {"--empty"}, {kHeader}},
};
INSTANTIATE_TEST_SUITE_P(, OpsBackup, testing::ValuesIn(kBackups), testsupport::CaseName{});

// Times are in seconds for the whole job: minSecs is inclusive, maxSecs exclusive.
struct FailedListingCase {
    const char* name;
    std::vector<std::string> simArgs;
    bool timeout;  // "Read line timeout" rather than the port's own error (the port gone)
    double minSecs, maxSecs;
};

class OpsFailedListing : public Ops, public testing::WithParamInterface<FailedListingCase> {};

TEST_P(OpsFailedListing, WritesNothingAndKeepsTheOldFile) {
    const FailedListingCase& c = GetParam();
    // Two passes, without and then with a workbook already at the path. Each starts its own
    // simulator, since a case may end the connection for good.
    for (bool existing : {false, true}) {
        SimProcess sim(c.simArgs);
        useSim(sim);
        std::string path = dir_ + "/keep.xlsx";
        std::filesystem::remove(path);
        if (existing) {
            // Letters in the component cells, which no sample program has, so a listing written
            // over this file would change its bytes.
            ASSERT_TRUE(writeXls(path, {{"1", "a", "b", "c", "d", "e", "f", "", "9"}}));
        }
        std::string before = existing ? testsupport::readFile(path) : "";
        auto t0 = Clock::now();
        auto r = getProgs(path);
        double took = secondsSince(t0);
        ASSERT_FALSE(r);
        // The failure's own line, then what became of the file.
        const std::string& text = r.error().text;
        // Without a newline, find gives npos and substr returns the whole text; the check for a
        // newline further down catches that.
        const std::string first = text.substr(0, text.find('\n'));
        if (c.timeout) {
            EXPECT_EQ(first, "Read line timeout");
        } else {
            EXPECT_NE(first, "Read line timeout");
            EXPECT_NE(text.find("\nPlug the adapter in again, then start the backup again. "),
                      std::string::npos)
                << text;
        }
        EXPECT_NE(text.find('\n'), std::string::npos) << text;
        // The closing sentence depends on the pass: an old file is reported as unchanged, a
        // missing one as not saved. The checks after it hold the job to that claim.
        EXPECT_TRUE(text.ends_with(existing ? "The file at " + path + " is as it was."
                                            : "Nothing was saved at " + path + "."))
            << text;
        EXPECT_GE(took, c.minSecs);
        EXPECT_LT(took, c.maxSecs);
        if (existing) {
            EXPECT_EQ(testsupport::readFile(path), before);
        } else {
            EXPECT_FALSE(testsupport::fileExists(path));
        }
        // Counts every entry in the folder, so a temporary file under any name is noticed. The one
        // entry allowed in the second pass is the old workbook.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                                std::filesystem::directory_iterator()),
                  existing ? 1 : 0)
            << "nothing half-written left behind";
    }
}

// The silent cases must wait out the one-second line timeout, hence at least 0.95 s. The pulled
// adapter must end within 0.8 s, which shows that the lost port is noticed by itself and not
// through the timeout.
const FailedListingCase kFailedListings[] = {
    {"no end-of-list line", {"--no-ok"}, true, 0.95, 1.8},
    {"silent device", {"--silent"}, true, 0.95, 1.8},
    {"adapter pulled mid-listing", {"--hangup-after", "2"}, false, 0.0, 0.8},
};
INSTANTIATE_TEST_SUITE_P(, OpsFailedListing, testing::ValuesIn(kFailedListings),
                         testsupport::CaseName{});

struct UnwritableCase {
    const char* name;
    // Makes the target in `dir` and returns its path; "" when it cannot be made here.
    std::string (*make)(const std::string& dir);
};

class OpsUnwritableTarget : public Ops, public testing::WithParamInterface<UnwritableCase> {};

// The expected text comes from calling writeXls on the same path after the job, so the job's error
// is tied to whatever the save itself reports. The empty log then shows that the target was tried
// before the listing was requested.
TEST_P(OpsUnwritableTarget, FailsBeforeTheDeviceIsAsked) {
    const std::string path = GetParam().make(dir_);
    if (path.empty()) GTEST_SKIP() << "this user may write everywhere";
    SimProcess sim;
    useSim(sim);
    auto r = getProgs(path);
    ASSERT_FALSE(r);
    // The error the save itself gives, and that nothing was saved.
    auto saved = writeXls(path, {});
    ASSERT_FALSE(saved);
    EXPECT_EQ(r.error().text, saved.error().text + "\nNothing was saved at " + path + ".");
    EXPECT_TRUE(r.error().text.starts_with(tu::fmt("Sving file %q failed: ", path)));
    EXPECT_EQ(sim.log(), "") << "nothing sent to the device";
    EXPECT_FALSE(testsupport::fileExists(path));
}

// The long name is 210 letters plus ".xlsx", 215 characters. That is under the 255 bytes common
// Linux file systems allow, so the refusal tested is the workbook's own limit.
const UnwritableCase kUnwritable[] = {
    {"read-only folder",
     [](const std::string& dir) {
         // Permission bits do not stop root from writing, so the case cannot be built for that
         // user; the empty path makes the test skip.
         if (::geteuid() == 0) return std::string();
         std::filesystem::create_directory(dir + "/ro");
         // Replaces the mode with read and execute for the owner: the folder can be entered, but
         // no file can be created in it.
         std::filesystem::permissions(
             dir + "/ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
         return dir + "/ro/progs.xlsx";
     }},
    {"missing folder", [](const std::string& dir) { return dir + "/no/such/progs.xlsx"; }},
    {"a file where the folder should be",
     [](const std::string& dir) {
         testsupport::writeFile(dir + "/plain", "x");
         return dir + "/plain/progs.xlsx";
     }},
    {"name longer than a workbook may have",
     [](const std::string& dir) { return dir + "/" + std::string(210, 'a') + ".xlsx"; }},
};
INSTANTIATE_TEST_SUITE_P(, OpsUnwritableTarget, testing::ValuesIn(kUnwritable),
                         testsupport::CaseName{});

// The timeout runs per line, not per listing: gaps of 0.4 s stay under a second while the total
// goes well over it. The lower bound proves that the delay really took place.
TEST_F(Ops, SlowListingSucceedsWhileEachLineComesWithinTheSecond) {
    SimProcess sim({"--line-delay", "400"});  // six lines, 2.4 s in all
    useSim(sim);
    auto t0 = Clock::now();
    auto r = getProgs(dir_ + "/slow.xlsx");
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_GT(secondsSince(t0), 2.0);
}

TEST_F(Ops, UploadOfABackupRestoresTheDevice) {
    std::string path = dir_ + "/roundtrip.xlsx";
    {
        SimProcess sim;
        useSim(sim);
        ASSERT_TRUE(getProgs(path));
    }
    SimProcess empty({"--empty"});
    useSim(empty);
    auto r = setProgs(path);
    ASSERT_TRUE(r) << r.error().text;
    // Stores carry the pause as 0 or 1: an empty cell gives 0, "Pause" gives 1. The header row
    // sends nothing. This check comes before the next backup, whose own request would add a line
    // to the log.
    EXPECT_EQ(empty.log(),
              "P,1,100,0,0,0,0,0,0,30\n"
              "P,2,50,50,0,0,0,0,1,45\n"
              "P,3,25,25,25,25,0,0,0,60\n"
              "P,10,10,20,30,40,50,60,1,120\n"
              "P,42,0,0,0,0,0,100,0,5\n");
    // What the device now holds backs up to the same workbook.
    std::string again = dir_ + "/again.xlsx";
    ASSERT_TRUE(getProgs(again));
    EXPECT_EQ(readXls(again).value().copy(), readXls(path).value().copy());

    // A simulator started from the workbook holds the same programs.
    SimProcess loaded({"--load", path});
    useSim(loaded);
    std::string third = dir_ + "/third.xlsx";
    ASSERT_TRUE(getProgs(third));
    EXPECT_EQ(readXls(third).value().copy(), readXls(path).value().copy());
}

// A row is sent when its number cell reads as a whole number from 1 to 999 and it has a mixing
// time. The cell goes out as written, so "+7" and "007" keep their form. A pause cell of "" or "0"
// sends 0, "yes" sends 1. Cells past the ninth are dropped, and a repeated number is sent again,
// in row order.
TEST_F(Ops, UploadRowFilter) {
    Rows rows = {
        {"1", "a", "b", "c", "d", "e", "f", "", "10"},
        {"999", "a", "b", "c", "d", "e", "f", "Pause", "11"},
        {"0", "a", "b", "c", "d", "e", "f", "", "12"},
        {"1000", "a", "b", "c", "d", "e", "f", "", "13"},
        {"-5", "a", "b", "c", "d", "e", "f", "", "14"},
        {"5.0", "a", "b", "c", "d", "e", "f", "", "15"},
        {" 5", "a", "b", "c", "d", "e", "f", "", "16"},
        {"5a", "a", "b", "c", "d", "e", "f", "", "17"},
        {"", "a", "b", "c", "d", "e", "f", "", "18"},
        {"+7", "a", "b", "c", "d", "e", "f", "0", "19"},
        {"007", "a", "b", "c", "d", "e", "f", "yes", "20"},
        {"8", "a", "b", "c", "d", "e", "f", "Pause", ""},        // no mixing time: 8 cells
        {"9", "a", "b", "c", "d", "e", "f", "", "21", "extra"},  // cells after the ninth
        {"9", "a", "b", "c", "d", "e", "f", "", "22"},           // same number again
    };
    std::string path = dir_ + "/filter.xlsx";
    ASSERT_TRUE(writeXls(path, rows));
    SimProcess sim({"--empty"});
    useSim(sim);
    auto r = setProgs(path);
    ASSERT_TRUE(r) << r.error().text;
    EXPECT_EQ(sim.log(),
              "P,1,a,b,c,d,e,f,0,10\n"
              "P,999,a,b,c,d,e,f,1,11\n"
              "P,+7,a,b,c,d,e,f,0,19\n"
              "P,007,a,b,c,d,e,f,1,20\n"
              "P,9,a,b,c,d,e,f,0,21\n"
              "P,9,a,b,c,d,e,f,0,22\n");
}

// wantSent counts the rows that reached the device, including the one that failed.
struct UploadFailureCase {
    const char* name;
    std::vector<std::string> simArgs;
    std::string wantError;
    int wantSent;
};

class OpsUploadFailure : public Ops, public testing::WithParamInterface<UploadFailureCase> {};

// All five rows are valid, so the row filter drops none. With the third refused, the log holds
// three lines: rows 1 and 2 stored, row 3 turned down, rows 4 and 5 never sent.
TEST_P(OpsUploadFailure, StopsAtTheFirstFailure) {
    const UploadFailureCase& c = GetParam();
    Rows rows;
    for (int i = 1; i <= 5; ++i)
        rows.push_back({std::to_string(i), "1", "2", "3", "4", "5", "6", "", "9"});
    std::string path = dir_ + "/five.xlsx";
    ASSERT_TRUE(writeXls(path, rows));
    SimProcess sim(c.simArgs);
    useSim(sim);
    auto r = setProgs(path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, c.wantError);
    std::string log = sim.log();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.wantSent) << log;
}

const UploadFailureCase kUploadFailures[] = {
    {"device refuses the third row", {"--refuse", "3:ERR MEMORY FULL"}, "ERR MEMORY FULL", 3},
    {"no answer to a store",
     {"--silent-stores"},
     "Read line timeout\nCheck that the device is switched on and its cable is plugged in, then "
     "start the upload again.",
     1},
};
INSTANTIATE_TEST_SUITE_P(, OpsUploadFailure, testing::ValuesIn(kUploadFailures),
                         testsupport::CaseName{});

// The upload is given a text file on purpose: if the workbook were read first, the error would be
// about that file and not about the port.
TEST_F(Ops, NoDeviceIsReportedBeforeTheWorkbookIsRead) {
    std::string notAWorkbook = dir_ + "/notes.txt";
    FILE* f = std::fopen(notAWorkbook.c_str(), "w");
    std::fputs("not a workbook\n", f);
    std::fclose(f);
    usePort("/dev/ttyUSB-gone");
    // The second round runs with the port name already chosen by the first and must give the same
    // messages.
    for (int i = 0; i < 2; ++i) {
        auto up = setProgs(notAWorkbook);
        ASSERT_FALSE(up);
        EXPECT_EQ(up.error().text,
                  "open /dev/ttyUSB-gone: No such file or directory\n"
                  "Plug the adapter in again, then start the upload again. Nothing was stored.");
        auto back = getProgs(dir_ + "/none.xlsx");
        ASSERT_FALSE(back);
        EXPECT_EQ(back.error().text,
                  "open /dev/ttyUSB-gone: No such file or directory\n"
                  "Plug the adapter in again, then start the backup again. Nothing was saved at " +
                      dir_ + "/none.xlsx.");
    }
    EXPECT_FALSE(testsupport::fileExists(dir_ + "/none.xlsx"));
    EXPECT_EQ(port_.chosen, "/dev/ttyUSB-gone") << "a failed open keeps the chosen name";
}

// Covers three ways out: a backup, an upload, and an upload whose workbook is missing. The port is
// opened before the workbook is read, so that last failure also has a port to give back.
TEST_F(Ops, EachOperationReleasesThePort) {
    SimProcess sim;
    useSim(sim);
    std::string path = dir_ + "/p.xlsx";
    ASSERT_TRUE(getProgs(path));
    ASSERT_TRUE(setProgs(path));
    ASSERT_FALSE(setProgs(dir_ + "/missing.xlsx"));
    auto again = hw::ttyPortOpen(sim.path());
    EXPECT_TRUE(again) << "the port is still held: " << again.error().text;
}

}  // namespace
}  // namespace progs
