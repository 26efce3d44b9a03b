// The history window: the devices of the history folder, the chosen device's versions
// (when, what made each, by whom, programs) and its journal, newest first; for a chosen
// version "Compare with the device" and "Restore…", which the main window's transfers
// run. A second top-level window, opened by "History…"; its two buttons are disabled
// while a transfer runs, and it reads the folder again when one has ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "records/historylist.h"
#include "ui/ui.h"

namespace window {

class HistoryWindow {
  public:
    struct Hooks {
        // The history folder; an error where the system names none.
        std::function<tu::Result<std::string>()> folder;
        // The device the window's transfers talk to (deviceName), "" before the first.
        std::function<std::string()> currentDevice;
        std::function<bool()> transferring;
        // A chosen version's workbook: compared with the device, or uploaded with a reason.
        std::function<void(const std::string& path)> compare;
        std::function<void(const std::string& path, std::string reason)> restore;
    };
    // Builds the window and shows it.
    explicit HistoryWindow(Hooks hooks);
    ~HistoryWindow();
    HistoryWindow(const HistoryWindow&) = delete;
    HistoryWindow& operator=(const HistoryWindow&) = delete;

    // The window is still there (not closed).
    bool open() const { return window_ != nullptr; }
    // Reads the history folder again, the chosen device kept where it is still there.
    void reload();
    // A transfer starts (true) or has ended (false): the buttons follow, and its end may
    // have added a version or a journal line.
    void setTransferring(bool on);

  private:
    void showDevice();
    void updateButtons();
    const progs::HistoryVersion* chosenVersion() const;

    static int onClosing(uiWindow* w, void* data);
    static void onClose(uiButton* b, void* data);
    static void onCompare(uiButton* b, void* data);
    static void onRestore(uiButton* b, void* data);
    static void onDevice(uiCombobox* c, void* data);
    static void onVersion(uiListView* l, void* data);

    Hooks hooks_;
    uiWindow* window_ = nullptr;  // null once closed
    uiLabel* problem_ = nullptr;  // why the history could not be read, or empty
    uiCombobox* devices_ = nullptr;
    uiListView* versionList_ = nullptr;
    uiListView* journalList_ = nullptr;
    uiButton* compare_ = nullptr;
    uiButton* restore_ = nullptr;
    progs::HistoryFolder history_;
    std::vector<std::string> deviceNames_;
    std::vector<progs::HistoryVersion> versions_;  // of the chosen device
};

}  // namespace window
