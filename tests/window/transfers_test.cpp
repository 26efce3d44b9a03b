// The Upload and Backup commands with fake dialogs, boxes and transfers, and the life
// of a transfer on its own thread with a fake main loop.

#include "window/transfers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "jobs/comparison.h"
#include "jobs/jobend.h"
#include "jobs/observer.h"
#include "jobs/ops.h"
#include "jobs/transfer.h"
#include "jobs/upload.h"
#include "program/program.h"
#include "program/xls.h"
#include "program/xlsxname.h"
#include "support/cases.h"
#include "support/fake_port.h"
#include "support/files.h"
#include "window/folders.h"
#include "window/texts.h"

namespace window {
// Boxes in failure messages as their words.
void PrintTo(const Box& b, std::ostream* os) {
    *os << "{" << static_cast<int>(b.kind) << ", \"" << b.title << "\", \"" << b.text << "\"}";
}
}  // namespace window

namespace {

using namespace std::chrono_literals;
using window::Box;
using window::Progress;
using Kind = window::Box::Kind;
using DialogFn = std::function<ui::FileDialogResult(const ui::FileDialogRequest&)>;
using JobResult = progs::JobEnd;
using TransferFn = std::function<JobResult(const std::string&, progs::Observer&)>;

// The main loop: tasks queued from any thread, run on the test's thread.
class Loop {
  public:
    // Called from the transfer's thread through queueMain while the test's thread sleeps in
    // runUntil, so the push and the wake-up have to happen under the queue's lock.
    void post(std::function<void()> f) {
        std::lock_guard lock(m_);
        tasks_.push_back(std::move(f));
        cv_.notify_all();
    }
    // Runs tasks, waiting for more, until `done` holds; fails the test after 10 s.
    void runUntil(const std::function<bool()>& done) {
        // One deadline serves the whole call and is not renewed for each task. It counts when the
        // queue is empty: wait_until looks at the predicate first, so tasks that are already
        // queued still run after the ten seconds.
        const auto end = std::chrono::steady_clock::now() + 10s;
        // The condition is looked at between tasks and without the lock. What a task changes on
        // this thread is seen at once; what another thread sets is noticed after the next task has
        // run.
        while (!done()) {
            std::unique_lock lock(m_);
            if (!cv_.wait_until(lock, end, [this] { return !tasks_.empty(); })) {
                ADD_FAILURE() << "the main loop waited in vain";
                return;
            }
            // The task leaves the queue and the lock is let go before it runs. A task may post
            // another one, or show a box whose onBox runs this loop again; with the lock still
            // held either would deadlock, and with the task still queued a nested run would start
            // it a second time.
            auto f = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            f();
            ++ran;
        }
    }
    // Runs what is queued now.
    void drain() {
        // Does not wait: it returns as soon as it finds the queue empty. Tasks added by a task
        // that runs here are run as well, while those another thread posts a moment later stay for
        // the next call.
        for (;;) {
            std::unique_lock lock(m_);
            if (tasks_.empty()) return;
            auto f = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            f();
            ++ran;
        }
    }
    int ran = 0;

  private:
    // Guards tasks_, the one member that both threads touch.
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
};

// What the dialog gives back.
enum class Dialog { cancel, fail, empty, path };

// The scripted surroundings of a command: what the test wants answered, and a record of what the
// command did. The callbacks made by env() hold a pointer to this object, so a Fake has to be
// declared before the Transfers that uses them and must not move.
struct Fake {
    // By default the dialog gives back dialogPath as it stands, so a test that wants a transfer to
    // start has to set that path.
    Dialog dialog = Dialog::path;
    std::string dialogPath;
    std::vector<std::string> existing;
    bool answerYes = false;
    // A default JobEnd stands for a transfer that is done with nothing further to report; rows
    // that leave it as {} expect the plain done box.
    JobResult transfer;
    TransferFn job;                         // the transfer itself; by default it returns `transfer`
    std::function<void(const Box&)> onBox;  // called as a box shows
    std::function<bool(const Box&)> answer;  // to any box, in place of answerYes
    std::string typed;                       // into the field of a confirm box
    std::string picked;                      // the index a choose box answers yes with

    // From here on the fields are mostly written by the callbacks and read by the test once the
    // command is over; keepCopy is the exception, being set by the test beforehand.
    std::vector<ui::FileDialogRequest> requests;
    // Filled on the transfer's thread, together with options. The tests read it after the transfer
    // has ended; a job may read options while it runs, since it runs on that same thread after
    // they were stored.
    std::vector<std::string> transferPaths;
    progs::UploadOptions options;  // of the last transfer
    // The safety copy: unset for the plain upload.
    std::function<tu::Result<std::string>(const std::vector<progs::DeviceProg>&)> keepCopy;
    // A box is added before onBox is called, so a hook that runs while a box is open already finds
    // that box in the list.
    std::vector<Box> boxes;
    std::vector<Progress> shown;
    // Several callbacks share this one list so that a test can compare the order of their calls,
    // for example that "buttons" comes before "quit".
    std::vector<std::string> window;  // "transferring", "buttons", "quit", "before"
    int open = 0;                     // boxes open now
    Loop loop;

    // The environment of one command; the other command's dialog and transfer fail
    // the test when called.
    window::Env env(bool backup) {
        // The callbacks read most fields when they are called, so answer, onBox and job may still
        // be set after the Transfers was made. keepCopy is different: it is copied into the Env
        // here, and a value assigned later would not reach the command.
        DialogFn dialogFn = [this](const ui::FileDialogRequest& r) -> ui::FileDialogResult {
            requests.push_back(r);
            switch (dialog) {
                case Dialog::cancel:
                    return std::nullopt;
                case Dialog::fail:
                    return tu::fail("dialog failed");
                case Dialog::empty:
                    return std::optional<std::string>("");
                case Dialog::path:
                    break;
            }
            return std::optional<std::string>(dialogPath);
        };
        // Stands in for the real upload or backup. Storing the options before the job starts lets
        // a job call the safeguards through Fake::options.
        window::Job transferFn = [this](const std::string& p, progs::Observer& obs,
                                        const progs::UploadOptions& opt) {
            transferPaths.push_back(p);
            options = opt;
            return job ? job(p, obs) : transfer;
        };
        // Reports the failure and then acts like a cancelled dialog, so that the command ends and
        // the test does not hang on it.
        DialogFn wrongDialog = [](const ui::FileDialogRequest&) -> ui::FileDialogResult {
            ADD_FAILURE() << "the other command's dialog was shown";
            return std::nullopt;
        };
        window::Job wrongTransfer = [](const std::string&, progs::Observer&,
                                       const progs::UploadOptions&) -> JobResult {
            ADD_FAILURE() << "the other command's transfer ran";
            return {};
        };
        return {
            .openDialog = backup ? wrongDialog : dialogFn,
            .saveDialog = backup ? dialogFn : wrongDialog,
            .show =
                [this](const Box& b, std::string& entered) {
                    boxes.push_back(b);
                    // onBox may run the main loop while its box is open, as a real dialog's loop
                    // would. A queued task that showed its own box in there would find the count
                    // at one already, and that is the mistake this catches.
                    if (++open > 1) ADD_FAILURE() << "two boxes at once: " << b.title;
                    // Runs while the box still counts as open and before the answer is worked out,
                    // so a test can let the transfer end, or ask the window to close, with the
                    // question still standing.
                    if (onBox) onBox(b);
                    --open;
                    // Without an answer function a yes goes to plain questions when answerYes is
                    // set; confirm and choose boxes then get a no. A test that wants an upload
                    // confirmed has to set answer.
                    const bool yes = answer ? answer(b) : b.kind == Kind::question && answerYes;
                    // As the dialog does: its field's text comes back on yes only.
                    if (yes && b.kind == Kind::confirm) entered = typed;
                    // The choice comes back as text, in the same string that carries a confirm
                    // box's field: "1" means the second entry of the box's choices.
                    if (yes && b.kind == Kind::choose) entered = picked;
                    return yes;
                },
            .fileExists =
                [this](const std::string& p) {
                    // Looks in the scripted list and not on the disk, so paths such as
                    // /d/progs.xlsx need no real folder.
                    return std::find(existing.begin(), existing.end(), p) != existing.end();
                },
            .getProgs = backup ? transferFn : wrongTransfer,
            .setProgs = backup ? wrongTransfer : transferFn,
            .keepCopy = keepCopy,
            .safetyCopies = nullptr,
            .completeName = progs::completeXlsxName,
            .beforeTransfer = [this] { window.push_back("before"); },
            .queueMain = [this](std::function<void()> f) { loop.post(std::move(f)); },
            .setTransferring =
                [this](bool on) { window.push_back(on ? "transferring" : "buttons"); },
            .showProgress = [this](const Progress& p) { shown.push_back(p); },
            .quit = [this] { window.push_back("quit"); },
        };
    }
    // Until the transfer has ended and its box is closed.
    void finish(const window::Transfers& t) {
        // Where the dialog was cancelled no transfer runs and the first call returns at once. The
        // drain then runs whatever is still queued after the end, so that the test sees the final
        // boxes and window calls.
        loop.runUntil([&] { return !t.transferring(); });
        loop.drain();
    }
};

// One command through its dialog, transfer and box.
void runCommand(Fake& f, bool backup) {
    // Lives within this function, so it is destroyed before the caller looks at the records in f.
    window::Transfers t(f.env(backup));
    if (backup) {
        t.backup();
    } else {
        t.upload();
    }
    f.finish(t);
}

// The start folder is "." because the Env made by Fake has no startFolder; FileDialogs sets one
// and expects another value. The ASSERT on the filter count protects the indexing below it, but it
// leaves this helper alone: the calling test goes on.
void expectWorkbookDialog(const ui::FileDialogRequest& r, const char* title) {
    EXPECT_EQ(r.title, title);
    EXPECT_EQ(r.startDir, ".");
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].name, "Excel files");
    EXPECT_EQ(r.filters[0].extensions, std::vector<std::string>{"xlsx"});
    EXPECT_EQ(r.filters[1].name, "All files");
    EXPECT_EQ(r.filters[1].extensions, std::vector<std::string>{"*"});
}

// An empty transferPaths means that the job must not have run, and an empty boxes that the command
// ends without a word.
struct UploadCase {
    const char* name;
    Dialog dialog;
    JobResult transfer;
    std::vector<std::string> transferPaths;
    std::vector<Box> boxes;
};

