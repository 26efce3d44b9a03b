// The window's transfer commands, Upload and Backup: which dialog they show, what they
// run with the chosen path, and which box reports the outcome; and the life of a
// transfer, which runs on a thread of its own while the window stays alive: its
// progress, Stop, and what closing the window or ending the session does meanwhile.
// The window reaches all this through Env, so the flow can run without a display.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/error.h"
#include "progs/progs.h"
#include "progs/upload.h"
#include "ui/filedialog.h"

namespace app {

struct Box {
    // question: yes and no, no the default; confirm: an upload's plan, its details
    // under the text, "Upload" and "Cancel", Cancel the default.
    enum class Kind { info, error, question, confirm };
    Kind kind;
    std::string title;  // the heading; empty for none
    std::string text;
    std::string details{};  // confirm: one item a line

    bool operator==(const Box&) const = default;
};

// What the window shows while a transfer runs.
struct Progress {
    std::string status;  // the status line
    int value = -1;      // the bar, 0 to 100, or -1 for an indeterminate bar
    // Stop was pressed: Stop stays disabled until the transfer has ended, which may take
    // a moment (a stopped backup reads the rest of the device's listing first).
    bool stopping = false;

    bool operator==(const Progress&) const = default;
};

// A backup or an upload with the workbook's path; it reports to and is stopped
// through the observer. An upload takes the options of its safeguards; a backup has
// none.
using Job = std::function<tu::Result<progs::JobEnd>(const std::string& path, progs::Observer& obs,
                                                    const progs::UploadOptions& opt)>;

struct Env {
    std::function<ui::FileDialogResult(const ui::FileDialogRequest&)> openDialog;
    std::function<ui::FileDialogResult(const ui::FileDialogRequest&)> saveDialog;
    // Shows a box and returns when it is closed; true when a question was answered yes.
    std::function<bool(const Box&)> show;
    std::function<bool(const std::string& path)> fileExists;
    Job getProgs;
    Job setProgs;
    // Keeps the device's programs before an upload stores anything (the safety copy)
    // and gives where. Unset: an upload is the plain one, without the copy, the
    // question and the read-back.
    std::function<tu::Result<std::string>(const std::vector<progs::DeviceProg>&)> keepCopy;
    // The folder of the safety copies, made where it was missing; nothing when it
    // cannot be. The upload's open dialog offers it. None: not offered.
    std::function<std::optional<std::string>()> safetyCopies;
    // The backup name completed with ".xlsx" unless it ends so already.
    std::function<std::string(const std::string& path)> completeName;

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
};

// The upload's open dialog, offering the folder of the safety copies where there is one.
ui::FileDialogRequest uploadDialog(std::optional<std::string> safetyCopies = std::nullopt);
ui::FileDialogRequest backupDialog();

// Asked when completing the name led to a file that exists: the save dialog only
// asked about the name as typed.
Box replaceQuestion(const std::string& path);

// Asked when the window is closed while a transfer runs.
Box quitQuestion(bool backup);

// Asked before an upload's first store, with what it will change.
Box planQuestion(const progs::UploadPlan& plan);
// Asked when the safety copy could not be saved.
Box copyQuestion(const tu::Error& why);

// The transfers of one window, one at a time. Every member is called on the GUI
// thread; the transfer's thread reaches the window only through Env::queueMain, with
// at most about 20 progress updates a second.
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
    // Stop pressed: a backup ends as soon as the device has finished its listing (about
    // 2.5 s at most), writing nothing; an upload after the store in flight.
    void stop();
    // The window is closed or Exit is pressed. True: nothing runs, the run may end now.
    // While a transfer runs the user is asked whether to stop it and quit; on yes the
    // run ends once the transfer has stopped (and its box, if any, has been closed).
    // After Stop nothing is asked: the run ends once the transfer has stopped.
    bool close();
    // Log-off or shut-down: no question and no box; a running transfer is stopped at
    // its next safe point, and this returns once it has ended.
    void endSession();
    bool transferring() const { return run_ != nullptr; }

  private:
    struct Run;

    void start(bool backup, const std::string& path);
    void finished(const std::shared_ptr<Run>& run, const tu::Result<progs::JobEnd>& r);
    void conclude();
    void showProgress(const std::shared_ptr<Run>& run);

    Env env_;
    std::shared_ptr<Run> run_;  // the transfer running, if any
    std::thread thread_;
    bool asking_ = false;         // the quit question is open
    bool quitAfter_ = false;      // the user chose to quit once the transfer ends
    bool ending_ = false;         // the session ends: no more boxes
    std::optional<Box> outcome_;  // of a transfer that ended while the question was open
    bool concluding_ = false;     // the outcome waits for the question to close
};

// Whether a file or folder of this UTF-8 name exists.
bool fileExists(const std::string& path);

}  // namespace app
