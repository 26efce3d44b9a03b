/*
 * Each job runs inside the journal's life: the TransferJournal is built first, and finish() takes
 * the job's result, so a failed end reaches the journal too.
 */
#include "jobs/transfer.h"

#include "jobs/keepers.h"
#include "jobs/ops.h"
#include "jobs/transferjournal.h"

namespace progs {

JobEnd backup(PortChoice& pc, const std::string& path, Observer& obs, const std::string& journal) {
    TransferJournal j("backup", path, journal);
    return j.finish(pc, getProgs(pc, path, obs, versionKeeper(pc)));
}

JobEnd upload(PortChoice& pc, const std::string& path, Observer& obs, UploadOptions opt,
              const std::string& journal) {
    TransferJournal j("upload", path, journal);
    // Before setProgs, since the hooks set here work only in the options that the job is given.
    j.attach(pc, opt);
    return j.finish(pc, setProgs(pc, path, obs, opt));
}

Result<Verified> verify(PortChoice& pc, const std::string& path, Observer& obs,
                        std::string& journalError, const std::string& journal) {
    TransferJournal j("verify", path, journal);
    Result<Verified> r = verifyProgs(pc, path, obs);
    auto w = j.finish(pc, r);
    // Kept apart from `r`, so a journal failure leaves the verification's result as it was.
    journalError = w ? "" : w.error().text;
    return r;
}

}  // namespace progs
