// The window's history from a history folder: its devices, a device's versions with
// what made each, and the device's journal.

#include "records/historylist.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "program/program.h"
#include "program/xls.h"
#include "records/history.h"
#include "records/journal.h"
#include "support/files.h"

namespace progs {
namespace {

using testsupport::TempDir;

DeviceProg deviceProg(const std::string& number) {
    return {number, {"10", "20", "30", "40", "50", "60"}, "0", "15"};
}

JournalEntry line(const std::string& time, const std::string& user, const std::string& device,
                  const std::string& action, const std::string& copy, const std::string& outcome) {
    JournalEntry e;
    e.time = time;
    e.user = user;
    e.computer = "pc1";
    e.device = device;
    e.port = "/dev/ttyUSB0";
    e.action = action;
    e.copy = copy;
    e.outcome = outcome;
    return e;
}

// The upload's time as the versions name it: local, to the minute.
std::string localClock(const std::string& utc) {
    return timeText(localTimeOf(*journalSeconds(utc))).substr(11, 5);
}

// A history folder of two devices: devA has a backup, the safety copy of an upload whose
// journal names it by a path where another computer mounts the folder, and a version
// the journal does not name; devB a version that cannot be read; devC only a journal
// line.
class HistoryListTest : public testing::Test {
  protected:
    void SetUp() override {
        folder = dir.file("h");
        for (const char* d : {"devA", "devB"})
            std::filesystem::create_directories(dir.path() / "h" / d);
        backup = folder + "/devA/2027-01-02_122450_devA.xlsx";
        safety = folder + "/devA/2027-01-02_122546_devA.xlsx";
        unnamed = folder + "/devA/2027-01-01_080000_devA.xlsx";
        broken = folder + "/devB/2027-01-02_090000_devB.xlsx";
        ASSERT_TRUE(writeProgs(backup, {deviceProg("1"), deviceProg("2")}));
        ASSERT_TRUE(writeProgs(safety, {deviceProg("1"), deviceProg("2"), deviceProg("3")}));
        ASSERT_TRUE(writeProgs(unnamed, {deviceProg("1")}));
        testsupport::writeFile(broken, "not a workbook");

        const std::string elsewhere = "/mnt/plant/history/devA/2027-01-02_122546_devA.xlsx";
        JournalEntry b = line("2027-01-02T11:24:50Z", "bob", "devA", "backup", backup, "done");
        b.stored = "2";
        JournalEntry begun =
            line("2027-01-02T11:25:47Z", "alice", "devA", "upload", elsewhere, "begun");
        begun.reason = "batch 7, more water";
        begun.stored = "1";
        JournalEntry done = begun;
        done.time = "2027-01-02T11:25:49Z";
        done.outcome = "done";
        done.changed = "1";
        done.added = "0";
        done.unchanged = "2";
        done.stored = "1";
        done.check = "equal";
        JournalEntry field = done;
        field.program = "2";
        field.field = "Comp 1";
        field.before = "10";
        field.after = "11";
        // A later backup equal to the safety copy names it too; the upload made it.
        JournalEntry equal =
            line("2027-01-02T12:00:00Z", "carol", "devA", "backup", safety, "done");
        JournalEntry other = line("2027-01-02T10:00:00Z", "dan", "devC", "verify", "", "failed");
        other.error = "Read line timeout";
        ASSERT_TRUE(appendJournal(journalPath(folder), {other, b, begun, done, field, equal}));
    }

