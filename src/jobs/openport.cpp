#include "jobs/openport.h"

#include "jobs/observer.h"
#include "jobs/texts.h"
#include "records/history.h"

namespace progs {

void readPortOption(PortChoice& pc) {
    if (!pc.option) pc.option = pc.optionSource();
}

Result<std::string> choosePort(PortChoice& pc, Observer& obs) {
    readPortOption(pc);
    if (*pc.option != "auto") return *pc.option;
    if (!pc.chooseOne) return hw::portSearch(pc.lister(), obs, pc.opener);
    std::vector<tu::Error> unasked;
    auto found = hw::findDevices(pc.lister(), obs, pc.opener, &unasked);
    if (!found || found->size() < 2) return hw::onlyDevice(found, unasked);
    std::optional<std::string> port = pc.chooseOne(*found);
    if (!port) {
        std::string choices;
        for (const serial::PortEntry& e : *found) {
            if (!choices.empty()) choices += ", ";
            choices += deviceName(e.name, *found) + " on " + e.name;
        }
        return tu::stopped(text::noneChosen(found->size(), choices));
    }
    return *port;
}

Result<hw::PortConn> openPort(PortChoice& pc, Observer& obs) {
    if (pc.chosen.empty()) {
        auto name = choosePort(pc, obs);
        if (!name) return tu::fail(name.error());  // a stopped search too
        pc.chosen = *name;
        if (!pc.chosen.empty()) obs.chosen(pc.chosen);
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