TEST(UploadCommand, DialogTransferAndBox) {
    // Deliberately not an .xlsx name: an upload passes on the path as the dialog gave it, while a
    // backup completes its name.
    const std::string path = "/home/op/progs.ods";
    // In the first three rows no file was chosen, so neither a transfer nor a box follows, even
    // where the dialog itself failed. A journalError makes the box an error box whatever the end
    // was, with the end's own words on the lines before it. Counts are derived: 2 stored of 5
    // leaves "the other 3 programs".
    const UploadCase cases[] = {
        {"cancelled", Dialog::cancel, {}, {}, {}},
        {"dialog failed", Dialog::fail, {}, {}, {}},
        {"empty path", Dialog::empty, {}, {}, {}},
        {"done", Dialog::path, {}, {path}, {{Kind::info, "", "Program uploading done"}}},
        {"failed",
         Dialog::path,
         progs::failedEnd({"Read line timeout"}),
         {path},
         {{Kind::error, "Program uploading error", "Read line timeout"}}},
        {"refused after some stores: the program named, what was stored",
         Dialog::path,
         progs::JobEnd{.ended = progs::Ended::failed,
                       .stored = 2,
                       .total = 5,
                       .error = {"ERR FULL"},
                       .failedStore = progs::SentProg{3, 4},
                       .refused = true},
         {path},
         {{Kind::error, "Program uploading error",
           "The device refused program 3 (row 4): ERR FULL\n"
           "2 of 5 programs were stored before this."}}},
        // The journal's failure comes after the end's own words, never instead of them.
        {"the read-back differs and the journal cannot be written",
         Dialog::path,
         progs::JobEnd{.readBack = progs::JobEnd::ReadBack::differs,
                       .readBackFound = "program 7 differs",
                       .journalError = "The journal could not be written: disk full"},
         {path},
         {{Kind::error, "Program uploading error",
           "program 7 differs\nThe journal could not be written: disk full"}}},
        {"stopped and the journal cannot be written",
         Dialog::path,
         progs::JobEnd{.ended = progs::Ended::stopped,
                       .stored = 2,
                       .total = 5,
                       .stoppedIn = progs::JobEnd::StoppedIn::storing,
                       .journalError = "The journal could not be written: disk full"},
         {path},
         {{Kind::error, "Program uploading error",
           "Upload stopped after 2 of 5 programs.\nThe other 3 programs are as they "
           "were.\nThe journal could not be written: disk full"}}},
        {"done and the journal cannot be written",
         Dialog::path,
         progs::JobEnd{.journalError = "The journal could not be written: disk full"},
         {path},
         {{Kind::error, "Program uploading error",
           "Program uploading done\nThe journal could not be written: disk full"}}},
    };
    for (const UploadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Fake for each row, so that boxes and requests of one row do not count in the next.
        Fake f;
        f.dialog = c.dialog;
        f.dialogPath = path;
        f.transfer = c.transfer;
        runCommand(f, false);
        // Exactly one dialog in each row, the failed one included: the command does not try again.
        // It also has to hold before requests[0] is read.
        ASSERT_EQ(f.requests.size(), 1u);
        expectWorkbookDialog(f.requests[0], "Open");
        EXPECT_EQ(f.transferPaths, c.transferPaths);
        EXPECT_EQ(f.boxes, c.boxes);
    }
}

TEST(UploadCommand, OpenDialogOffersTheSafetyCopies) {
    // Two rounds: a history folder that is available, and none, which is what the hook returns
    // when the folder cannot be had.
    for (const std::optional<std::string>& folder :
         {std::optional<std::string>("/home/op/.local/state/talven-unit/history"),
          std::optional<std::string>()}) {
        Fake f;
        // Cancelled on purpose: the request is recorded before the dialog answers, so no transfer
        // is needed to look at it.
        f.dialog = Dialog::cancel;
        window::Env env = f.env(false);
        // Set on the Env after env() has made it, because Fake leaves this hook null. It must be
        // in place before the Env is moved into the Transfers.
        env.safetyCopies = [&folder] { return folder; };
        window::Transfers t(std::move(env));
        t.upload();
        f.finish(t);
        ASSERT_EQ(f.requests.size(), 1u);
        expectWorkbookDialog(f.requests[0], "Open");
        if (folder) {
            ASSERT_TRUE(f.requests[0].place);
            EXPECT_EQ(f.requests[0].place->name, "Safety copies");
            EXPECT_EQ(f.requests[0].place->folder, *folder);
        } else {
            EXPECT_FALSE(f.requests[0].place) << "a folder that cannot be made is left out";
        }
    }
}

// `entered` is what the save dialog returns, and `existing` lists the paths that the fileExists
// callback reports as present.
struct BackupCase {
    const char* name;
    Dialog dialog;
    std::string entered;
    std::vector<std::string> existing;
    bool answerYes;
    JobResult transfer;
    std::vector<std::string> transferPaths;
    std::vector<Box> boxes;
};

TEST(BackupCommand, DialogCompletionTransferAndBox) {
    // Made by the same function the command uses, so these rows check when the question comes; its
    // wording is checked in ReplaceQuestionNamesTheCompletedFile.
    const Box replaceDir = window::replaceQuestion("/d/progs.xlsx");
    // The question comes when completion changed the name and the new name exists: "/d/progs"
    // becomes "/d/progs.xlsx", which the dialog could not have asked about. A name that was
    // already complete is not asked about again. Completion minds capitals, so "progs.XLSX"
    // becomes "progs.XLSX.xlsx". A no ends the command with neither a transfer nor a further box.
    const BackupCase cases[] = {
        {"cancelled", Dialog::cancel, "", {}, false, {}, {}, {}},
        {"dialog failed", Dialog::fail, "", {}, false, {}, {}, {}},
        {"empty path", Dialog::empty, "", {}, false, {}, {}, {}},
        {"name completed",
         Dialog::path,
         "/d/progs",
         {},
         false,
         {},
         {"/d/progs.xlsx"},
         {{Kind::info, "", "Programs seved to /d/progs.xlsx"}}},
        {"name kept",
         Dialog::path,
         "/d/progs.xlsx",
         {"/d/progs.xlsx"},  // the dialog asked about this one itself
         false,
         {},
         {"/d/progs.xlsx"},
         {{Kind::info, "", "Programs seved to /d/progs.xlsx"}}},
        {"other case of the extension",
         Dialog::path,
         "/d/progs.XLSX",
         {},
         false,
         {},
         {"/d/progs.XLSX.xlsx"},
         {{Kind::info, "", "Programs seved to /d/progs.XLSX.xlsx"}}},
        {"failed",
         Dialog::path,
         "/d/progs",
         {},
         false,
         progs::failedEnd({"open /dev/ttyUSB7: No such file or directory"}),
         {"/d/progs.xlsx"},
         {{Kind::error, "Program backup error", "open /dev/ttyUSB7: No such file or directory"}}},
        {"completed name exists, replaced",
         Dialog::path,
         "/d/progs",
         {"/d/progs", "/d/progs.xlsx"},
         true,
         {},
         {"/d/progs.xlsx"},
         {replaceDir, {Kind::info, "", "Programs seved to /d/progs.xlsx"}}},
        {"completed name exists, kept",
         Dialog::path,
         "/d/progs",
         {"/d/progs.xlsx"},
         false,
         {},
         {},
         {replaceDir}},
    };
    for (const BackupCase& c : cases) {
        SCOPED_TRACE(c.name);
        Fake f;
        f.dialog = c.dialog;
        f.dialogPath = c.entered;
        // In the replaced row both "/d/progs" and "/d/progs.xlsx" exist, yet one question is
        // expected, and it is about the completed name.
        f.existing = c.existing;
        f.answerYes = c.answerYes;
        f.transfer = c.transfer;
        runCommand(f, true);
        ASSERT_EQ(f.requests.size(), 1u);
        expectWorkbookDialog(f.requests[0], "Save As");
        EXPECT_FALSE(f.requests[0].place);
        EXPECT_EQ(f.transferPaths, c.transferPaths);
        EXPECT_EQ(f.boxes, c.boxes);
    }
}

// The save dialog suggests the device and the day once a transfer has chosen the port,
// the day alone before; nothing where the window gives no name.
TEST(BackupCommand, SaveDialogSuggestsDeviceAndDay) {
    // Device and day are joined by one space; with no device known the name starts with the day
    // and no space is left in front.
    EXPECT_EQ(window::text::backupName("A50285BI", "2027-01-02"), "A50285BI 2027-01-02.xlsx");
    EXPECT_EQ(window::text::backupName("", "2027-01-02"), "2027-01-02.xlsx");
    for (const char* suggested : {"ttyUSB0 2027-01-02.xlsx", ""}) {
        Fake f;
        f.dialog = Dialog::cancel;
        window::Env env = f.env(true);
        // In the empty round the hook stays unset, which is how a window without a suggestion
        // looks; the request's name is then expected to be empty.
        if (*suggested != '\0') env.backupName = [suggested] { return std::string(suggested); };
        window::Transfers t(std::move(env));
        t.backup();
        // No finish() is needed: the dialog is shown inside backup() itself, and the cancel means
        // that no transfer was started.
        ASSERT_EQ(f.requests.size(), 1u);
        expectWorkbookDialog(f.requests[0], "Save As");
        EXPECT_EQ(f.requests[0].name, suggested);
    }
}

TEST(BackupCommand, ReplaceQuestionNamesTheCompletedFile) {
    // Backslashes and a dot in the folder's name: the title has to pick out "progs.xlsx" between
    // curly quotes, while the text gives the whole path.
    const Box q = window::replaceQuestion("C:\\data.old\\progs.xlsx");
    EXPECT_EQ(q.kind, Kind::question);
    EXPECT_NE(q.title.find("\u201cprogs.xlsx\u201d"), std::string::npos) << q.title;
    EXPECT_NE(q.text.find("C:\\data.old\\progs.xlsx"), std::string::npos) << q.text;
}

// A transfer that runs until it is stopped, or until the test lets it end.
struct HeldJob {
    // Shared by the test's thread and the transfer's, hence atomic. The results and work below are
    // plain members and are set before the command starts the job.
    std::atomic<bool> started{false}, release{false}, ended{false};
    // The two possible results: onStop when the loop in fn() sees a stop request, onRelease when
    // the test lets the job end by itself.
    progs::JobEnd onStop{.ended = progs::Ended::stopped};
    JobResult onRelease = progs::JobEnd{};
    std::function<void(progs::Observer&)> work;  // before waiting

    // The returned function holds a pointer to this object, so the HeldJob is declared before the
    // Transfers in the tests and thus outlives the thread that runs it.
    TransferFn fn() {
        return [this](const std::string&, progs::Observer& obs) -> JobResult {
            // Done before started is set: once waitStarted() returns, whatever work reported to
            // the observer has been reported, though the main loop may not have run the tasks for
            // it yet.
            if (work) work(obs);
            started = true;
            JobResult r = onRelease;
            for (;;) {
                // The stop is looked at before release, so where both are set the job ends as
                // stopped. The repeated call also gives the observer its chance to show progress
                // that was held back.
                if (obs.stopRequested()) {
                    r = onStop;
                    break;
                }
                if (release) break;
                std::this_thread::sleep_for(1ms);
            }
            // Set before the function returns, so a test that sees it true knows that the job has
            // made up its mind, but not yet that the Transfers has learnt of the end; for that the
            // loop has to run.
            ended = true;
            return r;
        };
    }
    void waitStarted() {
        // Gives up after 10000 sleeps of 1 ms, about ten seconds or somewhat more, so a job that
        // does not start fails the test and does not hang it.
        for (int i = 0; i < 10000 && !started; ++i) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(started);
    }
};

// Twenty a second means at least 50 ms between two progresses. The test sends a burst far faster
// than that and checks both sides of the limit: few progresses get through, and the last one is
// not lost.
TEST(Transfer, ProgressReachesTheWindowAtMostTwentyTimesASecond) {
    Fake f;
    f.dialogPath = "/d/progs.xlsx";
    HeldJob held;
    held.work = [](progs::Observer& obs) {
        obs.searching("/dev/ttyUSB0");
        // 501 calls without a pause, nearly all of them inside one 50 ms interval.
        for (int i = 0; i <= 500; ++i) obs.received(i);
        // The device's next line keeps it waiting; what was held back shows meanwhile.
        for (int i = 0; i < 80; ++i) {
            // Asking for a stop is what gives a held-back progress its chance to be shown. 80
            // turns of at least 1 ms each last longer than the 50 ms limit, so "Programs received:
            // 500" comes due in this loop.
            obs.stopRequested();
            std::this_thread::sleep_for(1ms);
        }
    };
    // Set before the start: the job then ends as soon as its work is done, without waiting for the
    // test.
    held.release = true;
    f.job = held.fn();
    // Taken before the Transfers exists, so the measured time covers the whole span in which a
    // progress could be shown and the bound below is not too tight.
    const auto t0 = std::chrono::steady_clock::now();
    window::Transfers t(f.env(true));
    t.backup();
    // Checked before the loop has run a single task: both calls are made inside backup() itself,
    // on the caller's thread.
    EXPECT_EQ(f.window, (std::vector<std::string>{"before", "transferring"}));
    f.finish(t);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The first and the last progress are checked separately, so there have to be two of them.
    ASSERT_GE(f.shown.size(), 2u);
    EXPECT_EQ(f.shown.front(), (Progress{"Connecting to the device\u2026", -1}));
    EXPECT_EQ(f.shown.back(), (Progress{"Programs received: 500", -1}))
        << "the last progress shows, though it came within the limit";
    // One progress for each 50 ms, and two to spare for the ends. A run of 0.1 s allows 2 + 0.1 /
    // 0.05 = 4, far below the 501 that an unlimited observer would pass on.
    EXPECT_LE(static_cast<double>(f.shown.size()), 2 + took / 0.05);
    EXPECT_EQ(f.window, (std::vector<std::string>{"before", "transferring", "buttons"}));
    EXPECT_EQ(f.boxes, (std::vector<Box>{{Kind::info, "", "Programs seved to /d/progs.xlsx"}}));
}

