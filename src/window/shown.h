// What the window shows of a transfer: the boxes it asks and tells with, and the
// progress under its status line.
#pragma once

#include <string>
#include <vector>

#include "progs/upload.h"

namespace window {

struct Box {
    // question: yes and no, no the default; confirm: an upload's plan, its table under
    // the text, a one-line field "Reason (optional)" under them, "Upload" and "Cancel",
    // Cancel the default.
    enum class Kind { info, error, question, confirm };
    Kind kind;
    std::string title;  // the heading; empty for none
    std::string text;
    // confirm: the table under the text, a cell per column in each row (none: no table).
    std::vector<std::string> columns{};
    std::vector<std::vector<std::string>> rows{};
    // confirm: the text the field starts with.
    std::string entry{};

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

}  // namespace window
