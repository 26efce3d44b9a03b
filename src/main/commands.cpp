#include "main/commands.h"

#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "base/format.h"
#include "base/stdout.h"
#include "progs/texts.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

ui::FileDialogRequest workbookDialog(const char* title) {
    return {title, ".", {{"Excel files", {"xlsx"}}, {"All files", {"*"}}}};
}

// The dialog's path, or nothing when it was cancelled, failed or gave an empty name:
// the user sees no difference between these.
std::optional<std::string> chosenPath(const ui::FileDialogResult& r) {
    if (!r || !*r || (*r)->empty()) return std::nullopt;
    return **r;
}

// The last element of a path, after its last slash or backslash.
std::string baseName(const std::string& path) {
    size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// The box after a transfer; none after a stopped backup or a stopped search, as after
// a cancelled dialog.
// `declined`: the user chose not to upload without the safety copy, and knows why.
std::optional<Box> uploadOutcome(const tu::Result<progs::JobEnd>& r, bool declined) {
    const std::string errorTitle(progs::text::kUploadError);
    if (!r && declined) return std::nullopt;
    if (!r) return Box{Box::Kind::error, errorTitle, r.error().text};
    if (r->cancelled) return std::nullopt;
    if (r->stopped) {
        if (r->total == 0) return std::nullopt;  // stopped before the workbook was read
        return Box{Box::Kind::info, "", progs::uploadStoppedText(*r)};
    }
    using Check = progs::JobEnd::Check;
    if (r->check == Check::differs) return Box{Box::Kind::error, errorTitle, r->checkText};
    if (r->check == Check::stopped) {
        return Box{Box::Kind::info, "",
                   std::string(progs::text::kUploadDone) +
                       "\nThe programs were not read back: the check was stopped."};
    }
    return Box{Box::Kind::info, "", std::string(progs::text::kUploadDone)};
}

std::optional<Box> backupOutcome(const tu::Result<progs::JobEnd>& r, const std::string& path) {
    if (!r) return Box{Box::Kind::error, std::string(progs::text::kBackupError), r.error().text};
    if (r->stopped) return std::nullopt;
    return Box{Box::Kind::info, "", std::string(progs::text::kSavedTo) + path};
}

constexpr std::string_view kEllipsis = "\u2026";
const Progress kConnecting{"Connecting to the device\u2026", -1};

}  // namespace

// What the transfer's thread and the GUI thread share: the stop request and the
// progress not yet shown.
struct Transfers::Run : progs::Observer {
    Run(bool backup, std::string path, std::function<void(std::function<void()>)> queueMain)
        : backup(backup), path(std::move(path)), queueMain(std::move(queueMain)) {}

    void searching(const std::string& port) override {
        update({progs::text::searching(port, kEllipsis), -1});
    }
    void received(int count) override {
        update({progs::text::listed(count, step_, kEllipsis), -1});
    }
    void step(Step s) override {
        step_ = s;
        if (s == Step::saving) update({progs::text::savingCopy(kEllipsis), -1});
    }
    // On the transfer's thread: asks the user on the GUI thread and waits for the
    // answer; no when the transfer is stopped meanwhile.
    bool ask(const Box& box) {
        struct Answer {
            std::mutex m;
            std::condition_variable cv;
            std::optional<bool> yes;
        };
        auto answer = std::make_shared<Answer>();
        queueMain([answer, box, self = self.lock()] {
            const bool yes = self && self->question && self->question(box);
            std::lock_guard lock(answer->m);
            answer->yes = yes;
            answer->cv.notify_all();
        });
        std::unique_lock lock(answer->m);
        // The stop is a flag, not a notification: look at it now and then.
        while (!answer->cv.wait_for(lock, std::chrono::milliseconds(50),
                                    [&] { return answer->yes.has_value(); })) {
            if (stop.load()) return false;
        }
        return *answer->yes;
    }
    // The window's standard output is seen only from a terminal; the line goes there
    // as the tool has always written it.
    void unreadable(std::string_view text) override { tu::printLine(text); }
    void storing(int n, int total) override {
        update({progs::text::storing(n, total), (n - 1) * 100 / total});
    }
    // Asked often while the job waits for the device: a change held back by the
    // rate limit goes out from here.
    bool stopRequested() override {
        flush();
        return stop.load();
    }

