/*
 * Settles a job's port on first need and opens it; PortChoice keeps the option and the chosen
 * name, so a second open repeats no search.
 */
#include "progs/progs.h"

namespace progs {

void readPortOption(PortChoice& pc) {
    if (!pc.option) pc.option = pc.optionSource();
}

Result<std::string> choosePort(PortChoice& pc, Observer& obs) {
    readPortOption(pc);
    if (*pc.option == "auto") return hw::portSearch(pc.lister(), obs, pc.opener);
    return *pc.option;
}

Result<hw::PortConn> openPort(PortChoice& pc, Observer& obs) {
    // A failed choice leaves `chosen` empty, so the next call chooses again.
    if (pc.chosen.empty()) {
        auto name = choosePort(pc, obs);
        if (!name) return tu::fail(name.error());  // a stopped search too
        pc.chosen = *name;
    }
    return pc.opener(pc.chosen);
}

}  // namespace progs