// The device line: named on the transfer's thread once the port choice has chosen the
// port, shown while the transfer runs, and kept for the boxes of the transfers after.
TEST(DeviceLine, ShownWhenThePortIsChosenAndKeptForTheNextTransfers) {
    Fake f;
    f.dialogPath = "/d/progs.xlsx";
    // A plain int although the jobs run on other threads: the next transfer is started after
    // finish() has seen the one before it end, so no two of them touch it at the same time.
    int jobs = 0;
    f.job = [&](const std::string&, progs::Observer& obs) -> JobResult {
        // The first transfer fails before the port is chosen; the second chooses it.
        if (++jobs == 1) return progs::failedEnd({"Interface not found"});
        // The second transfer is the one that names the device. The third does not call chosen, so
        // the device line in its box can come from nothing but what the Transfers kept.
        if (jobs == 2) obs.chosen("/dev/ttyUSB0", "A50285BI");
        if (jobs == 3) return progs::failedEnd({"Read line timeout"});
        return {};
    };
    window::Env env = f.env(true);
    env.showDevice = [&f](const window::Device& d) {
        // Written into the window list so that its place is checked too: between "transferring"
        // and "buttons" of the second transfer, and not again in the third.
        f.window.push_back(window::text::deviceLine(d.name, d.port));
    };
    // One Transfers for all three runs, as in a real window; the remembered device lives in it,
    // and an object made anew for each run would forget it.
    window::Transfers t(std::move(env));
    for (int i = 0; i < 3; ++i) {
        t.backup();
        f.finish(t);
    }
    EXPECT_EQ(f.window, (std::vector<std::string>{"before", "transferring", "buttons", "before",
                                                  "transferring", "Device A50285BI on /dev/ttyUSB0",
                                                  "buttons", "before", "transferring", "buttons"}));
    // The first box has no device line because nothing had been chosen by then. The third fails
    // without choosing a port and still names the device of the second.
    EXPECT_EQ(
        f.boxes,
        (std::vector<Box>{
            {Kind::error, "Program backup error", "Interface not found"},
            {Kind::info, "", "Programs seved to /d/progs.xlsx\nDevice A50285BI on /dev/ttyUSB0."},
            {Kind::error, "Program backup error",
             "Read line timeout\nDevice A50285BI on /dev/ttyUSB0."},
        }));
}

