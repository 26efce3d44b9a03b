// The life of the window's transfer: what kind of job it is, where it is (its phase),
// the states its life goes through and the events that move it on. The transitions are
// Transfers::on and its handlers, in transfers_life.cpp, every change of state through
// Transfers::become.
#pragma once

#include <memory>
#include <optional>

#include "window/shown.h"

namespace window {

// What a transfer does: reads the device's programs into a workbook, stores a
// workbook's programs in the device, or reads the device's programs and shows what an
// upload of a workbook would change, storing and keeping nothing (compare).
enum class JobKind { backup, upload, compare };

// Where a running transfer is, as far as the window knows: what stopping it now leaves.
enum class Phase {
    connecting,  // the port chosen and opened, an upload's workbook read
    listing,     // a backup receives the device's programs
    reading,     // an upload reads the device's programs before its first store
    saving,      // it saves them as the safety copy
    storing,     // it stores programs
    checking,    // it reads the device's programs back after its last store
};

// The states of the window's transfer.
enum class Life {
    idle,             // no transfer: the three buttons
    running,          // a transfer runs, in its phase
    asking,           // the transfer's own question is open; the transfer waits
    stopping,         // Stop was pressed: the transfer ends at its next safe point
    askingQuit,       // the quit question is open while the transfer runs; a question
                      // of the transfer waits
    endedWhileAsked,  // the transfer ended while the quit question was open: its
                      // outcome waits
    quitting,         // quit was chosen: the run ends once the transfer has stopped
    closing,          // the transfer has ended; the run ends after its box
    sessionEnding,    // log-off or shut-down: no question, no box
};

class Run;
struct Answer;

// What happens to the window's transfer. The window's own events come from its
// commands; phase, progress, asks and ended are posted by the transfer's thread and
// handled on the GUI thread.
struct Event {
    enum class Kind {
        started,       // a dialog gave the path; the transfer's thread starts
        phase,         // the transfer told its phase
        progress,      // the transfer has progress to show
        stop,          // Stop pressed
        close,         // the window closed, or Exit
        quitAnswered,  // the quit question was answered
        asks,          // the transfer asks its own question
        ended,         // the transfer's thread has ended with an outcome
        sessionEnds,   // log-off or shut-down
        device,        // the transfer's port choice chose the device
    };
    Kind kind;
    std::shared_ptr<Run> run{};        // posted by a transfer: whose
    Phase phase{};                     // phase
    bool yes = false;                  // quitAnswered
    std::optional<Box> box{};          // asks: the question; ended: the outcome
    std::shared_ptr<Answer> answer{};  // asks
    std::optional<Device> device{};    // device
};

}  // namespace window
