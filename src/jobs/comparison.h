// A comparison: a workbook (a version of the history) against the device's programs.
// It reads the device and shows what an upload of the workbook would change; it has no
// way to store, keeps no copy and writes no journal line.
#pragma once

#include <functional>
#include <string>

#include "jobs/jobend.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "jobs/upload.h"

namespace progs {

// Shows the comparison's findings: the plan an upload of the workbook would have, on
// the job's thread.
using ShowComparison = std::function<void(const UploadPlan&)>;

// Reads the workbook at `path` and the device's programs on the port `pc` chooses, and
// hands `show` the plan. Ends done once shown (JobEnd::unchanged, skipped), stopped or
// failed; never stores.
JobEnd compareWithDevice(PortChoice& pc, const std::string& path, Observer& obs,
                         const ShowComparison& show);

}  // namespace progs