// Every box of a transfer names its device on its last line, after the kept words;
// the transfers that end without a box stay without one.
TEST(DeviceLine, EveryBoxOfATransferNamesIt) {
    // Starts with its own line break, so it can be put after the expected words of a box whatever
    // their number of lines.
    const std::string dev = "\nDevice A50285BI on /dev/ttyUSB0.";
    // The rows differ in what the box says before the device. The safety copy is mentioned when
    // something was stored: with 2 of 5 stored the box says where the copy is and how to take it
    // back, while the failure with 0 stored leaves it out although a copy exists. With 4 of 5
    // stored the remaining one is worded in the singular. A cancelled upload has no box to put a
    // device in.
    struct Case {
        const char* name;
        bool backup;
        JobResult end;
        std::vector<Box> boxes;
    } cases[] = {
        {"backup done", true, {}, {{Kind::info, "", "Programs seved to /d/progs.xlsx" + dev}}},
        {"backup failed, the file as it was",
         true,
         progs::JobEnd{.ended = progs::Ended::failed,
                       .error = "read /dev/ttyUSB0: device disconnected",
                       .nextStep = "The file at /d/progs.xlsx is as it was."},
         {{Kind::error, "Program backup error",
           "read /dev/ttyUSB0: device disconnected\nThe file at /d/progs.xlsx is as it was." +
               dev}}},
        {"backup stopped",
         true,
         progs::JobEnd{.ended = progs::Ended::stopped},
         {{Kind::info, "", "Backup stopped: no workbook was saved." + dev}}},
        {"upload done and read back",
         false,
         progs::JobEnd{
             .stored = 2, .total = 2, .unchanged = 1, .readBack = progs::JobEnd::ReadBack::equal},
         {{Kind::info, "",
           "Program uploading done\n2 programs stored, 1 unchanged, 0 rows skipped." + dev}}},
        {"upload refused, with its safety copy",
         false,
         progs::JobEnd{.ended = progs::Ended::failed,
                       .stored = 2,
                       .total = 5,
                       .safetyCopy = "/h/A50285BI/copy.xlsx",
                       .error = "ERR FULL",
                       .failedStore = progs::SentProg{3, 4},
                       .refused = true},
         {{Kind::error, "Program uploading error",
           "The device refused program 3 (row 4): ERR FULL\n"
           "2 of 5 programs were stored before this.\n"
           "The device's programs before the upload are kept in /h/A50285BI/copy.xlsx.\n"
           "History… → Restore… takes it back." +
               dev}}},
        {"upload stopped while storing",
         false,
         progs::JobEnd{.ended = progs::Ended::stopped,
                       .stored = 2,
                       .total = 5,
                       .stoppedIn = progs::JobEnd::StoppedIn::storing},
         {{Kind::info, "",
           "Upload stopped after 2 of 5 programs.\nThe other 3 programs are as they were." + dev}}},
        {"upload stopped while storing, with its safety copy",
         false,
         progs::JobEnd{.ended = progs::Ended::stopped,
                       .stored = 4,
                       .total = 5,
                       .safetyCopy = "/h/A50285BI/copy.xlsx",
                       .stoppedIn = progs::JobEnd::StoppedIn::storing},
         {{Kind::info, "",
           "Upload stopped after 4 of 5 programs.\nThe other program is as it was.\n"
           "The device's programs before the upload are kept in /h/A50285BI/copy.xlsx.\n"
           "History… → Restore… takes it back." +
               dev}}},
        {"upload failed before its first store: nothing to take back",
         false,
         progs::JobEnd{.ended = progs::Ended::failed,
                       .total = 5,
                       .safetyCopy = "/h/A50285BI/copy.xlsx",
                       .error = "Read line timeout"},
         {{Kind::error, "Program uploading error", "Read line timeout" + dev}}},
        {"upload cancelled", false, progs::JobEnd{.ended = progs::Ended::cancelled}, {}},
        {"the journal not written",
         false,
         progs::JobEnd{.journalError = "The journal could not be written: disk full"},
         {{Kind::error, "Program uploading error",
           "Program uploading done\nThe journal could not be written: disk full" + dev}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake f;
        f.dialogPath = "/d/progs.xlsx";
        f.job = [&c](const std::string&, progs::Observer& obs) {
            // Called in each row before the job ends, so a box without the device line cannot be
            // blamed on a port that was not chosen.
            obs.chosen("/dev/ttyUSB0", "A50285BI");
            return c.end;
        };
        window::Env env = f.env(c.backup);
        window::Transfers t(std::move(env));
        if (c.backup) {
            t.backup();
        } else {
            t.upload();
        }
        f.finish(t);
        EXPECT_EQ(f.boxes, c.boxes);
    }
}

// Several devices found: the window asks which one, by name and port, on the GUI thread
// while the transfer waits; the answer is the chosen port, Cancel none. The hook of a
// transfer that is over asks nothing.
TEST(DeviceChooser, AsksWhichOfSeveralDevices) {
    // The fields are port name, USB flag, vendor id, product id and serial number; the serial
    // number is what the choices show as the device's name.
    const std::vector<serial::PortEntry> found = {
        {"/dev/ttyUSB0", true, "0403", "6001", "FT4XK2ZQ"},
        {"/dev/ttyUSB1", true, "1a86", "7523", "TU0002"},
    };
    // The whole expected box. The choices stand in the order of found, which matters because the
    // answer is an index into that order.
    const Box asked{
        .kind = Kind::choose,
        .title = "Choose the device",
        .text =
            "2 devices answered. Choose the one that this backup or upload and "
            "the ones after it use:",
        .choices = {"Device FT4XK2ZQ on /dev/ttyUSB0", "Device TU0002 on /dev/ttyUSB1"}};
    // The answer "1" picks the second entry, /dev/ttyUSB1. With two devices "2" is one past the
    // end and has to count as no choice, like Cancel, and must not be used as an index.
    struct Case {
        const char* name;
        bool yes;
        std::string picked;
        std::optional<std::string> port;
    } cases[] = {
        {"the second", true, "1", "/dev/ttyUSB1"},
        {"the first", true, "0", "/dev/ttyUSB0"},
        {"Cancel", false, "", std::nullopt},
        {"an answer out of range", true, "2", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fake f;
        f.dialogPath = "/d/progs.xlsx";
        // The same answer goes to the done box at the end, where it makes no difference.
        f.answer = [&c](const Box&) { return c.yes; };
        f.picked = c.picked;
        // Receives the function that the Transfers hands out through setChooser. In the program
        // the port search would hold it; here the job calls it directly.
        progs::ChooseDevice hook;
        // A starting value that no row expects: had the hook not been called, the result would
        // differ from the empty one that Cancel gives.
        std::optional<std::string> got = "(not asked)";
        f.job = [&](const std::string&, progs::Observer&) {
            // Called on the transfer's thread. It blocks there until the box has been answered on
            // the test's thread, which happens in the loop that finish() runs.
            got = hook(found);
            return JobResult{};
        };
        window::Env env = f.env(true);
        env.setChooser = [&hook](progs::ChooseDevice h) { hook = std::move(h); };
        window::Transfers t(std::move(env));
        t.backup();
        f.finish(t);
        EXPECT_EQ(got, c.port);
        // The chooser and then the done box: the job reports success whatever was chosen, so even
        // the rows with no port end with an info box.
        ASSERT_EQ(f.boxes.size(), 2u);
        EXPECT_EQ(f.boxes[0], asked);
        EXPECT_EQ(f.boxes[1].kind, Kind::info);

        f.boxes.clear();
        // Now called on the test's own thread with no transfer running. It has to return by
        // itself: if it queued a box and waited for the answer, nobody would run the loop and the
        // test would hang.
        EXPECT_EQ(hook(found), std::nullopt);
        EXPECT_TRUE(f.boxes.empty());
    }
}

// A version restored or compared from the history: where the search finds several
// devices, the version's device is chosen as the chooser opens, when it is among them.
TEST(DeviceChooser, ChoosesTheVersionsDeviceFirst) {
    const std::vector<serial::PortEntry> found = {
        {"/dev/ttyUSB0", true, "0403", "6001", "FT4XK2ZQ"},
        {"/dev/ttyUSB1", true, "1a86", "7523", "TU0002"},
    };
    // `chosen` is the index into found of the entry whose serial number is the version's device:
    // "TU0002" is the second, so 1. A device that was not found, and an unknown one given as an
    // empty string, leave nothing chosen: -1.
    const struct {
        const char* device;
        int chosen;
    } cases[] = {{"TU0002", 1}, {"FT4XK2ZQ", 0}, {"B7", -1}, {"", -1}};
    for (const auto& c : cases) {
        // Restore and compare take different ways to the device, the upload's job and the compare
        // hook, and both have to hand the version's device on to the chooser.
        for (const bool compare : {false, true}) {
            SCOPED_TRACE(std::string(c.device) + (compare ? ", compared" : ", restored"));
            Fake f;
            // Cancel to each box: the test looks at how the chooser opens, not at what is picked.
            f.answer = [](const Box&) { return false; };
            progs::ChooseDevice hook;
            f.job = [&](const std::string&, progs::Observer&) {
                // Reached in the restore rounds, because a restore runs setProgs and with it this
                // job; the compare rounds call the hook from env.compare below.
                hook(found);
                return JobResult{};
            };
            window::Env env = f.env(false);
            env.setChooser = [&hook](progs::ChooseDevice h) { hook = std::move(h); };
            env.compare = [&](const std::string&, progs::Observer&,
                              const std::function<void(const progs::UploadPlan&)>&) {
                hook(found);
                // Ends as cancelled, an end that brings no further box.
                return progs::JobEnd{.ended = progs::Ended::cancelled};
            };
            {
                window::Transfers t(std::move(env));
                const std::string version = "/h/devA/2027-01-02_122450_devA.xlsx";
                if (compare) {
                    t.compare(version, "", c.device);
                } else {
                    t.restore(version, "Restore of the version of 2027-01-02 12:24", c.device);
                }
                f.finish(t);
            }
            ASSERT_FALSE(f.boxes.empty());
            // The restore rounds go on to other boxes, since their job reports done; the chooser
            // has to be the first in either case.
            EXPECT_EQ(f.boxes[0].kind, Kind::choose);
            EXPECT_EQ(f.boxes[0].chosen, c.chosen);
        }
    }
}

struct StopCase {
    const char* name;
    bool backup;
    progs::JobEnd stopped;  // what the job gives back when stopped
    std::vector<Box> boxes;
};

class TransferStop : public testing::TestWithParam<StopCase> {};

// Runs a command up to the point where its job waits, stops it, and checks the words for that kind
// of stop. Meanwhile the progress line has to stay at "Stopping…".
TEST_P(TransferStop, EndsItWithTheBoxOfItsKind) {
    const StopCase& c = GetParam();
    Fake f;
    f.dialogPath = "/d/progs.xlsx";
    HeldJob held;
    held.onStop = c.stopped;
    f.job = held.fn();
    window::Transfers t(f.env(c.backup));
    c.backup ? t.backup() : t.upload();
    // Without this the stop could come before the job had begun, and the row would test another
    // moment than the one it names.
    held.waitStarted();
    t.stop();
    // Checked before the loop runs again, so stop() itself has to show this, on the caller's
    // thread. The same value is expected after the end: a progress still queued from the job must
    // not replace it.
    EXPECT_EQ(f.shown.back(), (Progress{"Stopping\u2026", -1, true})) << "and Stop disabled";
    f.finish(t);
    EXPECT_EQ(f.boxes, c.boxes);
    EXPECT_EQ(f.shown.back(), (Progress{"Stopping\u2026", -1, true})) << "no progress after Stop";
    EXPECT_EQ(f.window.back(), "buttons");
}

// What the box says follows from the counts and from where the stop came. 12 of 999 stored leaves
// 987. With a total but nothing stored the box says "0 of 5"; without a total, as in a stop during
// the search, it gives no count. A stop in the read-back still counts as done, because the stores
// were finished before it.
std::vector<StopCase> stopCases() {
    return {
        {"backup: nothing written, and it says so",
         true,
         {.ended = progs::Ended::stopped},
         {{Kind::info, "", "Backup stopped: no workbook was saved."}}},
        {"upload stopped in its search: nothing stored, and it says so",
         false,
         {.ended = progs::Ended::stopped},
         {{Kind::info, "", "Upload stopped: nothing was stored."}}},
        {"upload between stores",
         false,
         {.ended = progs::Ended::stopped,
          .stored = 12,
          .total = 999,
          .stoppedIn = progs::JobEnd::StoppedIn::storing},
         {{Kind::info, "",
           "Upload stopped after 12 of 999 programs.\nThe other 987 programs are as they were."}}},
        {"upload with nothing to send, stopped while checking",
         false,
         {.ended = progs::Ended::stopped,
          .unchanged = 5,
          .stoppedIn = progs::JobEnd::StoppedIn::readBack},
         {{Kind::info, "",
           "Program uploading done\nThe programs were not read back: the check was stopped."}}},
        {"upload before its first store",
         false,
         {.ended = progs::Ended::stopped, .total = 5},
         {{Kind::info, "", "Upload stopped after 0 of 5 programs.\nNothing was stored."}}},
    };
}
// The prefix is empty, so a case is named by its row alone. CaseName turns each run of other
// characters into one '_', and gtest wants the results to be unique: two rows whose names differ
// in punctuation alone would clash.
INSTANTIATE_TEST_SUITE_P(, TransferStop, testing::ValuesIn(stopCases()), testsupport::CaseName{});

// `yes` answers the question that close() asks, and `quits` tells whether the window's quit
// callback is expected afterwards.
struct CloseCase {
    const char* name;
    bool yes;
    bool endsWhileAsked;  // the transfer ends before the question is answered
    std::vector<Box> boxes;
    bool quits;
};

class TransferClose : public testing::TestWithParam<CloseCase> {};

// Closes the window while an upload is storing. The hook on the question covers the hard part, in
// which the transfer ends while that question is still open: its box has to wait, and a yes still
// has to end the program.
TEST_P(TransferClose, TheWindowWhileItRuns) {
    const CloseCase& c = GetParam();
    Fake f;
    f.dialogPath = "/d/progs.xlsx";
    f.answerYes = c.yes;
    HeldJob held;
    // 3 of 9 stored, so the stopped box speaks of the other 6. The numbers match what work reports
    // below.
    held.onStop = {.ended = progs::Ended::stopped, .stored = 3, .total = 9};
    // Tells the window that the upload is storing, which decides the words of the question that
    // close() asks.
    held.work = [](progs::Observer& obs) { obs.storing(3, 9); };
    f.job = held.fn();
    window::Transfers t(f.env(false));
    // Set after the Transfers was made, because it calls t; the show callback looks at onBox each
    // time a box opens.
    f.onBox = [&](const Box& b) {
        // The box at the end comes through here as well. Without this check the expectations below
        // would be tried on it when nothing is transferring any more.
        if (b.kind != Kind::question) return;
        EXPECT_TRUE(t.transferring());
        EXPECT_FALSE(t.close()) << "no second question";
        if (c.endsWhileAsked) {
            // The job is let go while the question is open. Waiting for ended first makes sure
            // that it ended by itself and that the yes, given later, comes too late to stop it.
            held.release = true;
            while (!held.ended) std::this_thread::sleep_for(1ms);
            // Runs the loop inside the open box, as a modal dialog does, until the Transfers has
            // noticed the end. The box that reports this end must be held back meanwhile.
            f.loop.runUntil([&] { return !t.transferring(); });
            EXPECT_EQ(f.boxes.size(), 1u) << "no box over the question";
        }
    };
    t.upload();
    held.waitStarted();
    f.loop.drain();  // the window knows the phase
    // False in each row, even after a yes: the window must stay until the transfer has ended, and
    // the quit callback closes it then.
    EXPECT_FALSE(t.close());
    // After a no nothing else would end the job, which waits for a stop or a release. After a yes
    // the stop ends it, and a release here could hide a stop that was not passed on.
    if (!c.yes) held.release = true;
    f.finish(t);
    EXPECT_EQ(f.boxes, c.boxes);
    // Exactly once after a yes: a quit called both when the question is answered and when the
    // transfer ends would be counted twice.
    EXPECT_EQ(std::count(f.window.begin(), f.window.end(), "quit"), c.quits ? 1 : 0);
    if (c.quits) {
        EXPECT_EQ(f.window.back(), "quit") << "after the box";
    }
    EXPECT_TRUE(t.close()) << "nothing runs any more";
}

// In the last row the transfer ended before the yes came, so its box says done and not stopped,
// yet the answer still counts and the window quits.
std::vector<CloseCase> closeCases() {
    const Box question = window::quitQuestion(window::JobKind::upload, window::Phase::storing);
    const Box done{Kind::info, "", "Program uploading done"};
    const Box stopped{
        Kind::info, "",
        "Upload stopped after 3 of 9 programs.\nThe other 6 programs are as they were."};
    return {
        {"no: the upload goes on to its end", false, false, {question, done}, false},
        {"yes: it stops, says so, and the run ends", true, false, {question, stopped}, true},
        {"ended while asked, no", false, true, {question, done}, false},
        {"ended while asked, yes", true, true, {question, done}, true},
    };
}
INSTANTIATE_TEST_SUITE_P(, TransferClose, testing::ValuesIn(closeCases()), testsupport::CaseName{});

// The stop has been asked for but the job has not returned yet. Closing in this state needs no
// question, as the answer is already given: the window remembers to quit and does so after the
// stopped box.
TEST(Transfer, ClosingWhileItStopsAsksNothingAndQuitsWhenItHasStopped) {
    // A stopped backup takes a moment to end (the device finishes its listing).
    Fake f;
    f.dialogPath = "/d/progs.xlsx";
    HeldJob held;
    held.onStop = {.ended = progs::Ended::stopped};
    // Holds the job between taking the stop and returning, so the state in between lasts as long
    // as the test needs it and depends on no timing.
    std::atomic<bool> lineClean{false};
    // Wraps the held job: inner returns when it sees the stop, and the wrapper then keeps the
    // thread busy until lineClean is set.
    f.job = [&, inner = held.fn()](const std::string& p, progs::Observer& obs) {
        JobResult r = inner(p, obs);
        while (!lineClean) std::this_thread::sleep_for(1ms);
        return r;
    };
    window::Transfers t(f.env(true));
    t.backup();
    held.waitStarted();
    t.stop();
    // False because the transfer still runs; the count of boxes at the end shows that nothing was
    // asked.
    EXPECT_FALSE(t.close());
    EXPECT_TRUE(t.transferring()) << "it is still stopping";
    EXPECT_EQ(std::count(f.window.begin(), f.window.end(), "quit"), 0);
    t.backup();  // nothing starts while the line is cleaned
    lineClean = true;
    // Had lineClean not been set before this, the job would not return and the loop would run into
    // its ten-second limit.
    f.finish(t);
    const std::vector<Box> stopped = {{Kind::info, "", "Backup stopped: no workbook was saved."}};
    EXPECT_EQ(f.boxes, stopped) << "no question, and the stopped backup's box";
    EXPECT_EQ(f.window.back(), "quit");
    EXPECT_EQ(f.requests.size(), 1u) << "no second dialog while it stopped";
}

TEST(Transfer, EndOfSessionStopsWithoutQuestionOrBox) {
    for (bool backup : {true, false}) {
        SCOPED_TRACE(backup ? "backup" : "upload");
        Fake f;
        f.dialogPath = "/d/progs.xlsx";
        HeldJob held;
        held.onStop = {.ended = progs::Ended::stopped, .stored = 1, .total = 2};
        f.job = held.fn();
        window::Transfers t(f.env(backup));
        backup ? t.backup() : t.upload();
        held.waitStarted();
        // Called on the thread that runs the loop, so no queued task can run while it waits. It
        // has to end the transfer without help from the loop, or it would wait for itself.
        t.endSession();
        EXPECT_TRUE(held.ended) << "it returns once the transfer has stopped";
        EXPECT_FALSE(t.transferring());
        // Runs what the transfer had queued before it ended; none of that may still show a box or
        // quit.
        f.loop.drain();
        EXPECT_TRUE(f.boxes.empty());
        EXPECT_EQ(std::count(f.window.begin(), f.window.end(), "quit"), 0)
            << "the platform ends the loop itself";
    }
}

TEST(Transfer, StatusLineNamesEachStepOfAnUploadWithSafeguards) {
    Fake f;
    f.dialogPath = "/d/progs.xlsx";
    HeldJob held;
    held.work = [](progs::Observer& obs) {
        // Whatever was held back by the rate limit shows while the job waits.
        auto settle = [&] {
            // At least 80 ms of asking, longer than the 50 ms between two progresses, so the
            // latest status of a step is shown before the next step replaces it.
            for (int i = 0; i < 80; ++i) {
                obs.stopRequested();
                std::this_thread::sleep_for(1ms);
            }
        };
        using Step = progs::Observer::Step;
        obs.step(Step::reading);
        // Of these eight counts the rate limit may drop any but the last, which is why the test
        // looks for "… 7" alone.
        for (int i = 0; i <= 7; ++i) obs.received(i);
        settle();
        obs.step(Step::saving);
        settle();
        obs.storing(1, 2);
        settle();
        obs.step(Step::checking);
        for (int i = 0; i <= 4; ++i) obs.received(i);
        settle();
    };
    held.release = true;
    f.job = held.fn();
    window::Transfers t(f.env(false));
    t.upload();
    f.finish(t);
    std::vector<std::string> statuses;
    for (const Progress& p : f.shown) statuses.push_back(p.status);
    // Looks for each status somewhere in the list and does not compare the list as a whole: how
    // many of the counts in between get through depends on the machine's speed.
    for (const char* want : {"Reading the device's programs\u2026 7", "Saving a safety copy\u2026",
                             "Storing program 1 of 2", "Checking the device\u2026 4"}) {
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), want), statuses.end()) << want;
    }
}