    void update(Progress p) {
        {
            std::lock_guard lock(m);
            latest = std::move(p);
        }
        changed.store(true);
        flush();
    }
    // Queues the latest progress for the window unless a task that shows it is queued
    // already, or the last one went less than kProgressInterval ago.
    void flush() {
        if (!changed.load()) return;
        std::unique_lock lock(m);
        const auto now = Clock::now();
        if (queued || now - lastQueued < progs::text::kProgressInterval) return;
        queued = true;
        lastQueued = now;
        lock.unlock();
        queueMain([this, self = self.lock()] {
            if (self) showTask();
        });
    }
    // On the GUI thread: what the window is to show now.
    Progress take() {
        std::lock_guard lock(m);
        queued = false;
        changed.store(false);
        return latest;
    }

    const bool backup;
    const std::string path;
    const std::function<void(std::function<void()>)> queueMain;
    std::function<void()> showTask;  // set before the thread starts
    // On the GUI thread: shows a question of the transfer; set before the thread starts.
    std::function<bool(const Box&)> question;
    // The user chose not to upload without the safety copy. Set on the transfer's
    // thread, read once it has been joined.
    bool declined = false;
    std::weak_ptr<Run> self;  // set before the thread starts
    std::atomic<bool> stop{false};

  private:
    // The upload's step, once it has told one; on the transfer's thread only.
    std::optional<Step> step_;
    std::mutex m;
    Progress latest;  // guarded by m
    bool queued = false;
    Clock::time_point lastQueued{};
    std::atomic<bool> changed{false};
};

ui::FileDialogRequest uploadDialog(std::optional<std::string> safetyCopies) {
    ui::FileDialogRequest r = workbookDialog("Open");
    if (safetyCopies) r.place = ui::FilePlace{"Safety copies", std::move(*safetyCopies)};
    return r;
}
ui::FileDialogRequest backupDialog() {
    return workbookDialog("Save As");
}

Box replaceQuestion(const std::string& path) {
    return {Box::Kind::question,
            "A file named \u201c" + baseName(path) +
                "\u201d already exists. Do you want to replace it?",
            "The backup is saved as " + path + ". Replacing the file overwrites its contents."};
}

Box quitQuestion(bool backup) {
    if (backup) {
        return {Box::Kind::question, "Stop the backup and quit?",
                "The programs received so far are not saved."};
    }
    return {Box::Kind::question, "Stop the upload and quit?",
            "The program being stored is finished first; the programs after it are not "
            "stored."};
}

Box planQuestion(const progs::UploadPlan& plan) {
    return {Box::Kind::confirm, "Upload programs", progs::planSummary(plan),
            progs::planDetails(plan)};
}

Box copyQuestion(const tu::Error& why) {
    return {Box::Kind::question, "",
            "The safety copy could not be saved: " + why.text + ". Upload without it?"};
}

Transfers::Transfers(Env env) : env_(std::move(env)) {}

Transfers::~Transfers() {
    if (run_) run_->stop.store(true);
    if (thread_.joinable()) thread_.join();
}

void Transfers::upload() {
    if (run_) return;
    std::optional<std::string> folder;
    if (env_.safetyCopies) folder = env_.safetyCopies();
    std::optional<std::string> path = chosenPath(env_.openDialog(uploadDialog(std::move(folder))));
    if (!path) return;
    start(false, *path);
}

