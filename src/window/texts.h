// Every sentence and label the window shows of its own. The outcome of a transfer and
// the words of a job (progress, file errors, the upload's plan) are shared with
// talven-cli and live in jobs/texts.h and jobs/sentences.h.
#pragma once

#include <string>
#include <string_view>

namespace window::text {

// ---- kept exactly ----
// The window's established names: operators know them, the manuals show them and test
// tools find the controls by them. Kept letter for letter; do not reword them.
inline constexpr const char* kTitle = "Talven Unit";
inline constexpr const char* kUpload = "Upload programs";  // the button, and its question
inline constexpr const char* kBackup = "Backup programs";
inline constexpr const char* kExit = "Exit";
inline constexpr const char* kOpenTitle = "Open";     // the upload's file dialog
inline constexpr const char* kSaveTitle = "Save As";  // the backup's file dialog
inline constexpr const char* kExcelFiles = "Excel files";
inline constexpr const char* kAllFiles = "All files";

// The buttons' access keys (Alt and the letter): letters of their texts.
inline constexpr char kUploadKey = 'U', kBackupKey = 'B', kHistoryKey = 'H', kExitKey = 'x',
                      kStopKey = 'S';

// ---- the window's own words ----
inline constexpr const char* kStop = "Stop";
inline constexpr const char* kUploadAnswer = "Upload";         // the upload question's yes
inline constexpr const char* kCancel = "Cancel";               // and its no
inline constexpr const char* kReason = "Reason (optional)";    // the question's one-line field
inline constexpr const char* kSafetyCopies = "Safety copies";  // a place in the open dialog
inline constexpr std::string_view kEllipsis = "\u2026";
inline constexpr const char* kConnecting = "Connecting to the device\u2026";

// The backup's name, completed with ".xlsx", is that of a file that exists.
inline std::string replaceTitle(std::string_view name) {
    std::string s = "A file named \u201c";
    s += name;
    s += "\u201d already exists. Do you want to replace it?";
    return s;
}
inline std::string replaceText(std::string_view path) {
    std::string s = "The backup is saved as ";
    s += path;
    s += ". Replacing the file overwrites its contents.";
    return s;
}

// The window is closed while a transfer runs: the question's title and what Yes leaves.
inline constexpr const char* kQuitBackup = "Stop the backup and quit?";
inline constexpr const char* kQuitBackupLeaves = "The programs received so far are not saved.";
inline constexpr const char* kQuitUpload = "Stop the upload and quit?";
inline constexpr const char* kQuitBeforeStores =
    "Nothing is stored: the device keeps its programs as they are.";
inline constexpr const char* kQuitWhileStoring =
    "The program being stored is finished first; the programs after it are not stored.";
inline constexpr const char* kQuitCheck = "Stop checking the device and quit?";
inline constexpr const char* kQuitWhileChecking =
    "Every program is stored; the check of the device is not finished.";

// The name the backup's save dialog suggests: the device as its history names it and
// the day, "A50285BI 2027-01-02.xlsx"; the day alone before a transfer has chosen the
// port ("2027-01-02.xlsx").
inline std::string backupName(std::string_view device, std::string_view day) {
    std::string s(device);
    if (!s.empty()) s += ' ';
    s += day;
    return s + ".xlsx";
}

// The safety copy could not be saved.
inline std::string withoutCopyQuestion(std::string_view why) {
    std::string s = "The safety copy could not be saved: ";
    s += why;
    s += ". Upload without it?";
    return s;
}

// The history window: its button in the main window, its title, its parts and buttons.
inline constexpr const char* kHistory = "History\u2026";
inline constexpr const char* kHistoryTitle = "History";
inline constexpr const char* kDevice = "Device";
inline constexpr const char* kVersions = "Versions";
inline constexpr const char* kJournal = "Journal";
inline constexpr const char* kCompare = "Compare with the device";  // and its box's title
inline constexpr const char* kRestore = "Restore\u2026";
inline constexpr const char* kClose = "Close";
inline constexpr const char* kCompareError = "Comparison error";  // box title
inline constexpr const char* kQuitCompare = "Stop the comparison and quit?";
// Why the history shows nothing: the history folder or its journal could not be read.
inline std::string historyUnread(std::string_view why) {
    return "The history could not be read: " + std::string(why);
}
// While the history folder is read, and what an empty one holds: the folder read.
inline std::string historyReading(std::string_view folder) {
    return "Reading the history in " + std::string(folder) + "\u2026";
}
inline std::string historyEmpty(std::string_view folder) {
    return "The history in " + std::string(folder) + " holds no versions and no journal yet.";
}
// Beside Compare and Restore…, while they are disabled by a transfer.
inline constexpr const char* kHistoryWaits =
    "Compare and Restore\u2026 wait for the transfer to end.";
// A version of one device compared with, or restored onto, another: the time to the
// minute and both devices' names ("Restore the version of 2027-01-02 12:24 of A50285BI
// onto TU0002?").
inline std::string compareOther(std::string_view versionTime, std::string_view of,
                                std::string_view onto) {
    return "The version of " + std::string(versionTime.substr(0, 16)) + " of " + std::string(of) +
           ", compared with " + std::string(onto) + ".";
}
inline std::string restoreOnto(std::string_view versionTime, std::string_view of,
                               std::string_view onto) {
    return "Restore the version of " + std::string(versionTime.substr(0, 16)) + " of " +
           std::string(of) + " onto " + std::string(onto) + "?";
}
inline constexpr const char* kRestoreOntoOther =
    "The version was taken from another device than the one the window talks to.";
// A restore's reason, as its question's field starts with it: the version's time to
// the minute ("2027-01-02 12:24").
inline std::string restoreReason(std::string_view versionTime) {
    return "Restore of the version of " + std::string(versionTime.substr(0, 16));
}

// The line under the buttons: the device of the run, once a transfer has chosen its
// port ("Device A50285BI on /dev/ttyUSB0"), and before that.
inline constexpr const char* kNoDevice = "No device chosen yet";
inline std::string deviceLine(std::string_view name, std::string_view port) {
    std::string s = "Device ";
    s += name;
    s += " on ";
    s += port;
    return s;
}
// The line of a transfer's box that names its device.
inline std::string deviceSentence(std::string_view name, std::string_view port) {
    std::string s = deviceLine(name, port);
    s += '.';
    return s;
}

// The search found several devices: which one the run uses. Each choice is a device's
// line.
inline constexpr const char* kChooseTitle = "Choose the device";
inline std::string chooseText(size_t found) {
    std::string s = std::to_string(found);
    s += " devices answered. Choose the one that this backup or upload and the ones after it use:";
    return s;
}
inline constexpr const char* kOK = "OK";
// The box after the choice was cancelled.
inline constexpr const char* kNoneChosen = "No device was chosen: nothing was done.";

// The last line of an upload's box where the upload changed the device and kept its
// programs before in a safety copy: how to put them back.
inline constexpr std::string_view kTakeBack = "History\u2026 \u2192 Restore\u2026 takes it back.";

// The box of a transfer stopped before it had anything to do: a backup's, and an
// upload's before its workbook was read.
inline constexpr const char* kBackupStopped = "Backup stopped: no workbook was saved.";
inline constexpr const char* kUploadStoppedEarly = "Upload stopped: nothing was stored.";

// The second line of the done box of an upload whose read-back was stopped.
inline constexpr const char* kCheckStopped =
    "The programs were not read back: the check was stopped.";

}  // namespace window::text
