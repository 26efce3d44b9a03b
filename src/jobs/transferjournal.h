// The journal of one transfer, attached to its job: the one piece through which the
// window, talven-cli and backup --all write a transfer into the journal.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "jobs/jobend.h"
#include "jobs/openport.h"
#include "jobs/upload.h"
#include "jobs/verify.h"
#include "records/journal.h"

namespace progs {

// The SHA-256 of the file's bytes as the journal keeps a workbook's; "" when it cannot be
// read.
std::string fileSha256(const std::string& path);

// The journal of one transfer, attached to its job: the one piece the window,
// talven-cli and backup --all journal a transfer with. It takes what it is given before
// the job (the action, the workbook, an upload's plan once shown), writes an upload's
// "begun" line before its first store, and the lines of the job's end after it.
class TransferJournal {
  public:
    // `workbook`: its path, made absolute; "" for none. `journal`: the journal's file;
    // "" for that of the default history folder, made where it is missing.
    TransferJournal(std::string action, std::string workbook, std::string journal = "");
    // Has the upload's plan recorded when it is put to the operator (or, where nobody is
    // asked, when it is made), with the reason as it stands after the question.
    void watch(Safeguards& g);
    // An upload's options: its plan watched, and the "begun" line (time, device,
    // workbook and its SHA-256, the plan's counts, reason, safety copy) written right
    // before its first store, on the port `pc` chose; `pc` must outlive the upload. A
    // begun line that cannot be written ends the upload before its first store, failed
    // with the journal's error.
    void attach(const PortChoice& pc, UploadOptions& opt);
    // Writes the lines of the job's end. After an upload's begun line they are tried
    // again for up to `endRetry` when they cannot be written. The end it gives back is
    // `end`, with JobEnd::journalError set when the journal could not be written: after
    // a begun line, with the words that the record is incomplete and the programs the
    // device acknowledged. An upload that ended on its begun line writes nothing more.
    JobEnd finish(const PortChoice& pc, JobEnd end) const;
    // How long the lines of an upload's end are tried again (each try may wait for the
    // journal's lock on its own).
    std::chrono::milliseconds endRetry = kEndRetry;
    static constexpr std::chrono::milliseconds kEndRetry{20000};
    // A verification's: the journal's failure, if any.
    Result<void> finish(const PortChoice& pc, const Result<Verified>& r) const;

    // The entries of the job's end: one line, then one per changed field of a program
    // the device acknowledged.
    std::vector<JournalEntry> entries(const PortChoice& pc, const JobEnd& end) const;
    std::vector<JournalEntry> entries(const PortChoice& pc, const Result<Verified>& r) const;
    // The line that an upload began, with the end so far.
    JournalEntry begun(const PortChoice& pc, const JobEnd& sofar) const;

  private:
    JournalEntry head(const PortChoice& pc) const;
    Result<void> write(const std::vector<JournalEntry>& entries) const;
    struct Plan {
        bool shown = false;
        size_t changed = 0, added = 0;
        std::vector<FieldChange> changes;
        enum class Begun { notYet, written, failed };
        Begun begun = Begun::notYet;
    };
    std::string action_, workbook_, journal_;
    std::shared_ptr<Plan> plan_;
};

}  // namespace progs
