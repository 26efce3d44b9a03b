// The window's transfer commands, Upload and Backup: which dialog they show, what they
// run with the chosen path, and which box reports the outcome; and the transfer, which
// runs on a thread of its own while the window stays alive: its progress, Stop, and
// what closing the window or ending the session does meanwhile. Its life is
// window/life.h and transfers_life.cpp, its thread's observer window/worker.h.
// The window reaches all this through Env, so the flow can run without a display.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "jobs/comparison.h"
#include "jobs/jobend.h"
#include "jobs/observer.h"
#include "jobs/ops.h"
#include "jobs/upload.h"
#include "program/program.h"
#include "ui/filedialog.h"
#include "window/life.h"
#include "window/shown.h"

namespace window {

// A backup or an upload with the workbook's path; it reports to and is stopped
// through the observer. An upload takes the options of its safeguards; a backup has
// none.
using Job = std::function<progs::JobEnd(const std::string& path, progs::Observer& obs,
                                        const progs::UploadOptions& opt)>;

struct Env {
    std::function<ui::FileDialogResult(const ui::FileDialogRequest&)> openDialog;
    std::function<ui::FileDialogResult(const ui::FileDialogRequest&)> saveDialog;
    // Shows a box and returns when it is closed; true when a question was answered yes.
    // A confirm box answered yes puts what was typed in its field into `entered`.
    std::function<bool(const Box&, std::string& entered)> show;
    // The folder the file dialogs start in, asked as each opens (folders.h lastFolder;
    // empty: the user's Documents). Unset: the process's current folder.
    std::function<std::string()> startFolder{};
    // A file the operator chose in a dialog: the next dialog starts in its folder.
    std::function<void(const std::string& path)> chosenFile{};
    std::function<bool(const std::string& path)> fileExists;
    Job getProgs;
    Job setProgs;
    // The comparison of a workbook with the device (progs::compareWithDevice), which
    // shows its plan through the hook it is given. Unset: no comparison.
    std::function<progs::JobEnd(const std::string& path, progs::Observer& obs,
                                const progs::ShowComparison& show)>
        compare{};
    // Keeps the device's programs before an upload stores anything (the safety copy)
    // and gives where. Unset: an upload is the plain one, without the copy, the
    // question and the read-back.
    std::function<tu::Result<std::string>(const std::vector<progs::DeviceProg>&)> keepCopy;
    // The folder of the safety copies, made where it was missing; nothing when it
    // cannot be. The upload's open dialog offers it. None: not offered.
    std::function<std::optional<std::string>()> safetyCopies;
    // The backup name completed with ".xlsx" unless it ends so already.
    std::function<std::string(const std::string& path)> completeName;
    // The name the backup's save dialog suggests (text::backupName), asked as it opens.
    // Unset: none.
    std::function<std::string()> backupName{};

    // On the GUI thread, right before a transfer's thread starts.
    std::function<void()> beforeTransfer;
    // Runs f on the GUI thread as a task of the main loop; called from the transfer's
    // thread, and must not wait for the GUI thread.
    std::function<void(std::function<void()> f)> queueMain;
    // true: the window shows the status line, the progress bar and Stop in place of
    // its three buttons, which are disabled; false: the buttons again.
    std::function<void(bool transferring)> setTransferring;
    std::function<void(const Progress&)> showProgress;
    // Ends the run: the main loop ends.
    std::function<void()> quit;

