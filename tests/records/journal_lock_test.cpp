// A journal that another program keeps locked (a hung backup on a shared folder): the
// transfer waits for the lock a bounded time, then tells its end with the journal's
// failure naming the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "jobs/jobend.h"
#include "jobs/openport.h"
#include "jobs/transferjournal.h"
#include "support/files.h"
#include "support/lock.h"

namespace progs {
namespace {

TEST(JournalLock, HeldByAnotherProgramIsWaitedForTenSeconds) {
    testsupport::TempDir dir;
    const std::string path = dir.file("journal.csv");
    testsupport::LockHolder held(path);

    const JobEnd end{.stored = 1,
                     .total = 1,
                     .readBack = JobEnd::ReadBack::differs,
                     .readBackFound =
                         "Every program was stored, but the device does not hold what "
                         "was stored for 1 program: 7.",
                     .acknowledged = {{7, 2}}};
    TransferJournal j("upload", "", path);
    const auto t0 = std::chrono::steady_clock::now();
    JobEnd got = j.finish(PortChoice{}, end);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    held.release();
    EXPECT_GE(took, 9.5);
    EXPECT_LT(took, 15.0);
    EXPECT_EQ(got.journalError, "The journal could not be written: " + path +
                                    " is locked by another program: waited 10 seconds");
    got.journalError.clear();
    EXPECT_EQ(got, end) << "the differences are still told";
}

}  // namespace
}  // namespace progs
