// The keepers a job hands its programs to: the safety copy of an upload and the
// version of a backup, each in the history of the device that the run's port choice
// has chosen.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "jobs/openport.h"
#include "jobs/ops.h"
#include "program/program.h"
#include "records/history.h"

namespace progs {

// What an upload with safeguards keeps its safety copy with (Safeguards::keepCopy):
// the listing as a program workbook (writeProgs) in the default history folder, named
// after the port `pc` has chosen by the time it is called.
std::function<tu::Result<std::string>(const std::vector<DeviceProg>&)> safetyCopyKeeper(
    PortChoice& pc);

// What a backup keeps its programs with (getProgs' KeepVersion): keepVersion in the
// device's folder of the default history folder, named after the port `pc` has chosen
// by the time it is called.
KeepVersion versionKeeper(PortChoice& pc);

}  // namespace progs
