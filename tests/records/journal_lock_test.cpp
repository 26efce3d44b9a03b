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

namespace progs {
namespace {

TEST(JournalLock, HeldByAnotherProgramIsWaitedForTenSeconds) {
    testsupport::TempDir dir;
    const std::string path = dir.file("journal.csv");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_SETLKW, &fl) != 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char x = 0;
    ASSERT_EQ(::read(ready[0], &x, 1), 1);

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
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_GE(took, 9.5);
    EXPECT_LT(took, 15.0);
    EXPECT_EQ(got.journalError, "The journal could not be written: " + path +
                                    " is locked by another program: waited 10 seconds");
    got.journalError.clear();
    EXPECT_EQ(got, end) << "the differences are still told";
}

}  // namespace
}  // namespace progs
