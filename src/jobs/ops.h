// The two jobs the tool does: backup (device to workbook) and upload (workbook to
// device).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "jobs/jobend.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "program/program.h"

namespace progs {

using tu::Result;

// Backup: every program of the device into a new workbook at `path`. First it checks
// that the workbook can be saved there, before the port is chosen or opened: on
// failure the device is asked nothing. Stops at once when asked (between reads of the
// listing); a stopped backup writes nothing.
JobEnd getProgs(PortChoice& pc, const std::string& path, Observer& obs);
// The same, then the listing kept in the device's history (jobs/keepers.h,
// versionKeeper), which gives the path of the device's newest version. A history that
// cannot keep it fails the job, after the words that the workbook was saved.
using KeepVersion = std::function<Result<std::string>(const std::vector<DeviceProg>&)>;
JobEnd getProgs(PortChoice& pc, const std::string& path, Observer& obs, const KeepVersion& keep);
// Upload: every valid row of the workbook's first sheet into the device. Stops when
// asked between two stores, never between a store request and its reply. With
// safeguards (jobs/upload.h) it first reads the device's programs, keeps them and asks,
// and stores nothing when any of that fails, is stopped, cancelled or declined; then it
// stores only the programs that change or are new (unless Safeguards::allRows); with a
// read-back it afterwards reads them again and compares, each on the same port. A
// store that fails ends it failed with that store's program (JobEnd::failedStore) and
// every program acknowledged before it (JobEnd::acknowledged).
struct UploadOptions;
JobEnd setProgs(PortChoice& pc, const std::string& path, Observer& obs);
JobEnd setProgs(PortChoice& pc, const std::string& path, Observer& obs, const UploadOptions& opt);

}  // namespace progs
