// The safeguards of an upload: before the first store the device's programs are read
// and kept as a safety copy, and the operator sees what the upload will change and
// agrees; after the last store the device's programs are read back and compared with
// what was stored.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "progs/verify.h"
#include "progs/xls.h"

namespace progs {

// What an upload would change, from the device's listing before it.
struct UploadPlan {
    // compareProgs of that listing: differs is a program that changes, missing a new
    // one, equal one left as it is; repeated as there.
    Verification compare;
    // Skipped rows that look like program rows (their first cell starts with a digit
    // or a sign and a digit, as "12a" and a row without its mixing time do), with the
    // reason `check` gives.
    std::vector<CheckedRow> skipped;
    // Rows that are stored with values the device may read otherwise, or with cells
    // that are not sent (checkRows' warnings about what a row sends).
    struct Warning {
        size_t row;
        std::string text;
    };
    std::vector<Warning> warnings;
    // The rows a guarded upload stores (sheet row numbers, from 1, in workbook order):
    // those of the programs that change or are new; a program the device holds as the
    // workbook says is not sent. A program stored by several rows is compared by the
    // last, the one the device keeps, and only that row is sent: the earlier ones would
    // be overwritten by it.
    std::vector<size_t> sends;
    // Where the workbook came from, when a backup wrote that into it, and the device the
    // upload goes to (deviceName) and its port: a backup of another device is said first.
    std::optional<Origin> origin{};
    std::string device{}, port{};
    // Where the device's programs as read before the upload are kept (the safety copy,
    // made before the plan is put to the operator); empty: not kept.
    std::string safetyCopy{};

    size_t changes() const;
    size_t added() const;
    size_t unchanged() const { return compare.equal; }
};

// The plan of an upload of the workbook `rows`, whose programs are `progs`
// (uploadProgs(rows)).
UploadPlan planUpload(const std::vector<DeviceProg>& listing, const Rows& rows,
                      const RowProgs& progs);

// One line: "Upload 4 programs: 3 change, 1 new, 8 unchanged (not sent). 2 rows are
// skipped. 1 warning.", or that the device holds all of them already; a backup of
// another device has otherDeviceText as a line before it.
std::string planSummary(const UploadPlan& plan);
// "This workbook is a backup of device devA, taken 2027-01-02 12:24; you are uploading
// to devB." for a workbook that a backup of another device wrote; empty otherwise.
std::string otherDeviceText(const UploadPlan& plan);
// The table under the upload's question: its columns, and one line per warning, per
// skipped row, per changed field, per new program and per program stored by several
// rows, in that order.
inline constexpr std::array<const char*, 5> kPlanColumns = {"Row", "Program", "Field",
                                                            "On the device", "After the upload"};
using PlanLine = std::array<std::string, kPlanColumns.size()>;
std::vector<PlanLine> planLines(const UploadPlan& plan);

// The window's question, which shows what the device will hold, the workbook's way: its
// summary (planSummary, then the device and port it goes to, the programs that stay on
// the device as they are, and where the safety copy is), and a table of one row per
// warning, per skipped row, per program the upload changes or adds and per program it
// leaves on the device. Its columns: what the upload does with the row ("warning",
// "skipped", "changed", "new", "stays", "unchanged"), the workbook's row, the
// workbook's headings (text::kHeadings) with each value as the workbook holds it ("Pause"
// or empty) and a changed value as "old → new", and a note (a warning's or a skipped
// row's reason, the rows that store a program several times).
std::string questionSummary(const UploadPlan& plan);
// The columns are made at each call, from the workbook's headings: not for a static
// initializer, which may run before those are there.
std::vector<std::string> questionColumns();
using QuestionRow = std::vector<std::string>;  // a cell per questionColumns()
std::vector<QuestionRow> questionRows(const UploadPlan& plan);
// "Stay on the device as they are: 40, 61. The workbook does not hold them, and the
// device has no delete." for the programs the workbook does not hold (the first twenty
// by number, then how many more); empty for none.
std::string stayingText(const UploadPlan& plan);
// The plan's changed fields and new programs, as its lines name them.
std::vector<FieldChange> fieldChanges(const UploadPlan& plan);

// What the window and `talven-cli upload --safety-copy` do before the first store: the
// device's programs are read and kept, and the plan may be put to the operator.
struct Safeguards {
    // Keeps the device's programs as read before the first store; gives where it kept
    // them. Must be set.
    std::function<Result<std::string>(const std::vector<DeviceProg>&)> keepCopy;
    // Asked when keepCopy failed: true stores without the copy, false declines the
    // upload (Ended::declined). Unset: the copy's failure is the upload's error.
    std::function<bool(const tu::Error&)> withoutCopy{};
    // Asked with the plan before the first store: false cancels the upload
    // (Ended::cancelled). `reason` holds UploadOptions::reason and takes the operator's
    // reason for the change where the question asks for one. Unset: nobody is asked;
    // the upload goes on.
    std::function<bool(const UploadPlan&, std::string& reason)> confirm{};
    // Stores every row the plain upload stores, also the programs the device already
    // holds. Unset: only the plan's `sends`.
    bool allRows = false;
};

// What an upload does besides its stores. Without either, an upload is exactly the plain
// one: no listing, no question.
struct UploadOptions {
    std::optional<Safeguards> safeguards{};
    // Reads the device's programs after the last store and compares them.
    bool readBack = false;
    // Why the programs are changed, as the operator tells it (talven-cli's --reason); the
    // question may replace it. Empty: none given.
    std::string reason{};
    // Called once right before the first store, with the end so far (the counts, the
    // safety copy, the reason): where the journal writes that the upload began, so
    // that an upload cut short by a crash still has a line. Not called when nothing is
    // to be stored.
    std::function<void(const JobEnd&)> beforeStores{};
};

// The lines of an upload's failed store after the one that names it: how many programs
// were stored before it and where the safety copy is, when there is one.
std::string storeFailedText(const JobEnd& end);

// What to do after an upload whose port is gone (tu::Error::portGone), its end so far
// `end`: plug the adapter in again, then start the upload again (with what was stored,
// where no failed store says it) or, once every program was stored, make a backup.
std::string uploadGoneStep(const JobEnd& end);

// What to do after a backup that failed (`e`) before its workbook was saved: plug the
// adapter in again, when the port is gone; and that the file at `path` is as it was
// (`existed`), or that nothing was saved there.
std::string backupFailedStep(const tu::Error& e, const std::string& path, bool existed);

// The second line of a guarded upload's done box: "3 programs stored, 996 unchanged,
// 1 row skipped."
std::string doneCountsText(const JobEnd& end);

// The words of a read-back that found differences: the programs that differ (the first
// ten, then how many more) and where the safety copy is, when there is one.
std::string readBackText(const Verification& v, const std::string& safetyCopy);

}  // namespace progs
