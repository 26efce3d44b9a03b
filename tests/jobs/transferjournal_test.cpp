// The journal of a transfer as an upload writes it: no store goes to the device unless
// the line that the upload began is in the journal, and the end's lines are tried again
// once stores were made.
#include "jobs/transferjournal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "jobs/jobend.h"
#include "jobs/keepers.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "jobs/ops.h"
#include "jobs/sentences.h"
#include "jobs/texts.h"
#include "jobs/transfer.h"
#include "jobs/upload.h"
#include "program/xls.h"
#include "records/journal.h"
#include "support/cases.h"
#include "support/fake_port.h"
#include "support/files.h"
#include "support/lock.h"

namespace progs {
namespace {

using namespace std::chrono_literals;
using testsupport::FakePort;
using testsupport::TempDir;

struct Quiet : Observer {};

// A device on port "dev" that holds programs 1 and 2 and acknowledges every store; it
// counts the store requests that reach it.
struct Device {
    int stores = 0;
    PortChoice choice() {
        PortChoice pc;
        pc.optionSource = [] { return std::string("dev"); };
        pc.lister = [] { return Result<std::vector<serial::PortEntry>>(); };
        pc.opener = [this](const std::string&) -> Result<hw::PortConn> {
            auto port = std::make_unique<FakePort>();
            port->onWrite = [this](const std::string& w) -> std::string {
                if (w == "P\n") return "P1,1,2,3,4,5,6,0,1\r\nP2,1,2,3,4,5,6,0,2\r\n+OK\r\n";
                if (w.starts_with("P,")) ++stores;
                return "+OK\r\n";
            };
            return hw::PortConn(std::move(port));
        };
        return pc;
    }
};

// A workbook of programs 1..3, each of which the upload changes or adds.
std::string workbook(const TempDir& dir) {
    const std::string path = dir.file("up.xlsx");
    std::vector<std::vector<std::string>> rows;
    for (int i = 1; i <= 3; ++i)
        rows.push_back({std::to_string(i), "7", "2", "3", "4", "5", "6", "", "9"});
    EXPECT_TRUE(writeXls(path, rows));
    return path;
}

// An upload journalled into `journal`, plain or with its safety copy and question.
JobEnd upload(const std::string& journal, const std::string& book, bool guarded, PortChoice& pc,
              std::chrono::milliseconds endRetry = TransferJournal::kEndRetry) {
    TransferJournal j("upload", book, journal);
    j.endRetry = endRetry;
    UploadOptions opt;
    if (guarded) {
        opt.safeguards = Safeguards{.keepCopy = [](const std::vector<DeviceProg>&) {
            return Result<std::string>("copy.xlsx");
        }};
    }
    j.attach(pc, opt);
    Quiet obs;
    return j.finish(pc, setProgs(pc, book, obs, opt));
}

// Ways the journal's append fails before the first store; each leaves the device as it
// was, and the failure names the journal and what to do.
struct BegunCase {
    const char* name;
    std::function<std::string(const TempDir&)> journal;  // makes the place, gives its path
    std::string why;                                     // in the error, after the path
};

class JournalBegun : public testing::TestWithParam<std::tuple<BegunCase, bool>> {};

TEST_P(JournalBegun, UnwrittenStoresNothing) {
    const auto& [c, guarded] = GetParam();
    TempDir dir;
    const std::string journal = c.journal(dir);
    Device d;
    PortChoice pc = d.choice();
    const JobEnd end = upload(journal, workbook(dir), guarded, pc);
    EXPECT_EQ(d.stores, 0);
    EXPECT_EQ(end.ended, Ended::failed);
    EXPECT_EQ(end.stored, 0);
    EXPECT_TRUE(end.journalError.empty()) << "the journal's failure is the upload's own";
    EXPECT_TRUE(end.error.starts_with("The journal could not be written: ")) << end.error;
    EXPECT_NE(end.error.find(journal + c.why), std::string::npos) << end.error;
    EXPECT_EQ(failedText(end), end.error + "\n" + std::string(text::kJournalUnwritableStep));
    EXPECT_TRUE(failedText(end).ends_with("then upload again. Nothing was stored."));
}

const BegunCase kBegun[] = {
    {"a folder in its place",
     [](const TempDir& dir) {
         std::filesystem::create_directory(dir.path() / "journal.csv");
         return dir.file("journal.csv");
     },
     ": Is a directory"},
    {"a pipe in its place",
     [](const TempDir& dir) {
         EXPECT_EQ(::mkfifo(dir.file("journal.csv").c_str(), 0666), 0);
         return dir.file("journal.csv");
     },
     " is not a regular file (a FIFO)"},
    {"a file where its folder should be",
     [](const TempDir& dir) {
         testsupport::writeFile(dir.file("history"), "a file");
         return dir.file("history") + "/journal.csv";
     },
     ": Not a directory"},
};

INSTANTIATE_TEST_SUITE_P(, JournalBegun,
                         testing::Combine(testing::ValuesIn(kBegun), testing::Bool()),
                         [](const auto& info) {
                             return testsupport::caseIdentifier(
                                 std::string(std::get<0>(info.param).name) +
                                 (std::get<1>(info.param) ? " guarded" : " plain"));
                         });

// Another program holds the journal's lock for a moment after the begun line: the end's
// lines wait for it and are written whole, the field lines of the acknowledged programs
// with them.
TEST(JournalEnd, WaitsForALockLetGoWithinItsBound) {
    TempDir dir;
    const std::string journal = dir.file("journal.csv");
    const std::string book = workbook(dir);
    Device d;
    PortChoice pc = d.choice();
    TransferJournal j("upload", book, journal);
    UploadOptions opt;
    opt.safeguards = Safeguards{.keepCopy = [](const std::vector<DeviceProg>&) {
        return Result<std::string>("copy.xlsx");
    }};
    j.attach(pc, opt);
    Quiet obs;
    JobEnd end = setProgs(pc, book, obs, opt);
    ASSERT_EQ(end.ended, Ended::done) << end.error;
    ASSERT_EQ(d.stores, 3);

    // Another process holds the lock for half a second, within the wait for it.
    testsupport::LockHolder held(journal, {}, 500ms);
    end = j.finish(pc, std::move(end));
    held.wait();
    EXPECT_EQ(end.journalError, "");
    auto lines = readJournal(journal);
    ASSERT_TRUE(lines) << lines.error().text;
    // begun, done, and the fields that change: component 1 and the mixing time of
    // programs 1 and 2, and program 3, which is new
    ASSERT_EQ(lines->size(), 7u);
    EXPECT_EQ((*lines)[0].entry.outcome, "begun");
    for (size_t i = 1; i < lines->size(); ++i) EXPECT_EQ((*lines)[i].entry.outcome, "done");
    EXPECT_EQ((*lines)[2].entry.program, "1");
    EXPECT_EQ((*lines)[6].entry.program, "3");
    EXPECT_EQ((*lines)[6].entry.field, "New program");
}

// A journal that takes the begun line and then fails (here: made a folder's place): the
// end is tried again within its bound, then the words say the record is incomplete and
// name the programs the device acknowledged, after the end's own words.
TEST(JournalEnd, UnwrittenAfterTheBegunLineSaysTheRecordIsIncomplete) {
    TempDir dir;
    const std::string journal = dir.file("journal.csv");
    const std::string book = workbook(dir);
    Device d;
    PortChoice pc = d.choice();
    TransferJournal j("upload", book, journal);
    j.endRetry = 600ms;
    UploadOptions opt;
    j.attach(pc, opt);
    // The begun line goes in, then the journal is taken away before the end.
    auto begun = opt.beforeStores;
    opt.beforeStores = [&](const JobEnd& sofar) {
        auto r = begun(sofar);
        std::filesystem::rename(testsupport::pathOf(journal), dir.path() / "moved.csv");
        std::filesystem::create_directory(testsupport::pathOf(journal));
        return r;
    };
    Quiet obs;
    const auto t0 = std::chrono::steady_clock::now();
    const JobEnd end = j.finish(pc, setProgs(pc, book, obs, opt));
    EXPECT_GE(testsupport::secondsSince(t0), 0.5) << "tried again";
    EXPECT_EQ(end.ended, Ended::done);
    EXPECT_EQ(d.stores, 3);
    EXPECT_EQ(end.journalError,
              "The journal could not be written: open " + journal +
                  ": Is a directory\n"
                  "The journal's record of this upload is incomplete: it says the upload "
                  "began, not how it ended; the device acknowledged programs 1, 2, 3.");
    auto lines = readJournal(dir.file("moved.csv"));
    ASSERT_TRUE(lines) << lines.error().text;
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ((*lines)[0].entry.outcome, "begun");
}

}  // namespace
}  // namespace progs

