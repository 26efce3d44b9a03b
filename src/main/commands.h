// The window's two transfer commands, Upload and Backup: which dialog they show, what
// they run with the chosen path, and which box reports the outcome. The window and the
// transfers reach them through Env, so the flow can run without a display.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "ui/filedialog.h"

namespace app {

struct Box {
    enum class Kind { info, error, question };
    Kind kind;
    std::string title;  // the heading; empty for none
    std::string text;

    bool operator==(const Box&) const = default;
};

struct Env {
    std::function<ui::FileDialogResult(const ui::FileDialogRequest&)> openDialog;
    std::function<ui::FileDialogResult(const ui::FileDialogRequest&)> saveDialog;
    // Shows a box and returns when it is closed; true when a question was answered yes.
    std::function<bool(const Box&)> show;
    std::function<bool(const std::string& path)> fileExists;
    std::function<tu::Result<void>(const std::string& path)> getProgs;
    std::function<tu::Result<void>(const std::string& path)> setProgs;
    // The backup name completed with ".xlsx" unless it ends so already.
    std::function<std::string(const std::string& path)> completeName;
};

ui::FileDialogRequest uploadDialog();
ui::FileDialogRequest backupDialog();

// Asked when completing the name led to a file that exists: the save dialog only
// asked about the name as typed.
Box replaceQuestion(const std::string& path);

// Open dialog, upload, outcome box. A cancelled or failed dialog ends it silently.
void upload(const Env& env);
// Save dialog, name completion, backup, outcome box.
void backup(const Env& env);

// Whether a file or folder of this UTF-8 name exists.
bool fileExists(const std::string& path);

}  // namespace app
