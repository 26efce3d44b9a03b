// talven-unit: the operator's window with its three buttons.
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/comparison.h"
#include "jobs/keepers.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "jobs/ops.h"
#include "jobs/portopt.h"
#include "jobs/sentences.h"
#include "jobs/transfer.h"
#include "jobs/upload.h"
#include "program/xlsxname.h"
#include "records/history.h"
#include "records/journal.h"
#include "serial/sysfs.h"
#include "ui/filedialog.h"
#include "ui/ui.h"
#include "window/folders.h"
#include "window/historywin.h"
#include "window/texts.h"
#include "window/transfers.h"

namespace {

// The run's window and what it owns. Made by main, reached by the handlers through
// their data pointer.
struct Window {
    uiWindow* window = nullptr;  // null once the window is destroyed
    uiBox* box = nullptr;
    uiButton* upload = nullptr;
    uiButton* backup = nullptr;
    uiButton* history = nullptr;
    uiButton* exit = nullptr;
    uiLabel* device = nullptr;  // the device line, under the buttons
    // The device the line names, as the history names it: "" before a transfer chose
    // the port. The backup's save dialog suggests it, without listing the ports.
    std::string deviceName;
    uiLabel* status = nullptr;  // these three only while a transfer runs
    uiProgressBar* bar = nullptr;
    uiButton* stop = nullptr;
    // What the transfer's thread has queued for the GUI thread, one uiQueueMain task
    // each; what has not run when the loop ends goes with the window.
    std::mutex tasksMutex;
    std::deque<std::function<void()>> tasks;
    // The transfers run their jobs on `port`, from a thread of their own that their
    // destructor stops and joins. Members are destroyed last to first: `transfers`
    // must stay declared after `port` and `tasks`, so that the thread has ended before
    // what it uses goes away.
    progs::PortChoice port;
    std::unique_ptr<window::Transfers> transfers;
    // Opened by History…; it starts the transfers' comparisons and restores, so it
    // goes before them.
    std::unique_ptr<window::HistoryWindow> historyWindow;
};

bool showBox(Window* w, const window::Box& box, std::string& entered) {
    switch (box.kind) {
        case window::Box::Kind::info:
            uiMsgBox(w->window, box.title.c_str(), box.text.c_str());
            return false;
        case window::Box::Kind::error:
            uiMsgBoxError(w->window, box.title.c_str(), box.text.c_str());
            return false;
        case window::Box::Kind::question:
            return uiMsgBoxQuestion(w->window, box.title.c_str(), box.text.c_str()) != 0;
        case window::Box::Kind::confirm:
        case window::Box::Kind::table: {
            const bool asks = box.kind == window::Box::Kind::confirm;
            std::vector<const char*> headings, cells;
            for (const std::string& h : box.columns) headings.push_back(h.c_str());
            cells.reserve(box.rows.size() * box.columns.size());
            for (const auto& row : box.rows) {
                for (size_t c = 0; c < box.columns.size(); ++c)
                    cells.push_back(c < row.size() ? row[c].c_str() : "");
            }
            char* typed = nullptr;
            const bool yes = uiMsgBoxConfirm(w->window, box.title.c_str(), box.text.c_str(),
                                             static_cast<int>(box.columns.size()), headings.data(),
                                             static_cast<int>(box.rows.size()), cells.data(),
                                             asks ? window::text::kUploadAnswer : nullptr,
                                             asks ? window::text::kCancel : window::text::kClose,
                                             asks ? window::text::kReason : nullptr,
                                             box.entry.c_str(), &typed) != 0;
            if (typed != nullptr) {
                entered = typed;
                uiFreeText(typed);
            }
            return yes;
        }
        case window::Box::Kind::choose: {
            std::vector<const char*> choices;
            for (const std::string& c : box.choices) choices.push_back(c.c_str());
            const int chosen = uiMsgBoxChoose(w->window, box.title.c_str(), box.text.c_str(),
                                              static_cast<int>(choices.size()), choices.data(),
                                              window::text::kOK, window::text::kCancel, box.chosen);
            if (chosen < 0) return false;
            entered = std::to_string(chosen);
            return true;
        }
    }
    return false;
}

void onStop(uiButton*, void* data) {
    static_cast<Window*>(data)->transfers->stop();
}

// The oldest of the window's queued tasks.
void runTask(void* data) {
    auto* w = static_cast<Window*>(data);
    std::function<void()> f;
    {
        std::lock_guard lock(w->tasksMutex);
        if (w->tasks.empty()) return;
        f = std::move(w->tasks.front());
        w->tasks.pop_front();
    }
    f();
}

// Runs f on the GUI thread as a task of the main loop; called from any thread.
void queueMain(Window* w, std::function<void()> f) {
    {
        std::lock_guard lock(w->tasksMutex);
        w->tasks.push_back(std::move(f));
    }
    uiQueueMain(runTask, w);
}

// While a transfer runs its controls take the place of the three buttons, which are
// disabled; the window at rest holds the three buttons alone.
void setTransferring(Window* w, bool on) {
    if (w->historyWindow) w->historyWindow->setTransferring(on);
    for (uiButton* b : {w->upload, w->backup, w->history, w->exit}) {
        if (on) {
            uiControlDisable(uiControl(b));
            uiControlHide(uiControl(b));
        } else {
            uiControlShow(uiControl(b));
            uiControlEnable(uiControl(b));
        }
    }
    if (on) {
        w->status = uiNewLabel("");
        w->bar = uiNewProgressBar();
        w->stop = uiNewButton(window::text::kStop);
        uiButtonOnClicked(w->stop, onStop, w);
        uiButtonSetMnemonic(w->stop, window::text::kStopKey);
        uiBoxAppend(w->box, uiControl(w->status), 1);
        uiBoxAppend(w->box, uiControl(w->bar), 0);
        uiBoxAppend(w->box, uiControl(w->stop), 0);
        // With the buttons away, Stop has the focus, and Escape presses it.
        uiButtonSetEscape(w->stop);
    } else if (w->status != nullptr) {
        uiControlDestroy(uiControl(w->stop));
        uiControlDestroy(uiControl(w->bar));
        uiControlDestroy(uiControl(w->status));
        w->status = nullptr;
        w->bar = nullptr;
        w->stop = nullptr;
    }
}

window::Env windowEnv(Window* w) {
    return {
        // The dialogs and boxes belong to the window, so they never end up behind it.
        .openDialog =
            [w](const ui::FileDialogRequest& r) { return ui::openFileDialog(r, w->window); },
        .saveDialog =
            [w](const ui::FileDialogRequest& r) { return ui::saveFileDialog(r, w->window); },
        .show = [w](const window::Box& box,
                    std::string& entered) { return showBox(w, box, entered); },
        .startFolder =
            [] {
                auto state = progs::stateFolder();
                return state ? window::lastFolder(*state) : std::string();
            },
        // Not remembered: the next dialog starts where this one did; said on standard
        // error, which a terminal shows.
        .chosenFile =
            [](const std::string& path) {
                auto state = progs::stateFolder();
                tu::Result<void> r = state ? window::rememberFolder(*state, path)
                                           : tu::Result<void>(std::unexpected(state.error()));
                if (!r)
                    std::fprintf(stderr, "the folder is not remembered: %s\n",
                                 r.error().text.c_str());
            },
        .fileExists = window::fileExists,
        // Each transfer is kept in the history and written in the journal before its
        // box says it is done; an upload's journal has a line before its first store.
        .getProgs = [w](const std::string& path, progs::Observer& obs,
                        const progs::UploadOptions&) { return progs::backup(w->port, path, obs); },
        .setProgs =
            [w](const std::string& path, progs::Observer& obs, const progs::UploadOptions& opt) {
                return progs::upload(w->port, path, obs, opt);
            },
        // A comparison stores nothing, keeps nothing and writes no journal line.
        .compare =
            [w](const std::string& path, progs::Observer& obs, const progs::ShowComparison& show) {
                return progs::compareWithDevice(w->port, path, obs, show);
            },
        .keepCopy = progs::safetyCopyKeeper(w->port),
        .safetyCopies = []() -> std::optional<std::string> {
            auto folder = progs::madeHistoryFolder();
            if (!folder) return std::nullopt;
            return *folder;
        },
        .completeName = progs::completeXlsxName,
        // Asked only while no transfer runs: the port choice is the GUI thread's then.
        .backupName =
            [w] {
                const std::string day = progs::timeText(progs::localNow()).substr(0, 10);
                return window::text::backupName(w->deviceName, day);
            },
        // The option's value, read at start, is taken once per run as the first
        // port choice would, here on the GUI thread.
        .beforeTransfer = [w] { progs::readPortOption(w->port); },
        .queueMain = [w](std::function<void()> f) { queueMain(w, std::move(f)); },
        .setTransferring = [w](bool on) { setTransferring(w, on); },
        .showProgress =
            [w](const window::Progress& p) {
                if (w->status == nullptr) return;
                uiLabelSetText(w->status, p.status.c_str());
                uiProgressBarSetValue(w->bar, p.value);
                if (p.stopping) uiControlDisable(uiControl(w->stop));
            },
        .quit = [] { uiQuit(); },
        // On the transfer's thread, which owns the port choice while it runs.
        .showDevice =
            [w](const window::Device& d) {
                w->deviceName = d.name;
                if (w->device != nullptr)
                    uiLabelSetText(w->device, window::text::deviceLine(d.name, d.port).c_str());
            },
        // Set while no transfer runs: the port choice is the GUI thread's then.
        .setChooser = [w](progs::ChooseDevice choose) { w->port.chooseOne = std::move(choose); },
    };
}

void onUpload(uiButton*, void* data) {
    static_cast<Window*>(data)->transfers->upload();
}

void onBackup(uiButton*, void* data) {
    static_cast<Window*>(data)->transfers->backup();
}

// The history window, opened once and shown again while it is open.
void onHistory(uiButton*, void* data) {
    auto* w = static_cast<Window*>(data);
    if (w->historyWindow && w->historyWindow->open()) {
        w->historyWindow->reload();
        return;
    }
    w->historyWindow.reset();
    w->historyWindow = std::make_unique<window::HistoryWindow>(window::HistoryWindow::Hooks{
        .folder = progs::existingHistoryFolder,
        // Asked only while no transfer runs: the port choice is the GUI thread's then.
        .currentDevice =
            [w] { return w->port.chosen.empty() ? std::string() : progs::deviceName(w->port); },
        .transferring = [w] { return w->transfers->transferring(); },
        .compare =
            [w](const std::string& path, std::string about, std::string device) {
                w->transfers->compare(path, std::move(about), std::move(device));
            },
        .restore =
            [w](const std::string& path, std::string reason, std::string device) {
                w->transfers->restore(path, std::move(reason), std::move(device));
            },
        .queueMain = [w](std::function<void()> f) { queueMain(w, std::move(f)); },
        .owner = w->window,
    });
}

void onExit(uiButton*, void* data) {
    if (static_cast<Window*>(data)->transfers->close()) uiQuit();
}

int onClosing(uiWindow*, void* data) {
    auto* w = static_cast<Window*>(data);
    if (!w->transfers->close()) return 0;  // asked, and the transfer stops first
    uiQuit();
    w->window = nullptr;  // destroyed as soon as this returns
    return 1;
}

// Log-off or shut-down: a transfer stops at its next safe point, without a question.
int onShouldQuit(void* data) {
    auto* w = static_cast<Window*>(data);
    w->transfers->endSession();
    if (w->window != nullptr) {
        uiControlDestroy(uiControl(w->window));
        w->window = nullptr;
    }
    return 1;
}

void setupUI(void* data) {
    auto* w = static_cast<Window*>(data);
    w->window = uiNewWindow(window::text::kTitle, 320, 160, 1);
    uiWindowOnClosing(w->window, onClosing, w);
    uiOnShouldQuit(onShouldQuit, w);

    w->box = uiNewVerticalBox();
    uiBoxSetPadded(w->box, 1);

    w->upload = uiNewButton(window::text::kUpload);
    uiButtonOnClicked(w->upload, onUpload, w);
    w->backup = uiNewButton(window::text::kBackup);
    uiButtonOnClicked(w->backup, onBackup, w);
    w->history = uiNewButton(window::text::kHistory);
    uiButtonOnClicked(w->history, onHistory, w);
    w->exit = uiNewButton(window::text::kExit);
    uiButtonOnClicked(w->exit, onExit, w);
    uiButtonSetMnemonic(w->upload, window::text::kUploadKey);
    uiButtonSetMnemonic(w->backup, window::text::kBackupKey);
    uiButtonSetMnemonic(w->history, window::text::kHistoryKey);
    uiButtonSetMnemonic(w->exit, window::text::kExitKey);
    uiBoxAppend(w->box, uiControl(w->upload), 1);
    uiBoxAppend(w->box, uiControl(w->backup), 1);
    uiBoxAppend(w->box, uiControl(w->history), 1);
    uiBoxAppend(w->box, uiControl(w->exit), 1);
    // Under the buttons, and above the status line while a transfer runs.
    w->device = uiNewLabel(window::text::kNoDevice);
    uiBoxAppend(w->box, uiControl(w->device), 0);
    uiWindowSetChild(w->window, uiControl(w->box));
    uiWindowSetMargined(w->window, 1);
    uiControlShow(uiControl(w->window));
}

// A malformed command line, or -h, in a box: the window has no console, so what goes
// to standard error (it goes there too) is seen only from a terminal. Returns the
// status the run ends with.
int commandLineBox(const progs::PortArgs& cmd) {
    std::fputs(cmd.err.c_str(), stderr);
    std::fflush(stderr);
    if (cmd.exitCode == 0) {
        uiMsgBox(nullptr, "", cmd.err.c_str());
    } else {
        // The complaint as the heading, the usage below it.
        const size_t nl = cmd.err.find('\n');
        std::string rest = nl == std::string::npos ? "" : cmd.err.substr(nl + 1);
        while (!rest.empty() && rest.back() == '\n') rest.pop_back();
        uiMsgBoxError(nullptr, cmd.err.substr(0, nl).c_str(), rest.c_str());
    }
    return cmd.exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    Window w;
    // The command line is read now, before the window shows: a shortcut with a faulty
    // one shows the complaint at once, not at the first transfer.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const progs::PortArgs cmd = progs::parsePortArgs(args, argc > 0 ? argv[0] : "talven-unit");
    w.port.optionSource = [port = cmd.port] { return port; };
    if (!cmd.sysRoot.empty() || !cmd.devRoot.empty()) {
        w.port.lister = [sys = cmd.sysRoot.empty() ? "/sys" : cmd.sysRoot,
                         dev = cmd.devRoot.empty() ? "/dev" : cmd.devRoot] {
            return serial::listPortsIn(sys, dev);
        };
    }
    w.transfers = std::make_unique<window::Transfers>(windowEnv(&w));

    uiInitOptions options{};
    if (const char* err = uiInit(&options)) {
        uiShowInitError(err);  // (GTK: no display, the run ends quietly)
        uiFreeInitError(err);
        if (cmd.exitCode >= 0) std::fputs(cmd.err.c_str(), stderr);
        return cmd.exitCode >= 0 ? cmd.exitCode : 0;
    }
    if (cmd.exitCode >= 0) return commandLineBox(cmd);
    uiQueueMain(setupUI, &w);
    uiMain();
    return 0;
}