// An upload with its safeguards: the transfer's questions reach the user on the GUI
// thread, the transfer waits for the answer, and the outcome follows what it did.
struct GuardCase {
    // A row scripts both sides: what the user answers and what the job reports. `yes` also answers
    // the question about going on without a safety copy, which comes first when copyFails is set.
    const char* name;
    bool copyFails;
    bool yes;                          // the answer to the upload's question
    progs::JobEnd::ReadBack readBack;  // of the read-back the job reports
    std::vector<Box> boxes;            // every box shown, in order
    bool checkStopped = false;         // the read-back was stopped
};

class UploadSafeguards : public testing::TestWithParam<GuardCase> {};

TEST_P(UploadSafeguards, QuestionsAndOutcome) {
    const GuardCase& c = GetParam();
    Fake f;
    f.dialogPath = "/d/progs.xlsx";
    // Set before runCommand, because env() copies it. It runs on the transfer's thread, from
    // within the job.
    f.keepCopy = [&](const std::vector<progs::DeviceProg>&) -> tu::Result<std::string> {
        if (c.copyFails) return tu::fail("disk full");
        return std::string("/h/copy.xlsx");
    };
    // One answer for the boxes that ask something; info and error boxes have nothing to agree to
    // and get a no.
    f.answer = [&](const Box& b) { return b.kind != Kind::info && b.kind != Kind::error && c.yes; };
    // The job as the upload runs it: the copy, the question, the stores, the read-back.
    f.job = [&](const std::string&, progs::Observer&) -> JobResult {
        // Refers to the options that the Fake stored just before it called this job, on the same
        // thread.
        const progs::UploadOptions& opt = f.options;
        EXPECT_TRUE(opt.readBack);
        EXPECT_TRUE(opt.safeguards);
        // EXPECT does not end the job, so without this line a missing safeguard would be
        // dereferenced next and bring the whole test program down instead of failing one case.
        if (!opt.safeguards) return progs::failedEnd({"no safeguards"});
        const progs::Safeguards& g = *opt.safeguards;
        progs::JobEnd end{.total = 2};
        auto copy = g.keepCopy({});
        // The second question is asked where the copy failed and not otherwise. A no ends the
        // upload as declined, an end without a box, because the user has just given that answer.
        if (!copy && !g.withoutCopy(copy.error())) {
            end.ended = progs::Ended::declined;
            return end;
        }
        if (copy) end.safetyCopy = *copy;
        progs::UploadPlan plan;
        // Two programs compared and both equal: this is what makes the question say that the
        // device already holds exactly these 2 programs.
        plan.compare.compared = 2;
        plan.compare.equal = 2;
        std::string reason;
        // Blocks the transfer's thread until the box has been answered on the test's thread. A no
        // ends as cancelled, again without a box.
        if (!g.confirm(plan, reason)) {
            end.ended = progs::Ended::cancelled;
            return end;
        }
        end.stored = 2;
        end.readBack = c.readBack;
        // A stop in the read-back comes after the stores, so stored keeps its 2 and the box still
        // begins with "Program uploading done".
        if (c.checkStopped) {
            end.ended = progs::Ended::stopped;
            end.stoppedIn = progs::JobEnd::StoppedIn::readBack;
        }
        // The words of the check's finding; the error box shows them as they are and adds the way
        // to take the upload back.
        if (c.readBack == progs::JobEnd::ReadBack::differs) end.readBackFound = "program 7 differs";
        return end;
    };
    runCommand(f, false);
    EXPECT_EQ(f.boxes, c.boxes);
}

// "disk full" is the error that the fake keepCopy returns, so this also shows that the reason
// reaches the user.
const Box kCopyFailed{Kind::question, "",
                      "The safety copy could not be saved: disk full. Upload without it?"};
// The line with the counts is expected where the read-back was equal. An end that reports no
// read-back gives the first line alone, as in TransferClose.
const Box kDone{Kind::info, "",
                "Program uploading done\n2 programs stored, 0 unchanged, 0 rows skipped."};
using ReadBack = progs::JobEnd::ReadBack;

// Made as the tests are registered: the question's columns are not there for a
// static initializer.
std::vector<GuardCase> guardCases() {
    // The rows of the box are left empty: the plan made in the job holds counts and no programs to
    // list.
    const Box kPlan{Kind::confirm, "Upload programs",
                    "The device already holds exactly these 2 programs.", progs::questionColumns()};
    return {
        {"agreed and read back equal", false, true, ReadBack::equal, {kPlan, kDone}},
        {"cancelled: no box after", false, false, ReadBack::none, {kPlan}},
        {"read back differs",
         false,
         true,
         ReadBack::differs,
         {kPlan,
          {Kind::error, "Program uploading error",
           "program 7 differs\nHistory… → Restore… takes it back."}}},
        {"read-back stopped",
         false,
         true,
         ReadBack::none,
         {kPlan,
          {Kind::info, "",
           "Program uploading done\nThe programs were not read back: the check was stopped."}},
         true},
        {"copy failed, upload without it",
         true,
         true,
         ReadBack::equal,
         {kCopyFailed, kPlan, kDone}},
        {"copy failed, not without it: no box after", true, false, ReadBack::none, {kCopyFailed}},
    };
}
INSTANTIATE_TEST_SUITE_P(, UploadSafeguards, testing::ValuesIn(guardCases()),
                         testsupport::CaseName{});

// `given` is the reason the upload already has when it asks, as a restore has one; `reason` is
// what the job holds once the question has been answered.
struct ReasonCase {
    const char* name;
    std::string given;   // the upload's reason before the question
    std::string typed;   // into the question's field
    bool yes;            // Upload, or Cancel
    std::string reason;  // the upload's reason after it
};

class UploadReason : public testing::TestWithParam<ReasonCase> {};

// What is typed in the upload's question reaches the upload's end as one line.
TEST_P(UploadReason, TypedInTheQuestion) {
    const ReasonCase& c = GetParam();
    Fake f;
    f.dialogPath = "/d/progs.xlsx";
    f.keepCopy = [](const std::vector<progs::DeviceProg>&) -> tu::Result<std::string> {
        return std::string("/h/copy.xlsx");
    };
    f.typed = c.typed;
    // Answers the upload's question with the row's choice and any other box with a no.
    f.answer = [&](const Box& b) { return b.kind == Kind::confirm && c.yes; };
    // Optional, so that a job which never came to its question is told apart from one that ended
    // with an empty reason.
    std::optional<std::string> reason;
    f.job = [&](const std::string&, progs::Observer&) -> JobResult {
        progs::JobEnd end{.reason = c.given};
        // The reason goes in and comes out through the same argument: confirm receives the given
        // one and writes the typed one over it when the answer is yes.
        const bool yes = f.options.safeguards->confirm(progs::UploadPlan{}, end.reason);
        end.ended = yes ? progs::Ended::done : progs::Ended::cancelled;
        reason = end.reason;
        return end;
    };
    runCommand(f, false);
    ASSERT_FALSE(f.boxes.empty());
    EXPECT_EQ(f.boxes[0].kind, Kind::confirm);
    EXPECT_EQ(reason, c.reason);
}

// The plan an upload asks about reaches the window's question as its table of programs,
// with the device it goes to, the program that stays on it and the safety copy named,
// and a field that opens empty.
TEST(UploadQuestionBox, WhatTheDeviceWillHold) {
    Fake f;
    f.dialogPath = "/d/progs.xlsx";
    f.keepCopy = [](const std::vector<progs::DeviceProg>&) -> tu::Result<std::string> {
        return std::string("/h/devA/copy.xlsx");
    };
    f.job = [&](const std::string&, progs::Observer&) -> JobResult {
        // One workbook row for program 7: its first component is 12 where the device has 10, and
        // its flag is "Pause" where the device has "0". The other fields are equal.
        const progs::Rows rows =
            progs::Rows::of({{"7", "12", "20", "30", "40", "50", "60", "Pause", "15"}});
        const std::vector<progs::DeviceProg> listing = {
            {"7", {"10", "20", "30", "40", "50", "60"}, "0", "15"},
            {"40", {"1", "2", "3", "4", "5", "6"}, "1", "9"}};
        // The plan comes from the real planning code and is not written by hand, so this covers
        // the way from listing and workbook to the table on the screen.
        progs::UploadPlan plan = progs::planUpload(listing, rows, progs::uploadProgs(rows));
        plan.device = "devA";
        plan.port = "COM6";
        // Fetched through the safeguards, as an upload does; the fake copy cannot fail, so the
        // result is used without a check.
        plan.safetyCopy = *f.options.safeguards->keepCopy(listing);
        std::string reason;
        // The answer does not matter. No answer function is set, so the confirm box gets a no, and
        // the job ends as cancelled so that no other box follows.
        f.options.safeguards->confirm(plan, reason);
        return progs::JobEnd{.ended = progs::Ended::cancelled};
    };
    runCommand(f, false);
    ASSERT_FALSE(f.boxes.empty());
    const Box& q = f.boxes[0];
    EXPECT_EQ(q.kind, Kind::confirm);
    EXPECT_EQ(q.text,
              "Upload 1 program: 1 change, 0 new, 0 unchanged.\nTo device devA on COM6.\nStays on "
              "the device as it is: 40. The workbook does not hold it, and the device has no "
              "delete.\nThe device's programs before the upload are kept in /h/devA/copy.xlsx.");
    EXPECT_EQ(q.columns, progs::questionColumns());
    using Row = std::vector<std::string>;
    // A cell that changes shows both values, "10 → 12", and the others show the one value they
    // share. The device's flag "0" reads as empty and "1" as Pause, so program 7 goes from empty
    // to Pause. Program 40 has no workbook row, hence its empty second cell.
    EXPECT_EQ(q.rows, (std::vector<Row>{
                          {"changed", "1", "7", "10 \u2192 12", "20", "30", "40", "50", "60",
                           "\u2192 Pause", "15", ""},
                          {"stays", "", "40", "1", "2", "3", "4", "5", "6", "Pause", "9", ""},
                      }));
    EXPECT_EQ(q.entry, "");
}