    // The window's line under its buttons: the device a transfer's port choice chose.
    std::function<void(const Device&)> showDevice{};
    // Given, right before each transfer's thread starts, how that transfer asks which
    // of several devices found to use (progs::PortChoice::chooseOne). Unset: a search
    // that finds several fails.
    std::function<void(progs::ChooseDevice)> setChooser{};
};

// The upload's open dialog, offering the folder of the safety copies where there is one,
// starting in `startDir` (ui::FileDialogRequest).
ui::FileDialogRequest uploadDialog(std::optional<std::string> safetyCopies = std::nullopt,
                                   std::string startDir = ".");
// The backup's save dialog, suggesting `name` where it is not empty.
ui::FileDialogRequest backupDialog(std::string name = {}, std::string startDir = ".");

// Asked when completing the name led to a file that exists: the save dialog only
// asked about the name as typed.
Box replaceQuestion(const std::string& path);

// Asked when the window is closed while a transfer runs: what Yes leaves in the phase
// the transfer is in.
Box quitQuestion(JobKind kind, Phase phase);

// Asked before an upload's first store, with what it will change.
Box planQuestion(const progs::UploadPlan& plan);
// Asked when the safety copy could not be saved.
Box copyQuestion(const tu::Error& why);
// What a comparison with the device shows: the plan of an upload of the workbook, to be
// looked at and closed.
Box compareBox(const progs::UploadPlan& plan);
// Asked when the search found several devices (`found`, in the listing's order): one
// choice per device, its name and port; the device named `first` chosen as it opens
// where it is among them.
Box chooseQuestion(const std::vector<serial::PortEntry>& found, std::string_view first = {});

// The transfers of one window, one at a time. Every member is called on the GUI
// thread; the transfer's thread reaches the window only through Env::queueMain, with
// at most about 20 progress updates a second.
//
// One box at a time: a transfer's own question waits while the quit question is open,
// and is answered no without being shown once the answer to that was yes.
class Transfers {
  public:
    explicit Transfers(Env env);
    // Stops a transfer still running and waits for its thread.
    ~Transfers();
    Transfers(const Transfers&) = delete;
    Transfers& operator=(const Transfers&) = delete;

    // Open dialog, then the upload on its thread; the outcome box when it has ended.
    void upload();
    // Save dialog, name completion, then the backup on its thread; the outcome box.
    void backup();
    // The upload of the workbook at `path` without a dialog, guarded as upload() is,
    // its question's field starting with `reason` (a restore of a version). Where the
    // search finds several devices, the one named `device` is chosen as it asks.
    void restore(const std::string& path, std::string reason, std::string device = {});
    // Reads the device's programs and shows what an upload of the workbook at `path`
    // would change (compareBox); stores nothing, keeps no copy and writes no journal
    // line. A box only when it fails. `about`, where given, heads the box's summary;
    // `device` as restore's.
    void compare(const std::string& path, std::string about = {}, std::string device = {});
    // Stop pressed: a backup ends as soon as the device has finished its listing (about
    // 2.5 s at most), writing nothing; an upload after the store in flight, and before
    // its first store nothing is stored.
    void stop();
    // The window is closed or Exit is pressed. True: nothing runs, the run may end now.
    // While a transfer runs the user is asked whether to stop it and quit, in the words
    // of its phase; on yes the run ends once the transfer has stopped (and its box, if
    // any, has been closed). After Stop nothing is asked: the run ends once the
    // transfer has stopped. While another box is open nothing is asked.
    bool close();
    // Log-off or shut-down: no question and no box; a running transfer is stopped at
    // its next safe point, and this returns once it has ended.
    void endSession();
    // A transfer's thread is running.
    bool transferring() const { return run_ != nullptr; }

  private:
    // Every way the transfer's life goes, in one place (transfers_life.cpp): hands e to the
    // handler of its kind. Called again from within while a box is open (its main loop
    // runs on). The result is close()'s.
    bool on(Event e);
    void onStarted();
    void onPhase(Phase p);
    void onProgress();
    void onStop();
    bool onClose();
    void onQuitAnswered(bool yes);
    void onAsks(Event e);
    void onEnded(std::optional<Box> outcome);
    void onSessionEnds();
    void onDevice(const Device& d);
    // Every change of the life goes through here.
    void become(Life next);

    // `reason`: an upload's; a comparison's `about`. `device`: chosen first where the
    // search asks.
    void start(JobKind kind, const std::string& path, std::string reason = {},
               std::string device = {});
    std::string startFolder() const;
    // A box without a field.
    bool show(const Box& box);
    void conclude(std::optional<Box> outcome, bool quit);
    void requestStop();
    // The transfer's thread has ended: joined, and its run forgotten; a question of it
    // that waits is answered no.
    void forgetRun();

    Env env_;
    Life life_ = Life::idle;
    Phase phase_ = Phase::connecting;
    std::shared_ptr<Run> run_;  // the transfer whose thread runs, if any
    std::thread thread_;
    // askingQuit: the transfer's question that waits for the quit question to close.
    std::optional<Event> pending_;
    std::optional<Box> outcome_;  // endedWhileAsked
    // The device of the run, once a transfer's port choice has chosen it.
    std::optional<Device> device_;
};

// The operator's reason as typed, made one line: each run of line breaks, tabs and
// other control characters becomes a space, and the spaces around it go.
std::string reasonLine(std::string_view typed);

// Whether a file or folder of this UTF-8 name exists.
bool fileExists(const std::string& path);

}  // namespace window
