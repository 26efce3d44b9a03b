#include "window/transfers.h"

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
#include "window/texts.h"

namespace window {

namespace {

using Clock = std::chrono::steady_clock;

ui::FileDialogRequest workbookDialog(const char* title) {
    return {title, ".", {{text::kExcelFiles, {"xlsx"}}, {text::kAllFiles, {"*"}}}};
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
// a cancelled dialog, and none after an upload the user chose not to make.
std::optional<Box> uploadEnd(const progs::JobEnd& r) {
    const std::string errorTitle(progs::text::kUploadError);
    const std::string done(progs::text::kUploadDone);
    switch (r.ended) {
        case progs::Ended::failed:
            return Box{Box::Kind::error, errorTitle, progs::failedText(r)};
        case progs::Ended::done:
            switch (r.check) {
                case progs::JobEnd::Check::differs:
                    return Box{Box::Kind::error, errorTitle, r.checkText};
                case progs::JobEnd::Check::equal:  // a guarded upload: what it did
                    return Box{Box::Kind::info, "", done + "\n" + progs::doneCountsText(r)};
                case progs::JobEnd::Check::none:
                    break;
            }
            return Box{Box::Kind::info, "", done};
        case progs::Ended::stopped:
            // In the read-back every program is stored, also when there was nothing
            // to send.
            if (r.stoppedIn == progs::JobEnd::StoppedIn::readBack) {
                return Box{Box::Kind::info, "", done + "\n" + text::kCheckStopped};
            }
            if (r.total == 0) return std::nullopt;  // it knew of nothing to store yet
            return Box{Box::Kind::info, "", progs::uploadStoppedText(r)};
        case progs::Ended::cancelled:
        case progs::Ended::declined:
            return std::nullopt;  // the user chose so, and knows
    }
    return std::nullopt;
}

std::optional<Box> backupEnd(const progs::JobEnd& r, const std::string& path) {
    switch (r.ended) {
        case progs::Ended::failed:
            return Box{Box::Kind::error, std::string(progs::text::kBackupError),
                       progs::failedText(r)};
        case progs::Ended::done:
            return Box{Box::Kind::info, "", std::string(progs::text::kSavedTo) + path};
        case progs::Ended::stopped:
        case progs::Ended::cancelled:
        case progs::Ended::declined:
            break;
    }
    return std::nullopt;
}

// The end's box, and after its words the journal's failure, which makes it an error box.
std::optional<Box> outcome(bool backup, const progs::JobEnd& r, const std::string& path) {
    std::optional<Box> box = backup ? backupEnd(r, path) : uploadEnd(r);
    if (r.journalError.empty()) return box;
    const std::string title(backup ? progs::text::kBackupError : progs::text::kUploadError);
    if (!box) return Box{Box::Kind::error, title, r.journalError};
    box->kind = Box::Kind::error;
    box->title = title;
    box->text += "\n" + r.journalError;
    return box;
}

using text::kEllipsis;
const Progress kConnecting{text::kConnecting, -1};

}  // namespace

// An answer to a transfer's question, given on the GUI thread, awaited on the
// transfer's.
struct Transfers::Answer {
    void give(bool yes, std::string entered = {}) {
        std::lock_guard lock(m);
        if (!this->yes) {
            this->yes = yes;
            this->entered = std::move(entered);
        }
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> yes;
    std::string entered;  // what was typed in the box's field, on yes
};

// What the transfer's thread and the GUI thread share: the stop request and the
// progress not yet shown.
struct Transfers::Run : progs::Observer {
    Run(bool backup, std::string path, std::function<void(std::function<void()>)> queueMain)
        : backup(backup), path(std::move(path)), queueMain(std::move(queueMain)) {}