    TempDir dir;
    std::string folder, backup, safety, unnamed, broken;
};

TEST_F(HistoryListTest, DevicesWithVersionsFirst) {
    auto h = readHistoryFolder(folder);
    ASSERT_TRUE(h) << h.error().text;
    EXPECT_EQ(historyDevices(h->copies, h->journal),
              (std::vector<std::string>{"devA", "devB", "devC"}));
}

TEST_F(HistoryListTest, VersionsNewestFirstWithWhatMadeThem) {
    auto h = readHistoryFolder(folder);
    ASSERT_TRUE(h) << h.error().text;
    const auto versions = deviceVersions("devA", h->copies, h->journal);
    ASSERT_EQ(versions.size(), 3u);
    const VersionLine want[] = {
        {"2027-01-02 12:25:46",
         "before the upload of " + localClock("2027-01-02T11:25:47Z") +
             " by alice: batch 7, more water",
         "alice", "3"},
        {"2027-01-02 12:24:50", "backup", "bob", "2"},
        {"2027-01-01 08:00:00", "not in the journal", "", "1"},
    };
    for (size_t i = 0; i < versions.size(); ++i) {
        SCOPED_TRACE(versions[i].copy.path);
        EXPECT_EQ(versionLine(versions[i]), want[i]);
    }
    EXPECT_EQ(testsupport::pathOf(versions[0].copy.path), testsupport::pathOf(safety));
}

TEST_F(HistoryListTest, VersionThatCannotBeReadSaysWhy) {
    auto h = readHistoryFolder(folder);
    ASSERT_TRUE(h) << h.error().text;
    const auto versions = deviceVersions("devB", h->copies, h->journal);
    ASSERT_EQ(versions.size(), 1u);
    const VersionLine cells = versionLine(versions[0]);
    EXPECT_EQ(cells[1], "not in the journal");
    EXPECT_NE(cells[3].find("2027-01-02_090000_devB.xlsx"), std::string::npos) << cells[3];
    EXPECT_TRUE(deviceVersions("devC", h->copies, h->journal).empty());
}

TEST_F(HistoryListTest, JournalOfOneDeviceNewestFirst) {
    auto h = readHistoryFolder(folder);
    ASSERT_TRUE(h) << h.error().text;
    const auto lines = deviceJournal("devA", h->journal);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0][0], journalLocalTime("2027-01-02T12:00:00Z"));
    EXPECT_EQ(lines[0][1], "carol");
    const std::string what[] = {
        "backup done",
        "program 2, Comp 1: 10 \u2192 11",
        "upload done: 1 changed, 0 new, 2 unchanged, 1 stored, read back equal; reason: batch 7, "
        "more water",
        "upload begun: 1 to store; reason: batch 7, more water",
        "backup done: 2 programs",
    };
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i][2], what[i]) << i;
    const auto c = deviceJournal("devC", h->journal);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0][2], "verify failed: Read line timeout");
}

TEST_F(HistoryListTest, UploadWithoutEndIsInterrupted) {
    auto h = readHistoryFolder(folder);
    ASSERT_TRUE(h) << h.error().text;
    // The begun line alone: the upload never ended.
    std::vector<JournalLine> cut(h->journal.begin(), h->journal.begin() + 3);
    const auto lines = deviceJournal("devA", cut);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0][2].starts_with("upload interrupted: 1 to store; the device may hold"))
        << lines[0][2];
}

// An upload cancelled at its question names the version its safety copy equals: that
// says so only where no other line made the version.
TEST(HistoryList, AVersionKeptBeforeACancelledUploadSaysSo) {
    TempDir dir;
    const std::string folder = dir.file("h");
    std::filesystem::create_directories(dir.path() / "h" / "devA");
    const std::string byBackup = folder + "/devA/2027-01-02_080000_devA.xlsx";
    const std::string byCancel = folder + "/devA/2027-01-02_090000_devA.xlsx";
    ASSERT_TRUE(writeProgs(byBackup, {deviceProg("1")}));
    ASSERT_TRUE(writeProgs(byCancel, {deviceProg("2")}));
    std::vector<JournalLine> journal;
    for (const auto& e :
         {line("2027-01-02T07:00:00Z", "bob", "devA", "backup", byBackup, "done"),
          line("2027-01-02T07:30:00Z", "alice", "devA", "upload", byBackup, "cancelled"),
          line("2027-01-02T08:00:00Z", "alice", "devA", "upload", byCancel, "cancelled"),
          line("2027-01-02T08:05:00Z", "alice", "devA", "upload", byCancel, "cancelled")})
        journal.push_back({journal.size() + 2, e});
    auto copies = historyCopies(History{folder});
    ASSERT_TRUE(copies) << copies.error().text;
    const auto versions = deviceVersions("devA", *copies, journal);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(testsupport::pathOf(versions[0].copy.path), testsupport::pathOf(byCancel));
    EXPECT_EQ(versions[0].made, "before an upload that was cancelled");
    EXPECT_EQ(versions[0].user, "alice");
    EXPECT_EQ(versions[1].made, "backup");
    EXPECT_EQ(cancelledUploadCopies(*copies, journal),
              std::set<std::string>{versions[0].copy.path});
}

TEST(HistoryList, MissingFolderIsAnError) {
    TempDir dir;
    auto h = readHistoryFolder(dir.file("none"));
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().text, "the history folder " + dir.file("none") + " does not exist");
}

TEST(JournalLocalTime, NotALineTimeStaysAsItIs) {
    EXPECT_EQ(journalLocalTime("yesterday"), "yesterday");
    EXPECT_EQ(journalLocalTime("2027-13-02T11:25:47Z"), "2027-13-02T11:25:47Z");
}

}  // namespace
}  // namespace progs
