/*
 * Builds and drives a window that shows a history folder: a combobox of devices, and two lists
 * with the chosen device's versions and journal. reload() reads the index on a thread, which
 * passes it through the shared mailbox to queueMain; read() then joins the thread and refills the
 * controls. The selections live in the controls as row numbers and are looked up in index_ at each
 * use, so the rows must match index_. window_ is null once the window is closed, though the object
 * may live on, so methods that can run after that check it first.
 */
#include "window/historywin.h"

#include <algorithm>

#include "window/texts.h"

namespace window {

namespace {

// The cells of a table's lines, line by line, as uiListViewSetRows takes them.
template <class Line>
void setRows(uiListView* l, const std::vector<Line>& lines) {
    // The pointers borrow the strings in `lines`, which must stay unchanged until
    // uiListViewSetRows returns. Two lines of three cells give six pointers and a row count of 2.
    std::vector<const char*> cells;
    for (const Line& line : lines) {
        for (const std::string& cell : line) cells.push_back(cell.c_str());
    }
    uiListViewSetRows(l, static_cast<int>(lines.size()), cells.data());
}

void enable(uiControl* c, bool on) {
    if (on) {
        uiControlEnable(c);
    } else {
        uiControlDisable(c);
    }
}

void show(uiControl* c, bool on) {
    if (on) {
        uiControlShow(c);
    } else {
        uiControlHide(c);
    }
}

}  // namespace

HistoryWindow::HistoryWindow(Hooks hooks) : hooks_(std::move(hooks)) {
    // The thread reaches queueMain through the mailbox and not through this object, which may be
    // gone by the time the read ends.
    mailbox_->queueMain = hooks_.queueMain;
    window_ = uiNewWindow(text::kHistoryTitle, 760, 560, 0);
    uiWindowOnClosing(window_, onClosing, this);
    uiBox* box = uiNewVerticalBox();
    uiBoxSetPadded(box, 1);

    status_ = uiNewLabel("");
    uiBoxAppend(box, uiControl(status_), 0);
    uiBoxAppend(box, uiControl(uiNewLabel(text::kDevice)), 0);
    devices_ = uiNewCombobox();
    uiComboboxOnSelected(devices_, onDevice, this);
    uiBoxAppend(box, uiControl(devices_), 0);

    uiBoxAppend(box, uiControl(uiNewLabel(text::kVersions)), 0);
    versionList_ = uiNewListView(text::kVersions, static_cast<int>(progs::kVersionColumns.size()),
                                 progs::kVersionColumns.data());
    uiListViewOnSelectionChanged(versionList_, onVersion, this);
    uiBoxAppend(box, uiControl(versionList_), 1);

    uiBox* buttons = uiNewHorizontalBox();
    uiBoxSetPadded(buttons, 1);
    compare_ = uiNewButton(text::kCompare);
    uiButtonOnClicked(compare_, onCompare, this);
    restore_ = uiNewButton(text::kRestore);
    uiButtonOnClicked(restore_, onRestore, this);
    waiting_ = uiNewLabel(text::kHistoryWaits);
    uiBoxAppend(buttons, uiControl(compare_), 0);
    uiBoxAppend(buttons, uiControl(restore_), 0);
    uiBoxAppend(buttons, uiControl(waiting_), 1);
    uiBoxAppend(box, uiControl(buttons), 0);

    uiBoxAppend(box, uiControl(uiNewLabel(text::kJournal)), 0);
    journalList_ =
        uiNewListView(text::kJournal, static_cast<int>(progs::kJournalLineColumns.size()),
                      progs::kJournalLineColumns.data());
    uiBoxAppend(box, uiControl(journalList_), 1);

    uiBox* bottom = uiNewHorizontalBox();
    // An empty stretchy label takes the spare width and so pushes the Close button to the right.
    uiBoxAppend(bottom, uiControl(uiNewLabel("")), 1);
    uiButton* close = uiNewButton(text::kClose);
    uiButtonOnClicked(close, onClose, this);
    uiBoxAppend(bottom, uiControl(close), 0);
    uiBoxAppend(box, uiControl(bottom), 0);

    uiWindowSetChild(window_, uiControl(box));
    uiWindowSetMargined(window_, 1);
    if (hooks_.owner != nullptr) uiWindowSetBeside(window_, hooks_.owner);
    uiControlShow(uiControl(window_));
    // Escape closes the window.
    uiButtonSetEscape(close);
    // Comes last because a folder that cannot be had makes reload() call read() at once, and that
    // fills the controls made above.
    reload();
}

HistoryWindow::~HistoryWindow() {
    {
        // The lock waits out a thread that is just queuing its result; one that comes later finds
        // queueMain empty and drops it. A task already queued holds self_ only weakly and does
        // nothing once that is gone.
        std::lock_guard lock(mailbox_->m);
        mailbox_->queueMain = nullptr;
    }
    // Left to end on its own: it holds only what is its own or shared with it.
    if (reading_.joinable()) reading_.detach();
    if (window_ != nullptr) uiControlDestroy(uiControl(window_));
}

// One read runs at a time. A call during a read only sets again_, and read() starts the next one,
// so three calls during one read cost one further read. reading_ stays joinable until read() has
// joined it, which also covers a result that is queued but not yet taken.
void HistoryWindow::reload() {
    if (window_ == nullptr) return;
    if (reading_.joinable()) {
        again_ = true;
        return;
    }
    auto folder = hooks_.folder();
    if (!folder) {
        // The error takes the same path as a failed read; no thread is running here, so read()
        // skips the join.
        read(tu::fail(folder.error()));
        return;
    }
    readingFolder_ = *folder;
    showStatus();
    std::weak_ptr<HistoryWindow*> self = self_;
    reading_ = std::thread([self, folder = *folder, mailbox = mailbox_] {
        // The shared_ptr lets the queued task be copied without copying the index. The read is
        // done before the lock is taken, so the destructor never waits for the disk.
        auto index =
            std::make_shared<tu::Result<progs::HistoryIndex>>(progs::readHistoryIndex(folder));
        std::lock_guard lock(mailbox->m);
        if (!mailbox->queueMain) return;
        mailbox->queueMain([self, index] {
            if (auto h = self.lock()) (*h)->read(std::move(*index));
        });
    });
}

void HistoryWindow::read(tu::Result<progs::HistoryIndex> index) {
    // The thread's last act was to queue this task.
    if (reading_.joinable()) reading_.join();
    readingFolder_.clear();
    if (window_ == nullptr) return;
    // The name and the path are copied out, since both pointers point into index_, which is
    // replaced below.
    const progs::HistoryDevice* was = chosenDevice();
    const std::string device = was != nullptr ? was->name : "";
    const progs::HistoryVersion* v = chosenVersion();
    const std::string version = v != nullptr ? v->copy.path : "";

    problem_.clear();
    if (index) {
        index_ = std::move(*index);
    } else {
        index_ = {};
        problem_ = text::historyUnread(index.error().text);
    }
    uiComboboxClear(devices_);
    for (const auto& d : index_.devices) uiComboboxAppend(devices_, d.name.c_str());
    // The device chosen before, else the one the transfers talk to (asked only while
    // none runs: the port choice is the transfer's then), else the first.
    auto named = [this](const std::string& name) {
        return std::find_if(index_.devices.begin(), index_.devices.end(),
                            [&](const progs::HistoryDevice& d) { return d.name == name; });
    };
    // With devices A, B and C and B chosen before, `at` stays at B and row 1 is selected. If B is
    // gone and the current device is C, row 2 is; if neither is found, row 0; with no devices, -1.
    auto at = named(device);
    if ((device.empty() || at == index_.devices.end()) && !hooks_.transferring())
        at = named(hooks_.currentDevice());
    if (at == index_.devices.end()) at = index_.devices.begin();
    uiComboboxSetSelected(
        devices_, at == index_.devices.end() ? -1 : static_cast<int>(at - index_.devices.begin()));
    showDevice();
    // The version chosen before stays chosen (after a comparison, say).
    if (const progs::HistoryDevice* d = chosenDevice(); d != nullptr && !version.empty()) {
        // Matched by path and not by row, because the fresh index may hold the same version at
        // another row.
        for (size_t i = 0; i < d->versions.size(); ++i) {
            if (d->versions[i].copy.path == version)
                uiListViewSetSelected(versionList_, static_cast<int>(i));
        }
    }
    // The call inside showDevice() came before the version was selected again.
    updateButtons();
    showStatus();
    // Cleared before the call: when the folder cannot be had, reload() calls read() directly, and
    // a flag still set would recurse without end.
    if (again_) {
        again_ = false;
        reload();
    }
}

// A running read outranks a problem, and a problem outranks an empty history. With none of these
// and no notes the text is empty and the label is hidden.
void HistoryWindow::showStatus() {
    std::string status;
    if (!readingFolder_.empty()) {
        status = text::historyReading(readingFolder_);
    } else if (!problem_.empty()) {
        status = problem_;
    } else if (index_.devices.empty()) {
        status = text::historyEmpty(index_.folder);
    }
    // Each note gets its own line, with no leading line break: notes "a" and "b" alone give
    // "a\nb".
    for (const std::string& note : index_.notes) status += (status.empty() ? "" : "\n") + note;
    uiLabelSetText(status_, status.c_str());
    show(uiControl(status_), !status.empty());
}

// updateButtons() asks hooks_.transferring() and does not use `on`, so the hook must already give
// the new state when this is called.
void HistoryWindow::setTransferring(bool on) {
    if (!on) reload();
    updateButtons();
}

// Null when nothing is selected. The pointer is good only until read() replaces index_.
const progs::HistoryDevice* HistoryWindow::chosenDevice() const {
    const int d = uiComboboxSelected(devices_);
    if (d < 0 || static_cast<size_t>(d) >= index_.devices.size()) return nullptr;
    return &index_.devices[static_cast<size_t>(d)];
}

// Row i of the version list is d->versions[i], which chosenVersion() relies on. Without a device
// both lists are emptied.
void HistoryWindow::showDevice() {
    std::vector<progs::VersionLine> lines;
    const progs::HistoryDevice* d = chosenDevice();
    if (d != nullptr) {
        lines.reserve(d->versions.size());
        for (const auto& v : d->versions) lines.push_back(progs::versionLine(v));
    }
    setRows(versionList_, lines);
    const std::vector<const char*> journal =
        d != nullptr ? d->journal.cells() : std::vector<const char*>{};
    uiListViewSetRows(journalList_, d != nullptr ? static_cast<int>(d->journal.lines()) : 0,
                      journal.data());
    updateButtons();
}

const progs::HistoryVersion* HistoryWindow::chosenVersion() const {
    const progs::HistoryDevice* d = chosenDevice();
    const int v = uiListViewSelected(versionList_);
    if (d == nullptr || v < 0 || static_cast<size_t>(v) >= d->versions.size()) return nullptr;
    return &d->versions[static_cast<size_t>(v)];
}

void HistoryWindow::updateButtons() {
    if (window_ == nullptr) return;
    // A version that cannot be read cannot be uploaded either.
    const progs::HistoryVersion* v = chosenVersion();
    const bool transferring = hooks_.transferring();
    const bool can = v != nullptr && v->copy.programs.has_value() && !transferring;
    enable(uiControl(compare_), can);
    enable(uiControl(restore_), can);
    show(uiControl(waiting_), transferring);
}

// With window_ null the destructor does not destroy the window a second time; the 1 tells the
// window procedure to go ahead.
int HistoryWindow::onClosing(uiWindow*, void* data) {
    static_cast<HistoryWindow*>(data)->window_ = nullptr;  // destroyed as this returns
    return 1;
}

// Destroying a window sends no WM_CLOSE, so onClosing() does not run and window_ has to be cleared
// here.
void HistoryWindow::onClose(uiButton*, void* data) {
    auto* h = static_cast<HistoryWindow*>(data);
    uiWindow* w = h->window_;
    h->window_ = nullptr;
    uiControlDestroy(uiControl(w));
}

void HistoryWindow::onCompare(uiButton*, void* data) {
    auto* h = static_cast<HistoryWindow*>(data);
    const progs::HistoryVersion* v = h->chosenVersion();
    if (v == nullptr) return;
    const std::string device = h->hooks_.currentDevice();
    std::string about;
    // `about` stays empty when the current device is unknown or is the version's own.
    if (!device.empty() && device != v->copy.device)
        about = text::compareOther(progs::timeText(v->copy.time), v->copy.device, device);
    h->hooks_.compare(v->copy.path, std::move(about), v->copy.device);
}

void HistoryWindow::onRestore(uiButton*, void* data) {
    auto* h = static_cast<HistoryWindow*>(data);
    const progs::HistoryVersion* v = h->chosenVersion();
    if (v == nullptr) return;
    // Copied: the restore's end reads the folder again, which replaces the versions.
    const std::string path = v->copy.path, of = v->copy.device;
    const std::string time = progs::timeText(v->copy.time);
    // The version of another device is restored onto this one only when asked so.
    const std::string device = h->hooks_.currentDevice();
    // An unknown current device skips the question, just as the version's own device does;
    // answering no (0) leaves everything as it was.
    if (!device.empty() && device != of &&
        uiMsgBoxQuestion(h->window_, text::restoreOnto(time, of, device).c_str(),
                         text::kRestoreOntoOther) == 0)
        return;
    h->hooks_.restore(path, text::restoreReason(time), of);
}

// A new device brings new version rows, so showDevice() refreshes the buttons as well.
void HistoryWindow::onDevice(uiCombobox*, void* data) {
    static_cast<HistoryWindow*>(data)->showDevice();
}

void HistoryWindow::onVersion(uiListView*, void* data) {
    static_cast<HistoryWindow*>(data)->updateButtons();
}

}  // namespace window
