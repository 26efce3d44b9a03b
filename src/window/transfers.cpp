

#include "window/transfers.h"

#include <cassert>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "jobs/jobend.h"
#include "jobs/ops.h"
#include "jobs/sentences.h"
#include "jobs/texts.h"
#include "jobs/upload.h"
#include "program/program.h"
#include "records/deviceid.h"
#include "records/history.h"
#include "window/texts.h"
#include "window/worker.h"

namespace window {

namespace {

ui::FileDialogRequest workbookDialog(const char* title, std::string startDir) {
    return {title, std::move(startDir), {{text::kExcelFiles, {"xlsx"}}, {text::kAllFiles, {"*"}}}};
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

// After an upload that may have changed the device and kept its programs before in a
// safety copy: the line that says how to put them back; empty otherwise.
std::string takeBack(const progs::JobEnd& r) {
    if (r.safetyCopy.empty() || (r.stored == 0 && !r.failedStore)) return {};
    std::string s = "\n";
    s += text::kTakeBack;
    return s;
}

// The box after a transfer; none after an upload the user chose not to make, as after
// a cancelled dialog.
std::optional<Box> uploadEnd(const progs::JobEnd& r) {
    const std::string errorTitle(progs::text::kUploadError);
    const std::string done(progs::text::kUploadDone);
    switch (r.ended) {
        case progs::Ended::failed:
            return Box{Box::Kind::error, errorTitle, progs::failedText(r) + takeBack(r)};
        case progs::Ended::done:
            switch (r.readBack) {
                case progs::JobEnd::ReadBack::differs:
                    return Box{Box::Kind::error, errorTitle, r.readBackFound + takeBack(r)};
                case progs::JobEnd::ReadBack::equal:  // a guarded upload: what it did
                    return Box{Box::Kind::info, "", done + "\n" + progs::doneCountsText(r)};
                case progs::JobEnd::ReadBack::none:
                    break;
            }
            return Box{Box::Kind::info, "", done};
        case progs::Ended::stopped:
            // In the read-back every program is stored, also when there was nothing
            // to send.
            if (r.stoppedIn == progs::JobEnd::StoppedIn::readBack) {
                return Box{Box::Kind::info, "", done + "\n" + text::kCheckStopped};
            }
            if (r.total == 0) return Box{Box::Kind::info, "", text::kUploadStoppedEarly};
            return Box{
                Box::Kind::info, "",
                progs::uploadStoppedText(r) + "\n" + progs::uploadStoppedHolds(r) + takeBack(r)};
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
            return Box{Box::Kind::info, "", progs::text::savedTo(path)};
        case progs::Ended::stopped:
            return Box{Box::Kind::info, "", text::kBackupStopped};
        case progs::Ended::cancelled:
        case progs::Ended::declined:
            break;
    }
    return std::nullopt;
}

// A comparison's end shows nothing but its failure: its table was its box.
std::optional<Box> compareEnd(const progs::JobEnd& r) {
    if (r.ended != progs::Ended::failed) return std::nullopt;
    return Box{Box::Kind::error, text::kCompareError, progs::failedText(r)};
}

// The end's box, and after its words the journal's failure, which makes it an error box.
std::optional<Box> endBox(JobKind kind, const progs::JobEnd& r, const std::string& path) {
    if (kind == JobKind::compare) return compareEnd(r);
    const bool backup = kind == JobKind::backup;
    std::optional<Box> box = backup ? backupEnd(r, path) : uploadEnd(r);
    if (r.journalError.empty()) return box;
    const std::string title(backup ? progs::text::kBackupError : progs::text::kUploadError);
    if (!box) return Box{Box::Kind::error, title, r.journalError};
    box->kind = Box::Kind::error;
    box->title = title;
    box->text += "\n" + r.journalError;
    return box;
}

// The box, with the device on its last line where the run knows it.
std::optional<Box> outcome(JobKind kind, const progs::JobEnd& r, const std::string& path,
                           const std::optional<Device>& device) {
    std::optional<Box> box = endBox(kind, r, path);
    if (!box || !device) return box;
    // Appended in two steps: "\n" + a temporary makes GCC 12 at -O3 warn (-Wrestrict).
    box->text += '\n';
    box->text += text::deviceSentence(device->name, device->port);
    return box;
}

// The chooser's answer: the chosen device's port, or nothing.
std::optional<std::string> chosenPort(Run& run, const std::vector<serial::PortEntry>& found,
                                      std::string_view first) {
    std::string entered;
    if (!run.ask(chooseQuestion(found, first), &entered)) {
        run.noneChosen = !run.stop.load();
        return std::nullopt;
    }
    size_t i = 0;
    const auto [end, ec] = std::from_chars(entered.data(), entered.data() + entered.size(), i);
    if (ec != std::errc{} || end != entered.data() + entered.size() || i >= found.size())
        return std::nullopt;
    return found[i].name;
}

const Progress kConnecting{text::kConnecting, -1};

}  // namespace

ui::FileDialogRequest uploadDialog(std::optional<std::string> safetyCopies, std::string startDir) {
    ui::FileDialogRequest r = workbookDialog(text::kOpenTitle, std::move(startDir));
    if (safetyCopies) r.place = ui::FilePlace{text::kSafetyCopies, std::move(*safetyCopies)};
    return r;
}
ui::FileDialogRequest backupDialog(std::string name, std::string startDir) {
    ui::FileDialogRequest r = workbookDialog(text::kSaveTitle, std::move(startDir));
    r.name = std::move(name);
    return r;
}

Box replaceQuestion(const std::string& path) {
    return {Box::Kind::question, text::replaceTitle(baseName(path)), text::replaceText(path)};
}

Box quitQuestion(JobKind kind, Phase phase) {
    if (kind == JobKind::backup) {
        return {Box::Kind::question, text::kQuitBackup, text::kQuitBackupLeaves};
    }
    if (kind == JobKind::compare) {
        return {Box::Kind::question, text::kQuitCompare, text::kQuitBeforeStores};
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
    return {Box::Kind::confirm, text::kUpload, progs::questionSummary(plan),
            progs::questionColumns(), progs::questionRows(plan)};
}

Box copyQuestion(const tu::Error& why) {
    return {Box::Kind::question, "", text::withoutCopyQuestion(why.text)};
}

Box compareBox(const progs::UploadPlan& plan) {
    return {Box::Kind::table, text::kCompare, progs::compareSummary(plan), progs::questionColumns(),
            progs::questionRows(plan)};
}

Box chooseQuestion(const std::vector<serial::PortEntry>& found, std::string_view first) {
    Box b{Box::Kind::choose, text::kChooseTitle, text::chooseText(found.size())};
    for (const serial::PortEntry& e : found) {
        const std::string name = progs::deviceName(e.name, found);
        if (!first.empty() && name == first && b.chosen < 0)
            b.chosen = static_cast<int>(b.choices.size());
        b.choices.push_back(text::deviceLine(name, e.name));
    }
    return b;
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
    std::optional<std::string> path =
        chosenPath(env_.openDialog(uploadDialog(std::move(folder), startFolder())));
    if (!path) return;
    if (env_.chosenFile) env_.chosenFile(*path);
    start(JobKind::upload, *path);
}

void Transfers::backup() {
    if (life_ != Life::idle) return;
    std::optional<std::string> entered = chosenPath(
        env_.saveDialog(backupDialog(env_.backupName ? env_.backupName() : "", startFolder())));
    if (!entered) return;
    if (env_.chosenFile) env_.chosenFile(*entered);
    std::string path = env_.completeName(*entered);
    if (path != *entered && env_.fileExists(path) && !show(replaceQuestion(path))) return;
    start(JobKind::backup, path);
}

std::string Transfers::startFolder() const {
    return env_.startFolder ? env_.startFolder() : ".";
}

void Transfers::restore(const std::string& path, std::string reason, std::string device) {
    if (life_ != Life::idle) return;
    start(JobKind::upload, path, std::move(reason), std::move(device));
}

void Transfers::compare(const std::string& path, std::string about, std::string device) {
    if (life_ != Life::idle || !env_.compare) return;
    start(JobKind::compare, path, std::move(about), std::move(device));
}

// The window's commands are events of the transfer's life (transfers_life.cpp).
void Transfers::stop() {
    on({Event::Kind::stop});
}

bool Transfers::close() {
    return on({Event::Kind::close});
}

void Transfers::endSession() {
    on({Event::Kind::sessionEnds});
}

void Transfers::start(JobKind kind, const std::string& path, std::string reason,
                      std::string device) {
    if (env_.beforeTransfer) env_.beforeTransfer();
    // Every place that ends a run (the transfer's end, the session's, the destructor)
    // joins its thread before it resets run_, and a transfer starts only when idle.
    assert(!thread_.joinable());
    auto run = std::make_shared<Run>(kind, path, env_.queueMain);
    run->self = run;
    run->post = [this](Event e) { on(std::move(e)); };
    run->device = device_;
    run_ = run;
    if (env_.setChooser) {
        // The hook outlives the transfer on the window's port choice: it holds the run
        // weakly, and a run that is over chooses nothing.
        env_.setChooser(
            [weak = std::weak_ptr<Run>(run), first = std::move(device)](
                const std::vector<serial::PortEntry>& found) -> std::optional<std::string> {
                const std::shared_ptr<Run> r = weak.lock();
                if (!r) return std::nullopt;
                return chosenPort(*r, found, first);
            });
    }
    on({Event::Kind::started});
    env_.setTransferring(true);
    env_.showProgress(kConnecting);
    if (kind == JobKind::compare) {
        // The comparison has no way to store: its plan is shown, and that is all.
        // `reason` is the comparison's `about`: the line over its box, where given.
        thread_ = std::thread([run, job = env_.compare, about = std::move(reason)] {
            Run* r = run.get();
            const progs::JobEnd end =
                job(run->path, *run, [r, &about](const progs::UploadPlan& plan) {
                    Box box = compareBox(plan);
                    if (!about.empty()) box.text = about + "\n" + box.text;
                    r->ask(box);
                });
            run->end(outcome(run->kind, end, run->path, run->device));
        });
        return;
    }
    Job job = kind == JobKind::backup ? env_.getProgs : env_.setProgs;
    progs::UploadOptions opt;
    opt.reason = std::move(reason);
    if (kind == JobKind::upload && env_.keepCopy) {
        Run* r = run.get();
        opt.safeguards = progs::Safeguards{
            .keepCopy = env_.keepCopy,
            .withoutCopy = [r](const tu::Error& why) { return r->ask(copyQuestion(why)); },
            .confirm =
                [r](const progs::UploadPlan& plan, std::string& reason) {
                    std::string typed;
                    Box question = planQuestion(plan);
                    question.entry = reason;  // the field starts with the upload's reason
                    if (!r->ask(question, &typed)) return false;
                    // Nothing typed leaves the reason the upload was given.
                    typed = reasonLine(typed);
                    if (!typed.empty()) reason = std::move(typed);
                    return true;
                },
        };
        opt.readBack = true;
    }
    thread_ = std::thread([run, job, opt] {
        const progs::JobEnd r = job(run->path, *run, opt);
        // A choice of none ends the transfer before it has done anything; it says so.
        if (run->noneChosen && r.ended == progs::Ended::stopped)
            run->end(Box{Box::Kind::info, "", text::kNoneChosen});
        else
            run->end(outcome(run->kind, r, run->path, run->device));
    });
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
