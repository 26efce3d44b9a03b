// Two program workbooks compared field by field (a version of the history against a
// backup, two versions), in the words of the upload's question.
#pragma once

#include <string>
#include <vector>

#include "jobs/sentences.h"
#include "jobs/verify.h"
#include "program/rowfilter.h"
#include "program/xls.h"

namespace progs {

struct WorkbookDiff {
    // compareProgs of A's programs (as an upload of A leaves them on a device) against
    // B's rows: differs and missing (only in B) for B's programs, onlyOnDevice for
    // those only in A.
    Verification compare;
    size_t differences() const { return compare.differences(); }
    size_t onlyInA() const;
    bool equal() const { return differences() == 0 && onlyInA() == 0; }
    // planLines' lines (Row of B, Program, Field, A, B), then one per program only in A.
    std::vector<PlanLine> lines() const;
};

// The programs of workbooks A and B (keptProgs of each) compared.
WorkbookDiff compareWorkbooks(KeptProgs a, const KeptProgs& b);

// The workbooks at `a` and `b` read (readXls, `told` as there) and compared. Each is let
// go once its programs are kept, so a diff holds one workbook's cells at a time and of
// each only the last row of every program.
Result<WorkbookDiff> diffWorkbooks(const std::string& a, const std::string& b,
                                   const FailureLine& told = {});

}  // namespace progs