    void searching(const std::string& port) override {
        update({progs::text::searching(port, kEllipsis), -1});
    }
    void received(int count) override {
        if (!step_) enter(Phase::listing);
        update({progs::text::listed(count, step_, kEllipsis), -1});
    }
    void step(Step s) override {
        step_ = s;
        switch (s) {
            case Step::reading:
                enter(Phase::reading);
                break;
            case Step::saving:
                enter(Phase::saving);
                update({progs::text::savingCopy(kEllipsis), -1});
                break;
            case Step::checking:
                enter(Phase::checking);
                break;
        }
    }
    // On the transfer's thread: asks the user on the GUI thread and waits for the
    // answer; no when the transfer is stopped meanwhile. On yes, `entered` (where
    // given) takes what was typed in the box's field.
    bool ask(const Box& box, std::string* entered = nullptr) {
        auto answer = std::make_shared<Answer>();
        queueMain([answer, box, self = self.lock()] {
            if (!self || !self->asks) return answer->give(false);
            self->asks(self, box, answer);
        });
        std::unique_lock lock(answer->m);
        // The stop is a flag, not a notification: look at it now and then.
        while (!answer->cv.wait_for(lock, std::chrono::milliseconds(50),
                                    [&] { return answer->yes.has_value(); })) {
            if (stop.load()) return false;
        }
        if (*answer->yes && entered != nullptr) *entered = answer->entered;
        return *answer->yes;
    }
    // The window's standard output is seen only from a terminal; the line goes there
    // as the tool has always written it.
    void unreadable(std::string_view text) override { tu::printLine(text); }
    void storing(int n, int total) override {
        enter(Phase::storing);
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
    // Set before the thread starts, called on the GUI thread:
    std::function<void()> showTask;  // shows the latest progress
    std::function<void(const std::shared_ptr<Run>&, Box, std::shared_ptr<Answer>)> asks;
    std::function<void(const std::shared_ptr<Run>&, Phase)> entered;
    std::weak_ptr<Run> self;  // set before the thread starts
    std::atomic<bool> stop{false};

  private:
    // Tells the window of a new phase; a few times in a transfer, so not rate-limited.
    void enter(Phase p) {
        if (phase_ == p) return;
        phase_ = p;
        queueMain([p, self = self.lock()] {
            if (self && self->entered) self->entered(self, p);
        });
    }

    // On the transfer's thread only:
    std::optional<Step> step_;  // the upload's step, once it has told one
    Phase phase_ = Phase::connecting;
    std::mutex m;
    Progress latest;  // guarded by m
    bool queued = false;
    Clock::time_point lastQueued{};
    std::atomic<bool> changed{false};
};

ui::FileDialogRequest uploadDialog(std::optional<std::string> safetyCopies) {
    ui::FileDialogRequest r = workbookDialog(text::kOpenTitle);
    if (safetyCopies) r.place = ui::FilePlace{text::kSafetyCopies, std::move(*safetyCopies)};
    return r;
}
ui::FileDialogRequest backupDialog(std::string name) {
    ui::FileDialogRequest r = workbookDialog(text::kSaveTitle);
    r.name = std::move(name);
    return r;
}

Box replaceQuestion(const std::string& path) {
    return {Box::Kind::question, text::replaceTitle(baseName(path)), text::replaceText(path)};
}

Box quitQuestion(bool backup, Phase phase) {
    if (backup) {
        return {Box::Kind::question, text::kQuitBackup, text::kQuitBackupLeaves};
    }
    switch (phase) {
        case Phase::connecting:
        case Phase::listing:
        case Phase::reading:
        case Phase::saving:
            break;
        case Phase::storing:
            return {Box::Kind::question, text::kQuitUpload, text::kQuitWhileStoring};
        case Phase::checking:
            return {Box::Kind::question, text::kQuitCheck, text::kQuitWhileChecking};
    }
    return {Box::Kind::question, text::kQuitUpload, text::kQuitBeforeStores};
}

Box planQuestion(const progs::UploadPlan& plan) {
    return {Box::Kind::confirm, text::kUpload, progs::planSummary(plan), progs::planLines(plan)};
}

Box copyQuestion(const tu::Error& why) {
    return {Box::Kind::question, "", text::withoutCopyQuestion(why.text)};
}

Transfers::Transfers(Env env) : env_(std::move(env)) {}

Transfers::~Transfers() {
    if (run_) run_->stop.store(true);
    if (thread_.joinable()) thread_.join();
}

void Transfers::upload() {
    if (life_ != Life::idle) return;
    std::optional<std::string> folder;
    if (env_.safetyCopies) folder = env_.safetyCopies();
    std::optional<std::string> path = chosenPath(env_.openDialog(uploadDialog(std::move(folder))));
    if (!path) return;
    start(false, *path);
}

void Transfers::backup() {
    if (life_ != Life::idle) return;
    std::optional<std::string> entered =
        chosenPath(env_.saveDialog(backupDialog(env_.backupName ? env_.backupName() : "")));
    if (!entered) return;
    std::string path = env_.completeName(*entered);
    if (path != *entered && env_.fileExists(path) && !show(replaceQuestion(path))) return;
    start(true, path);
}

void Transfers::stop() {
    on({Event::Kind::stop});
}

bool Transfers::close() {
    return on({Event::Kind::close});
}

void Transfers::endSession() {
    on({Event::Kind::sessionEnds});
}

bool Transfers::on(Event e) {
    using K = Event::Kind;
    // Events of a transfer that is over (the session ended and waited for it) change
    // nothing; its question is answered no.
    if (e.run && e.run != run_) {
        if (e.answer) e.answer->give(false);
        return false;
    }
    switch (e.kind) {
        case K::started:
            life_ = Life::running;
            phase_ = Phase::connecting;
            return false;

        case K::phase:
            phase_ = e.phase;
            return false;

        case K::stop:
            if (life_ != Life::running) return false;
            life_ = Life::stopping;
            requestStop();
            return false;

        case K::close:
            switch (life_) {
                case Life::idle:
                    return true;
                case Life::running: {
                    life_ = Life::askingQuit;
                    const bool yes = show(quitQuestion(run_->backup, phase_));
                    on({K::quitAnswered, {}, {}, yes});
                    return false;
                }
                case Life::stopping:
                    // The user has said so once; the run ends when the transfer has.
                    life_ = Life::quitting;
                    return false;
                case Life::asking:  // its box is open: that is answered first
                case Life::askingQuit:
                case Life::endedWhileAsked:
                case Life::quitting:
                case Life::closing:
                case Life::sessionEnding:
                    return false;
            }
            return false;

        case K::quitAnswered:
            if (life_ == Life::endedWhileAsked) {
                life_ = e.yes ? Life::closing : Life::idle;
                std::optional<Box> outcome = std::move(outcome_);
                outcome_.reset();
                conclude(std::move(outcome), e.yes);
                if (life_ == Life::closing) life_ = Life::idle;  // the run ends: nothing runs
                return false;
            }
            if (life_ != Life::askingQuit) return false;  // the session ended meanwhile
            if (e.yes) {
                life_ = Life::quitting;
                requestStop();
                if (pending_) pending_->answer->give(false);
                pending_.reset();
                return false;
            }
            life_ = Life::running;
            if (pending_) {
                Event asked = std::move(*pending_);
                pending_.reset();
                on(std::move(asked));
            }
            return false;

        case K::asks:
            if (life_ == Life::askingQuit) {
                pending_ = std::move(e);
                return false;
            }
            if (life_ != Life::running || run_->stop.load()) {
                e.answer->give(false);
                return false;
            }
            life_ = Life::asking;
            {
                std::string entered;
                const bool yes = env_.show(*e.box, entered);
                // The session may have ended while it was open.
                e.answer->give(yes && life_ == Life::asking, std::move(entered));
            }
            if (life_ == Life::asking) life_ = Life::running;
            return false;

        case K::ended:
            if (thread_.joinable()) thread_.join();
            run_.reset();
            if (pending_) pending_->answer->give(false);
            pending_.reset();
            switch (life_) {
                case Life::askingQuit:  // shown when the question is answered
                    life_ = Life::endedWhileAsked;
                    outcome_ = std::move(e.box);
                    return false;
                case Life::quitting:
                    life_ = Life::closing;
                    conclude(std::move(e.box), true);
                    if (life_ == Life::closing) life_ = Life::idle;  // the run ends: nothing runs
                    return false;
                case Life::running:
                case Life::asking:
                case Life::stopping:
                    life_ = Life::idle;
                    conclude(std::move(e.box), false);
                    return false;
                case Life::idle:
                case Life::endedWhileAsked:
                case Life::closing:
                case Life::sessionEnding:
                    return false;
            }
            return false;

        case K::sessionEnds:
            life_ = Life::sessionEnding;
            if (pending_) pending_->answer->give(false);
            pending_.reset();
            outcome_.reset();
            if (run_) {
                run_->stop.store(true);
                if (thread_.joinable()) thread_.join();
                run_.reset();
            }
            return false;
    }
    return false;
}

void Transfers::start(bool backup, const std::string& path) {
    if (env_.beforeTransfer) env_.beforeTransfer();
    // Every place that ends a run (the transfer's end, the session's, the destructor)
    // joins its thread before it resets run_, and a transfer starts only when idle.
    assert(!thread_.joinable());
    auto run = std::make_shared<Run>(backup, path, env_.queueMain);
    run->self = run;
    std::weak_ptr<Run> weak = run;
    run->showTask = [this, weak] {
        if (auto r = weak.lock()) showProgress(r);
    };
    run->asks = [this](const std::shared_ptr<Run>& r, Box box, std::shared_ptr<Answer> answer) {
        on({Event::Kind::asks, r, {}, false, std::move(box), std::move(answer)});
    };
    run->entered = [this](const std::shared_ptr<Run>& r, Phase p) {
        on({Event::Kind::phase, r, p});
    };
    run_ = run;
    on({Event::Kind::started});
    env_.setTransferring(true);
    env_.showProgress(kConnecting);
    Job job = backup ? env_.getProgs : env_.setProgs;
    progs::UploadOptions opt;
    if (!backup && env_.keepCopy) {
        Run* r = run.get();
        opt.safeguards = progs::Safeguards{
            .keepCopy = env_.keepCopy,
            .withoutCopy = [r](const tu::Error& why) { return r->ask(copyQuestion(why)); },
            .confirm =
                [r](const progs::UploadPlan& plan, std::string& reason) {
                    std::string typed;
                    if (!r->ask(planQuestion(plan), &typed)) return false;
                    // Nothing typed leaves the reason the upload was given.
                    typed = reasonLine(typed);
                    if (!typed.empty()) reason = std::move(typed);
                    return true;
                },
        };
        opt.readBack = true;
    }
    thread_ = std::thread([this, run, job, opt] {
        const progs::JobEnd r = job(run->path, *run, opt);
        std::optional<Box> box = outcome(run->backup, r, run->path);
        run->queueMain([this, run, box] { on({Event::Kind::ended, run, {}, false, box}); });
    });
}

void Transfers::showProgress(const std::shared_ptr<Run>& run) {
    Progress p = run->take();
    // A task queued before the end, or after Stop, shows nothing.
    if (run != run_ || run->stop.load()) return;
    env_.showProgress(p);
}

void Transfers::requestStop() {
    if (!run_ || run_->stop.exchange(true)) return;
    env_.showProgress({progs::text::stopping(kEllipsis), -1, true});
}

// The buttons back, the outcome's box and, when the user chose to quit, the end of the
// run; no box and no quit once the session ends (it may end while the box is open).
void Transfers::conclude(std::optional<Box> outcome, bool quit) {
    env_.setTransferring(false);
    if (outcome && life_ != Life::sessionEnding) show(*outcome);
    if (quit && life_ != Life::sessionEnding) env_.quit();
}

bool Transfers::show(const Box& box) {
    std::string entered;
    return env_.show(box, entered);
}

std::string reasonLine(std::string_view typed) {
    std::string line;
    line.reserve(typed.size());
    bool broken = false;  // since the last control character, only spaces came
    for (char ch : typed) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7f) {
            // CR LF, or any run of them with the spaces around it, is one space
            while (!line.empty() && line.back() == ' ') line.pop_back();
            line += ' ';
            broken = true;
        } else if (ch != ' ' || !broken) {
            line += ch;
            broken = false;
        }
    }
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    std::u8string u8(path.begin(), path.end());
    return std::filesystem::exists(std::filesystem::path(u8), ec);
}

}  // namespace window
