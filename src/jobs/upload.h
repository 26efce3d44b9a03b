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

#include "jobs/check.h"
#include "jobs/jobend.h"
#include "jobs/verify.h"
#include "program/program.h"
#include "program/rowfilter.h"
#include "program/xls.h"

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
    // that an upload cut short by a crash still has a line. Its failure ends the upload
    // failed with its error before any store (no store without its record). Not called
    // when nothing is to be stored.
    std::function<Result<void>(const JobEnd&)> beforeStores{};
};

}  // namespace progs