// Space at both ends goes, and a line break or tab inside becomes one space. If nothing is left
// the given reason stays, or an empty one where none was given; typed words replace it as a whole.
// After a cancel the typed text does not reach the job.
const ReasonCase kReasons[] = {
    {"typed", "", "Comp 2 of the summer batch", true, "Comp 2 of the summer batch"},
    {"spaces around go", "", " \t new supplier  ", true, "new supplier"},
    {"line breaks become one space", "", "first line\r\nsecond\tline\n", true,
     "first line second line"},
    {"UTF-8 kept", "", "R\u00fchrzeit \u00e4ndern", true, "R\u00fchrzeit \u00e4ndern"},
    {"nothing typed", "", "", true, ""},
    {"only spaces", "", "  \r\n ", true, ""},
    {"nothing typed keeps the given one", "batch 7", "", true, "batch 7"},
    {"typed replaces the given one", "batch 7", "batch 8", true, "batch 8"},
    {"cancelled: the typed text goes", "", "not kept", false, ""},
};
INSTANTIATE_TEST_SUITE_P(, UploadReason, testing::ValuesIn(kReasons), testsupport::CaseName{});

// A version of the history compared with the device through the comparison's real job,
// against a fake device that fails the test on any store request: its plan is shown in
// a box to look at, and nothing is kept or stored; the upload's own job, copy and
// journal are not used. Only a failure has a box after.
struct CompareCase {
    const char* name;
    bool fails;  // the device does not answer
    std::vector<Box> boxes;
};

class HistoryCompare : public testing::TestWithParam<CompareCase> {};

// Runs the comparison's real job under the window, with the upload's hooks in place as traps: any
// use of the copy, the upload's job or a store request shows up in the checks.
TEST_P(HistoryCompare, ShowsThePlanAndStoresNothing) {
    const CompareCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string version = dir.file("2027-01-02_122450_TU0001.xlsx");
    // The origin written into the workbook supplies the "Version of 2027-01-02 12:24" of the box.
    // Program 2 ends in 9 here while the device answers 8, which makes one program that differs
    // and one that is equal.
    ASSERT_TRUE(progs::writeProgs(version,
                                  {{"1", {"1", "2", "3", "4", "5", "6"}, "0", "9"},
                                   {"2", {"1", "2", "3", "4", "5", "6"}, "0", "9"}},
                                  progs::Origin{"TU0001", "2027-01-02 12:24:50"}));
    Fake f;
    int copies = 0;
    // Counts the calls and would succeed, so a comparison that made a safety copy is found by the
    // count and not by an error.
    f.keepCopy = [&](const std::vector<progs::DeviceProg>&) -> tu::Result<std::string> {
        ++copies;
        return std::string("/h/copy.xlsx");
    };
    f.answer = [](const Box&) { return true; };  // whatever is asked: yes
    window::Env env = f.env(false);
    progs::PortChoice pc;
    pc.optionSource = [] { return std::string("COM6"); };
    // The listing gives COM6 the serial number TU0001, and so the boxes speak of device TU0001 and
    // not of COM6 alone.
    pc.lister = [] { return testsupport::usbListing("COM6", "TU0001"); };
    // Makes a new FakePort at each opening and hands it over; the row's behaviour lives in onWrite
    // and not in the port.
    pc.opener = [&](const std::string& name) -> tu::Result<hw::PortConn> {
        auto port = std::make_unique<testsupport::FakePort>();
        port->portName = name;
        port->onWrite = [&](const std::string& w) -> std::string {
            // A store request begins with "P,", the request for the listing is "P\n". A store is
            // reported at once, even in the row where the device stays silent.
            if (w.starts_with("P,")) ADD_FAILURE() << "a store request: " << w;
            // An empty reply leaves the port silent: its reads return nothing, and the job ends
            // with "Read line timeout".
            if (c.fails || w != "P\n") return "";
            // Program 1 as the version has it, program 2 otherwise.
            return "P1,1,2,3,4,5,6,0,9\r\nP2,1,2,3,4,5,6,0,8\r\n+OK\r\n";
        };
        return hw::PortConn(std::move(port));
    };
    // Replaces the hook after env() has made the Env. The job behind it is the real one and gets
    // the fake only through the port choice.
    env.compare = [&](const std::string& path, progs::Observer& obs,
                      const progs::ShowComparison& show) {
        return progs::compareWithDevice(pc, path, obs, show);
    };
    {
        window::Transfers t(std::move(env));
        t.compare(version);
        f.finish(t);
    }
    EXPECT_TRUE(f.requests.empty()) << "no dialog";
    EXPECT_TRUE(f.transferPaths.empty()) << "the upload's job did not run";
    EXPECT_EQ(copies, 0);
    // Kind, title and text are compared one by one, because the box of the plan also carries
    // columns and rows that the case table does not spell out.
    ASSERT_EQ(f.boxes.size(), c.boxes.size());
    for (size_t i = 0; i < c.boxes.size(); ++i) {
        EXPECT_EQ(f.boxes[i].kind, c.boxes[i].kind);
        EXPECT_EQ(f.boxes[i].title, c.boxes[i].title);
        EXPECT_EQ(f.boxes[i].text, c.boxes[i].text);
    }
}

// In the failed row the port had been opened before the device failed to answer, so its box can
// name the device.
const CompareCase kCompares[] = {
    {"the plan in a box, nothing after",
     false,
     {{Kind::table, "Compare with the device",
       "Version of 2027-01-02 12:24 against device TU0001 on COM6: 1 program differs, 1 "
       "equal."}}},
    {"the device does not answer",
     true,
     {{Kind::error, "Comparison error", "Read line timeout\nDevice TU0001 on COM6."}}},
};
INSTANTIATE_TEST_SUITE_P(, HistoryCompare, testing::ValuesIn(kCompares), testsupport::CaseName{});

// A version of the history restored: the guarded upload of its path without the open
// dialog, the question's field starting with the restore's reason, which the upload
// keeps unless the operator types another; the read-back follows.
TEST(HistoryRestore, AsksWithTheReasonFilledInAndReadsBack) {
    // An empty string stands for an operator who types nothing: the restore's own reason has to
    // survive that.
    for (const std::string typed : {"", "back to the summer batch"}) {
        SCOPED_TRACE(typed);
        Fake f;
        f.keepCopy = [](const std::vector<progs::DeviceProg>&) -> tu::Result<std::string> {
            return std::string("/h/copy.xlsx");
        };
        // The fake writes this into the field's text on a yes, even when it is empty, so keeping
        // the filled-in reason is the work of the code under test.
        f.typed = typed;
        f.answer = [](const Box& b) { return b.kind == Kind::confirm; };
        std::string reason;
        f.job = [&](const std::string&, progs::Observer&) -> JobResult {
            const progs::UploadOptions& opt = f.options;
            EXPECT_TRUE(opt.readBack);
            // The job takes the reason that restore() put into the options. From here it goes
            // through the question and back, as in a real upload.
            progs::JobEnd end{.total = 1, .safetyCopy = "/h/copy.xlsx", .reason = opt.reason};
            if (!opt.safeguards->confirm(progs::UploadPlan{}, end.reason))
                return progs::JobEnd{.ended = progs::Ended::cancelled};
            // Read after the question, when a typed text has replaced the filled-in one or left it
            // alone.
            reason = end.reason;
            end.stored = 1;
            end.readBack = progs::JobEnd::ReadBack::equal;
            return end;
        };
        {
            window::Transfers t(f.env(false));
            t.restore("/h/devA/2027-01-02_122450_devA.xlsx",
                      "Restore of the version of 2027-01-02 12:24");
            f.finish(t);
        }
        EXPECT_TRUE(f.requests.empty()) << "no open dialog";
        // The version's path arrives unchanged.
        EXPECT_EQ(f.transferPaths, std::vector<std::string>{"/h/devA/2027-01-02_122450_devA.xlsx"});
        ASSERT_EQ(f.boxes.size(), 2u);
        EXPECT_EQ(f.boxes[0].kind, Kind::confirm);
        // The reason shows in the field as the box opens, so the operator sees what will be kept
        // when nothing is typed.
        EXPECT_EQ(f.boxes[0].entry, "Restore of the version of 2027-01-02 12:24");
        EXPECT_EQ(reason, typed.empty() ? "Restore of the version of 2027-01-02 12:24" : typed);
        EXPECT_EQ(f.boxes[1],
                  (Box{Kind::info, "",
                       "Program uploading done\n1 program stored, 0 unchanged, 0 rows skipped."}));
    }
}

// A fake device on COM6 behind a port choice: it holds programs 1 and 2, keeps what it
// stores and counts the store requests that reach it.
struct FakeDevice {
    // The stores are counted on the device's side, so a row can prove that no request reached it,
    // whatever the boxes say.
    int stores = 0;
    // The key is the program's number, the value its other fields as the protocol writes them. The
    // map keeps the listing in order of number.
    std::map<int, std::string> memory{{1, "1,2,3,4,5,6,0,9"}, {2, "1,2,3,4,5,6,0,8"}};
    // The functions hold a pointer to this object, which therefore has to outlive the port choice.
    // The memory is kept here and not in the port, so it survives a close and a new opening.
    progs::PortChoice choice() {
        progs::PortChoice pc;
        pc.optionSource = [] { return std::string("COM6"); };
        // An empty listing: no serial number is known for COM6, and the boxes use the port's name
        // for the device too, "Device COM6 on COM6."
        pc.lister = [] { return tu::Result<std::vector<serial::PortEntry>>(); };
        pc.opener = [this](const std::string& name) -> tu::Result<hw::PortConn> {
            auto port = std::make_unique<testsupport::FakePort>();
            port->portName = name;
            port->onWrite = [this](const std::string& w) -> std::string {
                if (w == "P\n") {
                    std::string listing;
                    for (const auto& [n, fields] : memory)
                        listing += "P" + std::to_string(n) + "," + fields + "\r\n";
                    return listing + "+OK\r\n";
                }
                if (w.starts_with("P,")) {
                    ++stores;
                    // The search starts after "P,". For "P,2,1,2,3,4,5,6,0,9\n" the comma is at 3,
                    // so the number is "2". The fields start at 4 and are 20 - 3 - 2 = 15
                    // characters long, which leaves out the line's end.
                    const size_t comma = w.find(',', 2);
                    memory[std::stoi(w.substr(2, comma - 2))] =
                        w.substr(comma + 1, w.size() - comma - 2);
                }
                // Any other write is accepted too, so a request that this fake does not know does
                // not end in a timeout.
                return "+OK\r\n";
            };
            return hw::PortConn(std::move(port));
        };
        return pc;
    }
};

// The window's upload through the real job and its journal: a journal that cannot take
// the begun line stops the upload before its first store, and the error box names the
// journal and what to do; a journal that can ends in the done box.
struct WindowJournalCase {
    // `told` also tells the test what to expect on the device: words that start with "The journal"
    // mean that nothing may have been stored.
    const char* name;
    std::function<std::string(const testsupport::TempDir&)> journal;  // makes it, gives its path
    std::string told;  // the last box's words, with %s for the journal's path
};

class WindowUploadJournal : public testing::TestWithParam<WindowJournalCase> {};

