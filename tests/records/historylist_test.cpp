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

// The device of that name in the index; fails the test where there is none.
const HistoryDevice& deviceOf(const HistoryIndex& index, const std::string& name) {
    for (const HistoryDevice& d : index.devices) {
        if (d.name == name) return d;
    }
    ADD_FAILURE() << "no device " << name;
    static const HistoryDevice none;
    return none;
}

TEST_F(HistoryListTest, DevicesWithVersionsFirst) {
    auto h = readHistoryIndex(folder);
    ASSERT_TRUE(h) << h.error().text;
    std::vector<std::string> names;
    for (const auto& d : h->devices) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"devA", "devB", "devC"}));
    EXPECT_TRUE(h->notes.empty());
}

TEST_F(HistoryListTest, VersionsNewestFirstWithWhatMadeThem) {
    auto h = readHistoryIndex(folder);
    ASSERT_TRUE(h) << h.error().text;
    const auto& versions = deviceOf(*h, "devA").versions;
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
    auto h = readHistoryIndex(folder);
    ASSERT_TRUE(h) << h.error().text;
    const auto& versions = deviceOf(*h, "devB").versions;
    ASSERT_EQ(versions.size(), 1u);
    const VersionLine cells = versionLine(versions[0]);
    EXPECT_EQ(cells[1], "not in the journal");
    EXPECT_NE(cells[3].find("2027-01-02_090000_devB.xlsx"), std::string::npos) << cells[3];
    EXPECT_TRUE(deviceOf(*h, "devC").versions.empty());
}

TEST_F(HistoryListTest, JournalOfOneDeviceNewestFirst) {
    auto h = readHistoryIndex(folder);
    ASSERT_TRUE(h) << h.error().text;
    const auto& lines = deviceOf(*h, "devA").journal;
    ASSERT_EQ(lines.lines(), 5u);
    EXPECT_EQ(lines.line(0)[0], journalLocalTime("2027-01-02T12:00:00Z"));
    EXPECT_EQ(lines.line(0)[1], "carol");
    const std::string what[] = {
        "backup done",
        "program 2, Comp 1: 10 \u2192 11",
        "upload done: 1 changed, 0 new, 2 unchanged, 1 stored, read back equal; reason: batch 7, "
        "more water",
        "upload begun: 1 to store; reason: batch 7, more water",
        "backup done: 2 programs",
    };
    for (size_t i = 0; i < lines.lines(); ++i) EXPECT_EQ(lines.line(i)[2], what[i]) << i;
    const auto& c = deviceOf(*h, "devC").journal;
    ASSERT_EQ(c.lines(), 1u);
    EXPECT_EQ(c.line(0)[2], "verify failed: Read line timeout");
}

TEST_F(HistoryListTest, UploadWithoutEndIsInterrupted) {
    auto h = readHistoryFolder(folder);
    ASSERT_TRUE(h) << h.error().text;
    // The begun line alone: the upload never ended.
    h->journal.resize(3);
    const HistoryIndex index = historyIndex(std::move(*h));
    const auto& lines = deviceOf(index, "devA").journal;
    ASSERT_EQ(lines.lines(), 2u);
    EXPECT_TRUE(lines.line(0)[2].starts_with("upload interrupted: 1 to store; the device may hold"))
        << lines.line(0)[2];
    // The safety copy is still the upload's.
    EXPECT_TRUE(deviceOf(index, "devA").versions[0].made.starts_with("before the upload of"));
}

// The programs of each version are read once and kept in its folder's file of counts:
// what the file says stands while the version's size is the one it gives.
TEST_F(HistoryListTest, CountsKeptBesideTheVersions) {
    const std::string counts = folder + "/devA/.counts";
    auto programs = [&] {
        auto h = readHistoryIndex(folder);
        EXPECT_TRUE(h) << h.error().text;
        std::vector<std::string> got;
        if (h) {
            for (const auto& v : deviceOf(*h, "devA").versions) got.push_back(versionLine(v)[3]);
        }
        return got;
    };
    EXPECT_EQ(programs(), (std::vector<std::string>{"3", "2", "1"}));
    const std::string kept = testsupport::readFile(counts);
    const auto size = std::filesystem::file_size(testsupport::pathOf(backup));
    EXPECT_NE(kept.find("2027-01-02_122450_devA.xlsx\t" + std::to_string(size) + "\t2\n"),
              std::string::npos)
        << kept;
    // No file for a folder whose only version cannot be read: nothing to keep.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "h" / "devB" / ".counts"));

    struct Case {
        const char* what;
        std::string counts;  // the file as it is before the reading
        std::vector<std::string> want;
    };
    const std::string sizeOfBackup = std::to_string(size);
    const Case cases[] = {
        {"a count kept is taken as it is",
         "2027-01-02_122450_devA.xlsx\t" + sizeOfBackup + "\t77\n",
         {"3", "77", "1"}},
        {"another size: read again", "2027-01-02_122450_devA.xlsx\t1\t77\n", {"3", "2", "1"}},
        {"lines that are no counts are passed over",
         "garbage\n2027-01-02_122450_devA.xlsx\t\t77\nx\ty\tz\n\n",
         {"3", "2", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(counts, c.counts);
        EXPECT_EQ(programs(), c.want);
    }
    // A version gone is left out of the file; the others stay.
    std::filesystem::remove(testsupport::pathOf(unnamed));
    EXPECT_EQ(programs(), (std::vector<std::string>{"3", "2"}));
    const std::string after = testsupport::readFile(counts);
    EXPECT_EQ(after.find("2027-01-01_080000_devA.xlsx"), std::string::npos) << after;
    EXPECT_NE(after.find("2027-01-02_122546_devA.xlsx"), std::string::npos) << after;
}

// Counts that cannot be kept cost only time: the versions are listed and read again, and
// the index says why.
TEST_F(HistoryListTest, CountsThatCannotBeKeptAreNamed) {
    std::filesystem::create_directory(dir.path() / "h" / "devA" / ".counts");
    for (int pass = 0; pass < 2; ++pass) {
        auto h = readHistoryIndex(folder);
        ASSERT_TRUE(h) << h.error().text;
        EXPECT_EQ(versionLine(deviceOf(*h, "devA").versions[1])[3], "2");
        ASSERT_EQ(h->notes.size(), 1u);
        EXPECT_NE(h->notes[0].find("devA"), std::string::npos) << h->notes[0];
    }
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
    const HistoryIndex index = historyIndex(HistoryFolder{folder, *copies, journal});
    const auto& versions = deviceOf(index, "devA").versions;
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
    auto h = readHistoryIndex(dir.file("none"));
    ASSERT_FALSE(h);
    EXPECT_EQ(h.error().text, "the history folder " + dir.file("none") + " does not exist");
}

TEST(JournalLocalTime, NotALineTimeStaysAsItIs) {
    EXPECT_EQ(journalLocalTime("yesterday"), "yesterday");
    EXPECT_EQ(journalLocalTime("2027-13-02T11:25:47Z"), "2027-13-02T11:25:47Z");
}

}  // namespace
}  // namespace progs
