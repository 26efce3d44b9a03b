// The history window: the devices of the history folder, the chosen device's versions
// (when, what made each, by whom, programs) and its journal, newest first; for a chosen
// version "Compare with the device" and "Restore…", which the main window's transfers
// run on the device they talk to. A second top-level window, opened by "History…"
// beside the main window and kept in front of it; its two buttons are disabled while a
// transfer runs, and it reads the folder again when one has ended. The folder and its
// journal are read on a thread of their own: the windows answer meanwhile, and the
// window says that it is reading.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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
        // A chosen version's workbook compared with the device, `about` naming both
        // where the version is another device's; or uploaded with a reason. Each with
        // the version's device, which a search that finds several chooses first.
        std::function<void(const std::string& path, std::string about, std::string device)> compare;
        std::function<void(const std::string& path, std::string reason, std::string device)>
            restore;
        // Runs f on the GUI thread as a task of the main loop; called from the thread
        // that reads the folder.
        std::function<void(std::function<void()> f)> queueMain;
        // The main window: the history window opens beside it and stays in front of it.
        uiWindow* owner = nullptr;
    };
    // Builds the window, shows it, and starts reading the folder.
    explicit HistoryWindow(Hooks hooks);
    // A reading of the folder still under way (a folder that never answers) is left to
    // end on its own, and what it read is dropped.
    ~HistoryWindow();
    HistoryWindow(const HistoryWindow&) = delete;
    HistoryWindow& operator=(const HistoryWindow&) = delete;

    // The window is still there (not closed).
    bool open() const { return window_ != nullptr; }
    // Reads the history folder again, on its thread, the chosen device and version kept
    // where they are still there. While a reading is under way, another follows it.
    void reload();
    // A transfer starts (true) or has ended (false): the buttons follow, and its end may
    // have added a version or a journal line.
    void setTransferring(bool on);

  private:
    // On the GUI thread, once the reading's thread has ended.
    void read(tu::Result<progs::HistoryIndex> index);
    void showStatus();
    void showDevice();
    void updateButtons();
    const progs::HistoryDevice* chosenDevice() const;
    const progs::HistoryVersion* chosenVersion() const;

    static int onClosing(uiWindow* w, void* data);
    static void onClose(uiButton* b, void* data);
    static void onCompare(uiButton* b, void* data);
    static void onRestore(uiButton* b, void* data);
    static void onDevice(uiCombobox* c, void* data);
    static void onVersion(uiListView* l, void* data);

    Hooks hooks_;
    uiWindow* window_ = nullptr;  // null once closed
    uiLabel* status_ = nullptr;   // reading, why the history could not be read, or empty
    uiCombobox* devices_ = nullptr;
    uiListView* versionList_ = nullptr;
    uiListView* journalList_ = nullptr;
    uiButton* compare_ = nullptr;
    uiButton* restore_ = nullptr;
    uiLabel* waiting_ = nullptr;  // why the two buttons are disabled during a transfer
    progs::HistoryIndex index_;
    std::string problem_;  // why the history could not be read
    // The reading of the folder under way, and whether another is to follow it.
    std::thread reading_;
    std::string readingFolder_;
    bool again_ = false;
    // Held by the tasks the reading queues: one that runs after the window has gone
    // does nothing.
    std::shared_ptr<HistoryWindow*> self_ = std::make_shared<HistoryWindow*>(this);
    // How the reading's thread reaches the GUI thread, shared with it: emptied when the
    // window goes, so that a thread that ends later queues nothing.
    struct Mailbox {
        std::mutex m;
        std::function<void(std::function<void()> f)> queueMain;
    };
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
};

}  // namespace window