TEST_P(WindowUploadJournal, BeforeTheFirstStore) {
    const WindowJournalCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string journal = c.journal(dir);
    Fake f;
    f.dialogPath = dir.file("up.xlsx");
    // Program 1 is what the device holds and program 2 differs in its last field, 9 against 8. A
    // successful run thus stores one and leaves one unchanged; an empty flag cell counts as the
    // device's 0.
    ASSERT_TRUE(progs::writeXls(f.dialogPath, {{"1", "1", "2", "3", "4", "5", "6", "", "9"},
                                               {"2", "1", "2", "3", "4", "5", "6", "", "9"}}));
    f.keepCopy = [](const std::vector<progs::DeviceProg>&) -> tu::Result<std::string> {
        return std::string("/h/copy.xlsx");
    };
    f.answer = [](const Box& b) { return b.kind == Kind::confirm; };
    FakeDevice d;
    progs::PortChoice pc = d.choice();
    window::Env env = f.env(false);
    // The real upload runs here, journal included, in place of the Fake's scripted transfer; the
    // hook has to be replaced before the Env moves into the Transfers.
    env.setProgs = [&](const std::string& path, progs::Observer& obs,
                       const progs::UploadOptions& opt) {
        return progs::upload(pc, path, obs, opt, journal);
    };
    {
        window::Transfers t(std::move(env));
        t.upload();
        f.finish(t);
    }
    std::string told = c.told;
    // The journal lies in a temporary folder whose path is not known when the table is written, so
    // it is filled in here. Rows without the marker stay as they are.
    if (size_t at = told.find("%s"); at != std::string::npos) told.replace(at, 2, journal);
    // Both rows show the upload's question first: the journal is found unwritable after the yes
    // and before the first store.
    ASSERT_EQ(f.boxes.size(), 2u);
    EXPECT_EQ(f.boxes[0].kind, Kind::confirm);
    EXPECT_EQ(f.boxes[1].text, told);
    EXPECT_EQ(d.stores, c.told.starts_with("The journal") ? 0 : 1);
}

const WindowJournalCase kWindowJournals[] = {
    {"a folder in the journal's place",
     [](const testsupport::TempDir& dir) {
         // A folder cannot be opened for writing by any user. A file without write permission
         // would not do, since root may write to it all the same.
         std::filesystem::create_directory(dir.path() / "journal.csv");
         return dir.file("journal.csv");
     },
     "The journal could not be written: open %s: Is a directory\n"
     "Make the journal writable (room on its disk, a folder the tool may write in, a file of "
     "its own at its place), then upload again. Nothing was stored.\n"
     "Device COM6 on COM6."},
    {"a journal that takes the lines",
     [](const testsupport::TempDir& dir) { return dir.file("journal.csv"); },
     "Program uploading done\n1 program stored, 1 unchanged, 0 rows skipped.\n"
     "Device COM6 on COM6."},
};
INSTANTIATE_TEST_SUITE_P(, WindowUploadJournal, testing::ValuesIn(kWindowJournals),
                         testsupport::CaseName{});

// A transfer as the engine runs it (an upload with its safeguards, or a backup), held in
// one phase until the test lets it go on or stops it. A store in flight is finished
// before a stop is taken, as the engine does.
struct PhasedJob {
    // The phase whose pass() waits. Connecting has no pass() in this job, so with that value the
    // job is not held anywhere and runs on to its question.
    window::Phase holdIn;
    static constexpr int kTotal = 3;
    // holding tells the test that the job has reached its phase, release lets it go on, and asked
    // tells that it is about to put its question.
    std::atomic<bool> holding{false}, release{false}, asked{false};
    // Counted on the transfer's thread and compared by the test at the end; each copy into a
    // JobEnd takes the number as it is at that moment.
    std::atomic<int> stored{0};

    // Waits in `p` if that is where it is held; false when it is to stop there.
    bool pass(window::Phase p, progs::Observer& obs) {
        if (p == holdIn) {
            holding = true;
            while (!release && !obs.stopRequested()) std::this_thread::sleep_for(1ms);
        }
        // Looked at even where the job was not held, so each pass() is also a point at which a
        // stop takes effect.
        return !obs.stopRequested();
    }
    JobResult backup(progs::Observer& obs) {
        for (int i = 0; i <= 5; ++i) obs.received(i);
        if (!pass(window::Phase::listing, obs))
            return progs::JobEnd{.ended = progs::Ended::stopped};
        return progs::JobEnd{};
    }
    JobResult upload(progs::Observer& obs, const progs::UploadOptions& opt) {
        using Step = progs::Observer::Step;
        progs::JobEnd end{.total = kTotal};
        // Fills in the count at the time of the end, so that no way out of the upload can forget
        // it.
        auto ended = [&](progs::Ended e) {
            end.ended = e;
            end.stored = stored;
            return end;
        };
        obs.step(Step::reading);
        for (int i = 0; i <= 3; ++i) obs.received(i);
        if (!pass(window::Phase::reading, obs)) return ended(progs::Ended::stopped);
        obs.step(Step::saving);
        auto copy = opt.safeguards->keepCopy({});
        end.safetyCopy = *copy;
        if (!pass(window::Phase::saving, obs)) return ended(progs::Ended::stopped);
        // Set before confirm blocks. A test that sees it knows that the question is on its way,
        // but not that it is queued already.
        asked = true;
        std::string reason;
        // A false answer has two causes, the user's cancel or a stop while the question was
        // waiting; the stop request tells them apart.
        if (!opt.safeguards->confirm(plan(), reason))
            return ended(obs.stopRequested() ? progs::Ended::stopped : progs::Ended::cancelled);
        for (int n = 1; n <= kTotal; ++n) {
            // Looked at between two stores. A stop before the first one leaves stoppedIn at its
            // default, because nothing had been stored.
            if (obs.stopRequested()) {
                if (stored > 0) end.stoppedIn = progs::JobEnd::StoppedIn::storing;
                return ended(progs::Ended::stopped);
            }
            obs.storing(n, kTotal);
            // The result is ignored on purpose. A stop that comes while program 2 is held still
            // lets it be counted, and the check at the top of the next turn ends the upload with 2
            // of 3 stored.
            if (n == 2) pass(window::Phase::storing, obs);  // the store in flight is finished
            ++stored;
        }
        obs.step(Step::checking);
        for (int i = 0; i <= 3; ++i) obs.received(i);
        // All three programs are stored by now, so a stop here ends the check and not the upload;
        // stoppedIn carries that difference to the box.
        if (!pass(window::Phase::checking, obs)) {
            end.stoppedIn = progs::JobEnd::StoppedIn::readBack;
            return ended(progs::Ended::stopped);
        }
        end = ended(progs::Ended::done);
        end.readBack = progs::JobEnd::ReadBack::equal;
        return end;
    }
    // Static and shared with phaseCases, which builds the expected question from the same plan.
    static progs::UploadPlan plan() {
        progs::UploadPlan p;
        p.compare.compared = kTotal;
        return p;
    }
};

// What the user does while the transfer is in its phase. "Late": the quit question stays
// open until the transfer would have asked its own question, or has ended.
enum class Act { stop, closeNo, closeNoLate, closeYes, closeYesLate, logOff, closeWhileAsked };

// One row is one moment and one action. `stored` is compared with the job's own count, so a box
// with the right words over the wrong number of stores still fails.
struct PhaseCase {
    const char* name;
    window::Phase phase;  // held there; for closeWhileAsked the upload's question is open
    Act act;
    std::vector<Box> boxes;  // every box shown, in order
    int stored;              // programs stored in the end
    bool quits = false;
};

class TransferPhases : public testing::TestWithParam<PhaseCase> {};

