// A transfer with its records: the one call a front end (the window, talven-cli) makes
// for a backup or an upload, which keeps the backup's version in the device's history
// and writes the transfer into the journal, an upload's begun line before its first
// store (jobs/transferjournal.h).
#pragma once

#include <string>

#include "jobs/jobend.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "jobs/upload.h"
#include "jobs/verify.h"

namespace progs {

// getProgs with the device's history (versionKeeper) and its journal lines. `journal`:
// the journal's file; "" for that of the default history folder.
JobEnd backup(PortChoice& pc, const std::string& path, Observer& obs,
              const std::string& journal = "");
// setProgs with `opt` and the journal attached: no store unless the begun line is
// written, and the end's lines after it.
JobEnd upload(PortChoice& pc, const std::string& path, Observer& obs, UploadOptions opt,
              const std::string& journal = "");
// verifyProgs with its journal line; `journalError` takes the journal's failure ("" when
// the line was written), told after the verification's own words.
Result<Verified> verify(PortChoice& pc, const std::string& path, Observer& obs,
                        std::string& journalError, const std::string& journal = "");

}  // namespace progs