void Transfers::backup() {
    if (run_) return;
    std::optional<std::string> entered = chosenPath(env_.saveDialog(backupDialog()));
    if (!entered) return;
    std::string path = env_.completeName(*entered);
    if (path != *entered && env_.fileExists(path) && !env_.show(replaceQuestion(path))) return;
    start(true, path);
}

void Transfers::start(bool backup, const std::string& path) {
    if (env_.beforeTransfer) env_.beforeTransfer();
    // Every place that ends a run (finished, endSession, the destructor) joins its
    // thread before it resets run_, and a transfer starts only when run_ is empty.
    assert(!thread_.joinable());
    auto run = std::make_shared<Run>(backup, path, env_.queueMain);
    run->self = run;
    std::weak_ptr<Run> weak = run;
    run->showTask = [this, weak] {
        if (auto r = weak.lock()) showProgress(r);
    };
    run->question = [this, weak](const Box& box) {
        auto r = weak.lock();
        // A question of a transfer that is over, stopped, or of an ending session is
        // not shown: its answer is no.
        if (!r || r != run_ || r->stop.load() || ending_) return false;
        return env_.show(box);
    };
    run_ = run;
    env_.setTransferring(true);
    env_.showProgress(kConnecting);
    Job job = backup ? env_.getProgs : env_.setProgs;
    progs::UploadOptions opt;
    if (!backup && env_.keepCopy) {
        opt.keepCopy = env_.keepCopy;
        Run* r = run.get();
        opt.withoutCopy = [r](const tu::Error& why) {
            const bool yes = r->ask(copyQuestion(why));
            r->declined = !yes;
            return yes;
        };
        opt.confirm = [r](const progs::UploadPlan& plan) { return r->ask(planQuestion(plan)); };
        opt.readBack = true;
    }
    thread_ = std::thread([this, run, job, opt] {
        tu::Result<progs::JobEnd> r = job(run->path, *run, opt);
        run->queueMain([this, run, r] { finished(run, r); });
    });
}

void Transfers::showProgress(const std::shared_ptr<Run>& run) {
    Progress p = run->take();
    // A task queued before the end, or after Stop, shows nothing.
    if (run != run_ || run->stop.load()) return;
    env_.showProgress(p);
}

void Transfers::stop() {
    if (!run_ || run_->stop.exchange(true)) return;
    env_.showProgress({progs::text::stopping(kEllipsis), -1, true});
}

void Transfers::finished(const std::shared_ptr<Run>& run, const tu::Result<progs::JobEnd>& r) {
    if (run != run_) return;  // the session ended and waited for it already
    if (thread_.joinable()) thread_.join();
    run_.reset();
    outcome_ = run->backup ? backupOutcome(r, run->path) : uploadOutcome(r, run->declined);
    concluding_ = true;
    if (asking_) return;  // concluded when the question is answered
    conclude();
}

void Transfers::conclude() {
    concluding_ = false;
    env_.setTransferring(false);
    std::optional<Box> box = std::move(outcome_);
    outcome_.reset();
    if (box && !ending_) env_.show(*box);
    if (quitAfter_ && !ending_) env_.quit();
}

bool Transfers::close() {
    if (!run_ && !concluding_) return true;
    if (asking_ || quitAfter_ || ending_) return false;
    if (run_ && run_->stop.load()) {
        // Stopping already: the user has said so once; the run ends when it has.
        quitAfter_ = true;
        return false;
    }
    const bool backup = run_ ? run_->backup : false;
    asking_ = true;
    const bool yes = env_.show(quitQuestion(backup));
    asking_ = false;
    if (ending_) return false;
    if (yes) {
        quitAfter_ = true;
        stop();
    }
    if (concluding_) conclude();
    return false;
}

void Transfers::endSession() {
    ending_ = true;
    if (!run_) return;
    run_->stop.store(true);
    if (thread_.joinable()) thread_.join();
    run_.reset();
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    std::u8string u8(path.begin(), path.end());
    return std::filesystem::exists(std::filesystem::path(u8), ec);
}

}  // namespace app
