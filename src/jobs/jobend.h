// How a job ended, and what it had done by then: the one value that the window's
// boxes, talven-cli's lines and the journal read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace progs {

// How a job ended.
enum class Ended {
    done,       // it did all it was to do
    stopped,    // the observer asked it to stop, and it did at a safe point
    cancelled,  // upload: the plan was not agreed to; nothing stored
    declined,   // upload: the safety copy failed and storing without it was declined;
                // nothing stored
    failed,     // something went wrong: JobEnd::error says what, where it went wrong
};

// A field an upload changes, or a program it adds (field "New program"), in the words
// of the upload's question (planLines): a changed field's values whole (as the journal
// keeps them), a new program's as shownCell shows each, and the workbook row that
// stores it.
struct FieldChange {
    std::string program, field, before, after;
    size_t row = 0;
    bool operator==(const FieldChange&) const = default;
};

// A program an upload sent: its number and the workbook row it came from (from 1).
struct SentProg {
    int program = 0;
    size_t row = 0;
    bool operator==(const SentProg&) const = default;
};

// How a job ended, and what it had done by then, whichever way it ended: the one value
// the window's boxes, talven-cli's lines and the journal read (jobs/sentences.h failedText).
struct JobEnd {
    Ended ended = Ended::done;
    int stored = 0;  // upload: programs stored and acknowledged (acknowledged's size);
                     // backup: programs saved
    int total = 0;   // upload: programs it was to store; 0 while the workbook was not read;
                     // with safeguards, once agreed, the programs sent; backup: = stored
    // Upload with safeguards (UploadOptions):
    std::string safetyCopy{};  // where the device's programs were kept before the stores
    std::string reason{};      // why the programs were changed, where the operator said
    // Of the plan, once made: programs the device held as the workbook says, and rows
    // meant as programs but skipped.
    int unchanged = 0, skipped = 0;
    // Backup with a history (KeepVersion): the device's newest version there.
    std::string version{};
    // Where an upload that ended stopped stopped: before its first store (while it
    // connected, read the device or kept the copy), after one store or more, or in its
    // read-back with every program stored.
    enum class StoppedIn { beforeStores, storing, readBack };
    StoppedIn stoppedIn = StoppedIn::beforeStores;
    // The read-back's verdict. A read-back that was stopped has none (StoppedIn::readBack).
    enum class ReadBack {
        none,     // no read-back
        equal,    // the device holds what was stored
        differs,  // it does not: readBackFound says how
    };
    ReadBack readBack = ReadBack::none;
    std::string readBackFound{};
    // failed: what went wrong, as the layer below said it (a refused store: the
    // device's line). Stopped while it chose its port: the search's stop ("Search
    // stopped", or a choice of none, which names what was asked).
    std::string error{};
    // Upload: each program the device acknowledged, in the order it was stored.
    std::vector<SentProg> acknowledged{};
    // Upload that failed in a store: that store's program, and whether the device
    // answered it with a refusal (else no answer came: it may or may not hold it).
    std::optional<SentProg> failedStore{};
    bool refused = false;
    // failed: what the operator does next, where the words of the failure do not say it
    // (the adapter unplugged; a backup's file as it was), under them (failedText).
    std::string nextStep{};
    // The journal's failure, where it could not be written ("The journal could not be
    // written: …"): told after the end's own words, never instead of them.
    std::string journalError{};
    bool operator==(const JobEnd&) const = default;
};

// A job that failed with `e` before it did anything.
inline JobEnd failedEnd(tu::Error e) {
    JobEnd end;
    end.ended = Ended::failed;
    end.error = std::move(e.text);
    return end;
}

}  // namespace progs
