// The platform's file-open and file-save dialogs. A cancel is a result (no path), not
// an error; an error is a dialog that could not give a usable path.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

// The GUI layer's window (ui/ui.h).
struct uiWindow;

namespace ui {

// A named entry of the dialog's file-type list. Extensions are given without the
// dot; "*" stands for every file.
struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;
};

// A folder the dialog offers beside the system's own places (the open dialog; the save
// dialog leaves it out). GTK's and Windows' dialogs show it under the folder's own name;
// `name` is what it stands for, for a dialog that can show its own words.
struct FilePlace {
    std::string name;
    std::string folder;  // an existing folder
};

struct FileDialogRequest {
    std::string title;
    // "." is the process's current directory; empty: the user's Documents folder (on
    // Linux where the system names none, the home folder).
    std::string startDir;
    // In list order; the first is in force when the dialog opens.
    std::vector<FileFilter> filters;
    std::optional<FilePlace> place = std::nullopt;
    // The file name the save dialog suggests, without a folder; empty: none. The open
    // dialog leaves it out.
    std::string name{};
};

// The chosen path (UTF-8), or nothing when the user cancelled.
using FileDialogResult = tu::Result<std::optional<std::string>>;

// Accepts only the name of an existing file. A dialog with an owner window belongs to
// it: it comes up in front of it and stays there, and the owner waits for it.
FileDialogResult openFileDialog(const FileDialogRequest& req, uiWindow* owner = nullptr);
// Asks the user before replacing an existing file; returns the name as entered,
// without adding an extension.
FileDialogResult saveFileDialog(const FileDialogRequest& req, uiWindow* owner = nullptr);

}  // namespace ui