namespace progs {
namespace {

// One listing of the ports per run's choice, whether the search chose the port or the
// option named it: the device is named from it once, and the question, the history's
// folder and the journal all use that name. The run's next transfer lists nothing.
TEST(TransferDevice, NamedFromOneListingOfThePorts) {
    for (const std::string option : {"auto", "dev"}) {
        SCOPED_TRACE(option);
        TempDir dir;
        const std::string history = dir.file("history");
        ASSERT_EQ(::setenv("TALVEN_UNIT_HISTORY", history.c_str(), 1), 0);
        int listings = 0;
        Device d;
        PortChoice pc = d.choice();
        pc.optionSource = [option] { return option; };
        pc.lister = [&listings] {
            ++listings;
            return testsupport::usbListing("dev", "TU0001");
        };
        auto answers = pc.opener;
        pc.opener = [answers](const std::string& name) -> Result<hw::PortConn> {
            auto port = answers(name);
            if (!port) return port;
            auto* fake = static_cast<FakePort*>(port->get());
            auto device = fake->onWrite;
            fake->onWrite = [device](const std::string& w) {
                return w == "HELLO\n" ? std::string("TALVEN UNIT\r\n") : device(w);
            };
            return port;
        };
        const std::string journal = dir.file("journal.csv");
        Quiet obs;
        const JobEnd backedUp = backup(pc, dir.file("b.xlsx"), obs, journal);
        ASSERT_EQ(backedUp.ended, Ended::done) << backedUp.error;
        EXPECT_EQ(listings, 1);
        EXPECT_EQ(pc.device, "TU0001");
        EXPECT_TRUE(backedUp.version.starts_with(history + "/TU0001/")) << backedUp.version;

        UploadOptions opt;
        std::string asked;
        opt.safeguards = Safeguards{.keepCopy = safetyCopyKeeper(pc),
                                    .confirm = [&](const UploadPlan& p, std::string&) {
                                        asked = p.device;
                                        return true;
                                    }};
        const JobEnd uploaded = upload(pc, workbook(dir), obs, opt, journal);
        ASSERT_EQ(uploaded.ended, Ended::done) << uploaded.error;
        EXPECT_EQ(listings, 1) << "the run's next transfer lists nothing";
        EXPECT_EQ(asked, "TU0001");
        EXPECT_TRUE(uploaded.safetyCopy.starts_with(history + "/TU0001/")) << uploaded.safetyCopy;
        auto lines = readJournal(journal);
        ASSERT_TRUE(lines) << lines.error().text;
        for (const JournalLine& l : *lines) EXPECT_EQ(l.entry.device, "TU0001");
        ::unsetenv("TALVEN_UNIT_HISTORY");
    }
}

}  // namespace
}  // namespace progs
