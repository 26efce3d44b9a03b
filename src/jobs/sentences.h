// The sentences the jobs build from their results: the upload's plan and its table,
// the read-back's findings, the done and failure lines (sentences.cpp), beside the
// fixed words of texts.h.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "jobs/jobend.h"
#include "jobs/upload.h"
#include "jobs/verify.h"

namespace progs {

// ---- the upload's plan ----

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
// A comparison's line (jobs/comparison.h) over the same table: "Version of 2027-01-02
// 12:24 against device TU0001 on /dev/ttyUSB0: 3 programs differ, 57 equal.", a
// workbook no backup wrote "The workbook against …", then its skipped rows and
// warnings as the plan's line counts them.
std::string compareSummary(const UploadPlan& plan);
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

// ---- how a job ended ----

// The words for an upload that was stopped before its last store.
std::string uploadStoppedText(const JobEnd& end);
// The lines after them: what the device holds now ("Nothing was stored.", or that the
// programs not stored are as they were) and, with safeguards, where the safety copy is.
std::string uploadStoppedHolds(const JobEnd& end);
// The words of a failed job: what went wrong; a failed store first names its program
// and row ("The device refused program 3 (row 4): ERR FULL"); then what to do next, where
// the end says (nextStep); then, after a failed store, how many programs were stored
// before it and, with safeguards, where the safety copy is.
std::string failedText(const JobEnd& end);
// Its first part alone, what went wrong: the journal's line has the counts and the copy
// in fields of their own.
std::string failureText(const JobEnd& end);

// The lines of an upload's failed store after the one that names it: how many programs
// were stored before it and where the safety copy is, when there is one.
std::string storeFailedText(const JobEnd& end);

// What to do after an upload whose port is gone (tu::Error::Kind::portGone), its end so far
// `end`: plug the adapter in again, then start the upload again (with what was stored,
// where no failed store says it) or, once every program was stored, make a backup.
std::string uploadGoneStep(const JobEnd& end);
// What to do after an upload that failed with `e`, its end so far `end`: uploadGoneStep
// where the port is gone; where no device answered (tu::Error::Kind noPort, noDevice or
// timeout), the same steps after looking at the device's power and cable (or plugging
// the adapter in, where there is no port at all); empty for any other failure, whose own
// words say it.
std::string uploadFailedStep(const tu::Error& e, const JobEnd& end);
// What to do after a comparison whose port is gone: plug the adapter in again, then
// compare again.
std::string compareGoneStep();

// What to do after a backup that failed (`e`) before its workbook was saved: plug the
// adapter in again, when the port is gone, or look at the device's power and cable,
// when no device answered; and that the file at `path` is as it was
// (`existed`), or that nothing was saved there.
std::string backupFailedStep(const tu::Error& e, const std::string& path, bool existed);

// The second line of a guarded upload's done box: "3 programs stored, 996 unchanged,
// 1 row skipped."
std::string doneCountsText(const JobEnd& end);

// The words of a read-back that found differences: the programs that differ (the first
// ten, then how many more) and where the safety copy is, when there is one.
std::string readBackText(const Verification& v, const std::string& safetyCopy);

}  // namespace progs