// Brings a transfer into the row's phase, does what the user does there, lets the job go on and
// compares boxes, stores and quit. In the rows at the upload's question and in the late ones part
// of this happens inside onBox, while a box is open.
TEST_P(TransferPhases, StopCloseAndLogOff) {
    const PhaseCase& c = GetParam();
    // Listing is the backup's phase; the rows in the other phases are uploads.
    const bool backup = c.phase == window::Phase::listing;
    const bool late = c.act == Act::closeNoLate || c.act == Act::closeYesLate;
    const bool yes = c.act == Act::closeYes || c.act == Act::closeYesLate;
    Fake f;
    f.dialogPath = "/d/progs.xlsx";
    f.keepCopy = [](const std::vector<progs::DeviceProg>&) -> tu::Result<std::string> {
        return std::string("/h/copy.xlsx");
    };
    // Phase connecting marks the rows where the upload's question is open.
    const bool atQuestion = c.phase == window::Phase::connecting;
    // Declared before the Transfers, so it is still there when the transfer's thread is joined or
    // ended.
    PhasedJob job{.holdIn = c.phase};
    f.job = [&](const std::string&, progs::Observer& obs) {
        return backup ? job.backup(obs) : job.upload(obs, f.options);
    };
    window::Transfers t(f.env(backup));
    f.answer = [&](const Box& b) {
        // Yes even in the log-off row: there the session has ended while the box was open, and the
        // late yes must not store anything.
        if (b.kind == Kind::confirm) return true;  // Upload
        return yes;
    };
    f.onBox = [&](const Box& b) {
        if (b.kind == Kind::confirm && atQuestion) {
            // The session ends from inside the open question. The transfer's thread waits for that
            // very answer, so endSession() has to free it without the box being closed first.
            if (c.act == Act::logOff) {
                t.endSession();
            } else {
                EXPECT_FALSE(t.close()) << "its question is answered first";
            }
            return;
        }
        if (b.kind != Kind::question || !late) return;
        // Lets the transfer go on while the quit question is still open; this is what makes a row
        // late.
        job.release = true;
        // Relies on the order of the enumerators: connecting, reading and saving come before
        // storing. In those phases the upload still has its own question to ask, while later on,
        // and in a backup, it simply runs to its end.
        if (c.phase < window::Phase::storing && !backup) {
            // The transfer asks its question while this one is open.
            f.loop.runUntil([&] { return job.asked.load(); });
            // asked is set just before the question is put, so the transfer gets time to queue it.
            // The drain then runs what was queued; if that opened the upload's question over this
            // one, the Fake would report two boxes at once.
            std::this_thread::sleep_for(200ms);
            f.loop.drain();
        } else {
            // Here the transfer ends under the open question, and its box has to wait until the
            // answer is given.
            f.loop.runUntil([&] { return !t.transferring(); });
        }
    };
    backup ? t.backup() : t.upload();
    // In the rows at the upload's question the action takes place in onBox, once finish() runs the
    // loop.
    if (!atQuestion) {
        // The main loop runs meanwhile: the upload's question comes before some phases.
        for (int i = 0; i < 10000 && !job.holding; ++i) {
            // Storing and checking are reached after the upload's question was answered, and that
            // takes a running loop; sleeping alone would leave the job waiting in confirm.
            f.loop.drain();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_TRUE(job.holding);
        // The phase reaches the window through the main loop. Without this drain close() could ask
        // the question of an earlier phase.
        f.loop.drain();  // the window knows the phase
        switch (c.act) {
            case Act::stop:
                t.stop();
                break;
            case Act::closeNo:
            case Act::closeNoLate:
            case Act::closeYes:
            case Act::closeYesLate:
                EXPECT_FALSE(t.close());
                break;
            case Act::logOff:
                t.endSession();
                EXPECT_FALSE(t.transferring());
                break;
            // Handled in onBox; the rows with this act do not come here, and the label keeps the
            // switch complete.
            case Act::closeWhileAsked:
                break;
        }
    }
    // Needed where the job is still held, as after a no. Where a stop was taken it changes
    // nothing, since pass() returns by the stop request.
    job.release = true;
    f.finish(t);
    EXPECT_EQ(f.boxes, c.boxes);
    EXPECT_EQ(job.stored, c.stored);
    EXPECT_EQ(std::count(f.window.begin(), f.window.end(), "quit"), c.quits ? 1 : 0);
    if (c.quits) {
        EXPECT_EQ(f.window.back(), "quit") << "after the box";
    }
}

std::vector<PhaseCase> phaseCases() {
    using P = window::Phase;
    // Made by the function the window uses, so the rows check when the question appears;
    // UploadQuestionBox checks what it says.
    const Box plan = window::planQuestion(PhasedJob::plan());
    const Box done{Kind::info, "",
                   "Program uploading done\n3 programs stored, 0 unchanged, 0 rows skipped."};
    const Box checkStopped{
        Kind::info, "",
        "Program uploading done\nThe programs were not read back: the check was stopped."};
    // Stopped before the first store, or after two with the copy kept before them.
    auto after = [](int n) {
        // Called with 0 and 2. Nothing stored means nothing to take back, so the copy is not
        // mentioned even if one was made; after 2 of 3 one program is left, worded in the
        // singular, and the copy is named.
        return Box{Kind::info, "",
                   tu::fmt("Upload stopped after %d of 3 programs.\n", n) +
                       (n == 0 ? std::string("Nothing was stored.")
                               : "The other program is as it was.\nThe device's programs "
                                 "before the upload are kept in /h/copy.xlsx.\nHistory… "
                                 "→ Restore… takes it back.")};
    };
    auto q = [](P p) { return window::quitQuestion(window::JobKind::upload, p); };
    const Box qb = window::quitQuestion(window::JobKind::backup, P::listing);
    const Box saved{Kind::info, "", "Programs seved to /d/progs.xlsx"};
    static std::vector<std::string> names;  // the cases' names live as long as the cases
    names.clear();
    std::vector<PhaseCase> cases;
    // The two phases share their rows because nothing has been stored in either: a stop gives the
    // same box and a no the same end.
    for (P p : {P::reading, P::saving}) {
        const std::string at = p == P::reading ? "reading: " : "saving: ";
        auto add = [&](const char* what, Act a, std::vector<Box> boxes, int stored, bool quits) {
            // The name stays null for now; it is filled in at the end, when the strings have
            // stopped moving.
            cases.push_back({nullptr, p, a, std::move(boxes), stored, quits});
            names.push_back(at + what);
        };
        add("Stop stores nothing", Act::stop, {after(0)}, 0, false);
        add("No goes on", Act::closeNo, {q(p), plan, done}, 3, false);
        add("its question waits for No", Act::closeNoLate, {q(p), plan, done}, 3, false);
        add("Yes stores nothing", Act::closeYes, {q(p), after(0)}, 0, true);
        // The yes comes when the upload was ready to ask. Its question must not appear any more,
        // so the boxes are the same as after an early yes.
        add("Yes after it would have asked stores nothing", Act::closeYesLate, {q(p), after(0)}, 0,
            true);
        add("log-off", Act::logOff, {}, 0, false);
    }
    auto add = [&](std::string name, P p, Act a, std::vector<Box> boxes, int stored,
                   bool quits = false) {
        cases.push_back({nullptr, p, a, std::move(boxes), stored, quits});
        names.push_back(std::move(name));
    };
    // From here on a row's phase is the one it is held in, except that connecting stands for the
    // open upload question.
    add("question: closing asks nothing", P::connecting, Act::closeWhileAsked, {plan, done}, 3);
    add("question: log-off stores nothing", P::connecting, Act::logOff, {plan}, 0);
    // Held in the second store, which is finished before the stop counts: 2 stored, not 1.
    add("storing: Stop after the store in flight", P::storing, Act::stop, {plan, after(2)}, 2);
    add("storing: No goes on", P::storing, Act::closeNo, {plan, q(P::storing), done}, 3);
    add("storing: No after it ended", P::storing, Act::closeNoLate, {plan, q(P::storing), done}, 3);
    add("storing: Yes after the store in flight", P::storing, Act::closeYes,
        {plan, q(P::storing), after(2)}, 2, true);
    // The upload ended before the yes, so all 3 are stored and the box says done; the window quits
    // all the same.
    add("storing: Yes after it ended", P::storing, Act::closeYesLate, {plan, q(P::storing), done},
        3, true);
    // A log-off shows no box of its own, so the question from before the stores is the one box
    // left. The store in flight still counts.
    add("storing: log-off", P::storing, Act::logOff, {plan}, 2);
    add("checking: Stop", P::checking, Act::stop, {plan, checkStopped}, 3);
    add("checking: No goes on", P::checking, Act::closeNo, {plan, q(P::checking), done}, 3);
    add("checking: No after it ended", P::checking, Act::closeNoLate, {plan, q(P::checking), done},
        3);
    add("checking: Yes", P::checking, Act::closeYes, {plan, q(P::checking), checkStopped}, 3, true);
    add("checking: log-off", P::checking, Act::logOff, {plan}, 3);
    const Box backupStopped{Kind::info, "", "Backup stopped: no workbook was saved."};
    // A backup stores nothing on the device, so the count stays 0 in these rows, whatever the
    // answer.
    add("backup: Stop, it says so", P::listing, Act::stop, {backupStopped}, 0);
    add("backup: No goes on", P::listing, Act::closeNo, {qb, saved}, 0);
    add("backup: No after it ended", P::listing, Act::closeNoLate, {qb, saved}, 0);
    add("backup: Yes, it says so", P::listing, Act::closeYes, {qb, backupStopped}, 0, true);
    add("backup: Yes after it ended", P::listing, Act::closeYesLate, {qb, saved}, 0, true);
    add("backup: log-off", P::listing, Act::logOff, {}, 0);
    // The pointers are taken after the last name was added: a growing vector moves its strings,
    // and c_str() of a short string points into the object itself, so earlier pointers would be
    // left dangling.
    for (size_t i = 0; i < cases.size(); ++i) cases[i].name = names[i].c_str();
    return cases;
}
INSTANTIATE_TEST_SUITE_P(, TransferPhases, testing::ValuesIn(phaseCases()),
                         testsupport::CaseName{});

TEST(QuitQuestion, SaysWhatYesLeavesInEachPhase) {
    using P = window::Phase;
    using K = window::JobKind;
    // Connecting, reading and saving promise the same, that nothing is stored. Storing warns that
    // one more program is finished, and checking that the stores are already done. The comparison
    // keeps the upload's words on the device and has a title of its own.
    const struct {
        window::JobKind kind;
        P phase;
        const char* title;
        const char* text;
    } cases[] = {
        {K::backup, P::listing, "Stop the backup and quit?",
         "The programs received so far are not saved."},
        {K::upload, P::connecting, "Stop the upload and quit?",
         "Nothing is stored: the device keeps its programs as they are."},
        {K::upload, P::reading, "Stop the upload and quit?",
         "Nothing is stored: the device keeps its programs as they are."},
        {K::upload, P::saving, "Stop the upload and quit?",
         "Nothing is stored: the device keeps its programs as they are."},
        {K::upload, P::storing, "Stop the upload and quit?",
         "The program being stored is finished first; the programs after it are not stored."},
        {K::upload, P::checking, "Stop checking the device and quit?",
         "Every program is stored; the check of the device is not finished."},
        {K::compare, P::reading, "Stop the comparison and quit?",
         "Nothing is stored: the device keeps its programs as they are."},
    };
    for (const auto& c : cases) {
        const Box q = window::quitQuestion(c.kind, c.phase);
        // The whole box is compared, so a question that also carried choices, rows or a field text
        // would fail.
        EXPECT_EQ(q, (Box{Kind::question, c.title, c.text}));
    }
}

// The reason typed in the upload's question, as the journal keeps it: one line.
TEST(ReasonLine, EachBreakWithTheSpacesAroundItIsOneSpace) {
    // Space counts as part of a break when it touches one: "more water \r\n next" gives one space,
    // and so do two breaks in a row with a tab. Two spaces inside a line are the operator's own
    // and stay. What is left at either end goes, so a text of breaks and spaces alone becomes
    // empty.
    const struct {
        const char* typed;
        const char* line;
    } cases[] = {
        {"batch 7, more water", "batch 7, more water"},
        {"more water \r\n next", "more water next"},
        {"more water\r\n\r\n\tnext", "more water next"},
        {"two  spaces stay", "two  spaces stay"},
        {"  \r\n lead and trail \n ", "lead and trail"},
        {"\r\n \t", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(window::reasonLine(c.typed), c.line) << c.typed;
}

TEST(FileExists, Utf8Names) {
    const std::string dir = ::testing::TempDir();
    // Latin letters with marks and Cyrillic in one name: no single 8-bit code page of the usual
    // kind holds both, so a lookup that left UTF-8 on the way would miss the file.
    const std::string name = dir + "/gr\u00fc\u00dfe-\u043f\u0440\u043e\u0433.xlsx";
    EXPECT_FALSE(window::fileExists(name));
    FILE* f = std::fopen(name.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(window::fileExists(name));
    // The folder is gtest's shared temporary one and is not emptied for the test. A file left here
    // would make the first expectation fail in the next run.
    std::remove(name.c_str());
}

// Each dialog starts in the folder the window says, and each file chosen in one is
// told, for the next dialog to start in its folder; a cancelled dialog tells nothing.
TEST(FileDialogs, StartInTheFolderLastUsedAndTellTheFileChosen) {
    for (bool backup : {false, true}) {
        // The cancel round keeps the same dialogPath in the Fake, so a path told in spite of the
        // cancel would show up in chosen.
        for (Dialog d : {Dialog::path, Dialog::cancel}) {
            SCOPED_TRACE(backup ? "backup" : "upload");
            Fake f;
            f.dialog = d;
            f.dialogPath = "/w/lab/progs.xlsx";
            window::Env env = f.env(backup);
            std::vector<std::string> chosen;
            // Takes the place of the "." that the other tests expect as the start folder.
            env.startFolder = [] { return std::string("/w/lab"); };
            env.chosenFile = [&](const std::string& path) { chosen.push_back(path); };
            window::Transfers t(std::move(env));
            backup ? t.backup() : t.upload();
            f.finish(t);
            ASSERT_EQ(f.requests.size(), 1u);
            EXPECT_EQ(f.requests[0].startDir, "/w/lab");
            // The path already ends in .xlsx, so completion leaves the backup's name as it is and
            // both commands expect the same text.
            EXPECT_EQ(chosen, d == Dialog::path ? std::vector<std::string>{"/w/lab/progs.xlsx"}
                                                : std::vector<std::string>{});
        }
    }
}

// The folder last used is kept in a file of the state folder, made where it is missing;
// a folder that is gone, or nothing kept, gives none (the dialogs start in Documents).
TEST(LastFolder, RememberedInTheStateFolder) {
    testsupport::TempDir dir;
    // Neither of the two folder levels exists yet: reading from there has to give an empty string
    // and no error, and the first rememberFolder has to make both.
    const std::string state = dir.file("state/talven-unit");
    EXPECT_EQ(window::lastFolder(state), "") << "nothing kept yet";
    std::filesystem::create_directories(dir.path() / "lab");
    // The argument is a file's path, and the file need not exist: what is kept is the folder it
    // would lie in.
    ASSERT_TRUE(window::rememberFolder(state, dir.file("lab/progs.xlsx")));
    EXPECT_EQ(window::lastFolder(state), dir.file("lab"));
    ASSERT_TRUE(window::rememberFolder(state, dir.file("other.xlsx")));
    // The second call replaces the first, so one folder is remembered at a time.
    EXPECT_EQ(window::lastFolder(state), testsupport::u8(dir.path()));
    std::filesystem::create_directories(dir.path() / "gone");
    ASSERT_TRUE(window::rememberFolder(state, dir.file("gone/x.xlsx")));
    // Removed after it was remembered, so the check that the folder exists has to be made on
    // reading and not just on writing.
    std::filesystem::remove(dir.path() / "gone");
    EXPECT_EQ(window::lastFolder(state), "") << "a folder no longer there";
    // A state folder that cannot be made: an error, and what was kept stays.
    testsupport::writeFile(dir.file("blocked"), "");
    // "blocked" is a plain file, so no folder can be made below it.
    EXPECT_FALSE(window::rememberFolder(dir.file("blocked/talven-unit"), dir.file("lab/a.xlsx")));
}

}  // namespace
