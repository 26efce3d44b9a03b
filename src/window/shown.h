// What the window shows of a transfer: the boxes it asks and tells with, and the
// progress under its status line.
#pragma once

#include <string>
#include <vector>

#include "jobs/sentences.h"

namespace window {

struct Box {
    // question: yes and no, no the default; confirm: an upload's plan, its table under
    // the text, a one-line field "Reason (optional)" under them, "Upload" and "Cancel",
    // Cancel the default; table: the plan's text and table to be looked at, one button
    // "Close", no field; choose: one of `choices`, "OK" and "Cancel", Cancel the default;
    // answered yes, `entered` is the chosen one's index, in decimal.
    enum class Kind { info, error, question, confirm, table, choose };
    Kind kind;
    std::string title;  // the heading; empty for none
    std::string text;
    // confirm, table: the table under the text, a cell per column in each row (none: no
    // table).
    std::vector<std::string> columns{};
    std::vector<std::vector<std::string>> rows{};
    // confirm: the text the field starts with.
    std::string entry{};
    std::vector<std::string> choices{};  // choose: one line each
    int chosen = -1;                     // choose: the line chosen as it opens, -1 for none

    bool operator==(const Box&) const = default;
};

// The device the window's transfers talk to: its name in the history
// (progs::deviceName) and its port.
struct Device {
    std::string name;
    std::string port;

    bool operator==(const Device&) const = default;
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
