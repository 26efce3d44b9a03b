#include "window/historywin.h"

#include <algorithm>

#include "window/texts.h"

namespace window {

namespace {

// The cells of a table's lines, line by line, as uiListViewSetRows takes them.
template <class Line>
void setRows(uiListView* l, const std::vector<Line>& lines) {
    std::vector<const char*> cells;
    for (const Line& line : lines) {
        for (const std::string& cell : line) cells.push_back(cell.c_str());
    }
    uiListViewSetRows(l, static_cast<int>(lines.size()), cells.data());
}

}  // namespace

HistoryWindow::HistoryWindow(Hooks hooks) : hooks_(std::move(hooks)) {
    window_ = uiNewWindow(text::kHistoryTitle, 760, 560, 0);
    uiWindowOnClosing(window_, onClosing, this);
    uiBox* box = uiNewVerticalBox();
    uiBoxSetPadded(box, 1);

    problem_ = uiNewLabel("");
    uiBoxAppend(box, uiControl(problem_), 0);
    uiControlHide(uiControl(problem_));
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
    uiBoxAppend(buttons, uiControl(compare_), 0);
    uiBoxAppend(buttons, uiControl(restore_), 0);
    uiBoxAppend(box, uiControl(buttons), 0);

    uiBoxAppend(box, uiControl(uiNewLabel(text::kJournal)), 0);
    journalList_ =
        uiNewListView(text::kJournal, static_cast<int>(progs::kJournalLineColumns.size()),
                      progs::kJournalLineColumns.data());
    uiBoxAppend(box, uiControl(journalList_), 1);

    uiBox* bottom = uiNewHorizontalBox();
    uiBoxAppend(bottom, uiControl(uiNewLabel("")), 1);
    uiButton* close = uiNewButton(text::kClose);
    uiButtonOnClicked(close, onClose, this);
    uiBoxAppend(bottom, uiControl(close), 0);
    uiBoxAppend(box, uiControl(bottom), 0);

    uiWindowSetChild(window_, uiControl(box));
    uiWindowSetMargined(window_, 1);
    reload();
    uiControlShow(uiControl(window_));
}

HistoryWindow::~HistoryWindow() {
    if (window_ != nullptr) uiControlDestroy(uiControl(window_));
}

void HistoryWindow::reload() {
    if (window_ == nullptr) return;
    const int was = uiComboboxSelected(devices_);
    const std::string chosen =
        was >= 0 && static_cast<size_t>(was) < deviceNames_.size() ? deviceNames_[was] : "";
    history_ = {};
    std::string problem;
    auto folder = hooks_.folder();
    if (!folder) {
        problem = text::historyUnread(folder.error().text);
    } else if (auto h = progs::readHistoryFolder(*folder)) {
        history_ = std::move(*h);
        for (const auto& note : history_.notes) problem += (problem.empty() ? "" : "\n") + note;
    } else {
        problem = text::historyUnread(h.error().text);
    }
    uiLabelSetText(problem_, problem.c_str());
    if (problem.empty()) {
        uiControlHide(uiControl(problem_));
    } else {
        uiControlShow(uiControl(problem_));
    }
    deviceNames_ = progs::historyDevices(history_.copies, history_.journal);
    uiComboboxClear(devices_);
    for (const auto& d : deviceNames_) uiComboboxAppend(devices_, d.c_str());
    // The device chosen before, else the one the transfers talk to, else the first.
    auto at = std::find(deviceNames_.begin(), deviceNames_.end(), chosen);
    if (chosen.empty() || at == deviceNames_.end()) {
        at = std::find(deviceNames_.begin(), deviceNames_.end(), hooks_.currentDevice());
    }
    if (at == deviceNames_.end()) at = deviceNames_.begin();
    uiComboboxSetSelected(
        devices_, at == deviceNames_.end() ? -1 : static_cast<int>(at - deviceNames_.begin()));
    showDevice();
}

void HistoryWindow::setTransferring(bool on) {
    if (!on) reload();
    updateButtons();
}

void HistoryWindow::showDevice() {
    const int d = uiComboboxSelected(devices_);
    versions_.clear();
    std::vector<progs::JournalLineCells> journal;
    if (d >= 0 && static_cast<size_t>(d) < deviceNames_.size()) {
        const std::string& device = deviceNames_[static_cast<size_t>(d)];
        versions_ = progs::deviceVersions(device, history_.copies, history_.journal);
        journal = progs::deviceJournal(device, history_.journal);
    }
    std::vector<progs::VersionLine> lines;
    lines.reserve(versions_.size());
    for (const auto& v : versions_) lines.push_back(progs::versionLine(v));
    setRows(versionList_, lines);
    setRows(journalList_, journal);
    updateButtons();
}

const progs::HistoryVersion* HistoryWindow::chosenVersion() const {
    const int v = uiListViewSelected(versionList_);
    if (v < 0 || static_cast<size_t>(v) >= versions_.size()) return nullptr;
    return &versions_[static_cast<size_t>(v)];
}

void HistoryWindow::updateButtons() {
    if (window_ == nullptr) return;
    // A version that cannot be read cannot be uploaded either.
    const progs::HistoryVersion* v = chosenVersion();
    const bool can = v != nullptr && v->copy.programs.has_value() && !hooks_.transferring();
    for (uiButton* b : {compare_, restore_}) {
        if (can) {
            uiControlEnable(uiControl(b));
        } else {
            uiControlDisable(uiControl(b));
        }
    }
}

int HistoryWindow::onClosing(uiWindow*, void* data) {
    static_cast<HistoryWindow*>(data)->window_ = nullptr;  // destroyed as this returns
    return 1;
}

void HistoryWindow::onClose(uiButton*, void* data) {
    auto* h = static_cast<HistoryWindow*>(data);
    uiWindow* w = h->window_;
    h->window_ = nullptr;
    uiControlDestroy(uiControl(w));
}

void HistoryWindow::onCompare(uiButton*, void* data) {
    auto* h = static_cast<HistoryWindow*>(data);
    if (const progs::HistoryVersion* v = h->chosenVersion()) h->hooks_.compare(v->copy.path);
}

void HistoryWindow::onRestore(uiButton*, void* data) {
    auto* h = static_cast<HistoryWindow*>(data);
    if (const progs::HistoryVersion* v = h->chosenVersion()) {
        // Copied: the restore's end reads the folder again, which replaces the versions.
        const std::string path = v->copy.path;
        h->hooks_.restore(path, text::restoreReason(progs::timeText(v->copy.time)));
    }
}

void HistoryWindow::onDevice(uiCombobox*, void* data) {
    static_cast<HistoryWindow*>(data)->showDevice();
}

void HistoryWindow::onVersion(uiListView*, void* data) {
    static_cast<HistoryWindow*>(data)->updateButtons();
}

}  // namespace window
