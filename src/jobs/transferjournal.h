// The journal of one transfer, attached to its job: the one piece through which the
// window, talven-cli and backup --all write a transfer into the journal.
#pragma once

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
    // before its first store, on the port `pc` chose; `pc` must outlive the upload.
    void attach(const PortChoice& pc, UploadOptions& opt);
    // Writes the lines of the job's end. The end it gives back is `end`, with
    // JobEnd::journalError set when the journal (this line, or the begun one) could not
    // be written.
    JobEnd finish(const PortChoice& pc, JobEnd end) const;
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
        std::string begunError;  // the begun line's failure to be written
    };
    std::string action_, workbook_, journal_;
    std::shared_ptr<Plan> plan_;
};

}  // namespace progs
