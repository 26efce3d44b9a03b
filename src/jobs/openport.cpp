#include "jobs/openport.h"

#include "jobs/observer.h"
#include "records/history.h"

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
    if (pc.chosen.empty()) {
        auto name = choosePort(pc, obs);
        if (!name) return tu::fail(name.error());  // a stopped search too
        pc.chosen = *name;
    }
    auto port = pc.opener(pc.chosen);
    if (!port) return port;
    // What an earlier exchange left on the line must not become this one's answer.
    if (auto r = hw::settleLine(**port, obs); !r) return tu::fail(r.error());
    return port;
}

std::string deviceName(const PortChoice& pc) {
    std::vector<serial::PortEntry> ports;
    if (pc.lister) {
        if (auto listed = pc.lister()) ports = std::move(*listed);
    }
    return deviceName(pc.chosen, ports);
}

}  // namespace progs
