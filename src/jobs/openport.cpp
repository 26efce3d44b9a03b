/*
 * Settles which port a run uses and opens it anew for each job. The first choice that gives a
 * non-empty name is stored in PortChoice with the device's name and identity, and from then on
 * openPort goes straight to opening. Naming the device later reuses the stored name, or lists the
 * ports again where none is stored.
 */
#include "jobs/openport.h"

#include "jobs/observer.h"
#include "jobs/texts.h"
#include "records/history.h"
#include "records/history_os.h"

namespace progs {

// Whether the option has been read is told by the optional being set, not by its text, so an empty
// value is not asked for twice.
void readPortOption(PortChoice& pc) {
    if (!pc.option) pc.option = pc.optionSource();
}

namespace {

// The port choice, with the ports as listed for it in `ports` (listed once, also where
// the option names the port: the device is named from them).
Result<std::string> choose(PortChoice& pc, Observer& obs,
                           Result<std::vector<serial::PortEntry>>& ports) {
    readPortOption(pc);
    // An empty option is returned before any listing. openPort then stores no choice and comes
    // through here again on its next call.
    if (*pc.option != "auto" && pc.option->empty()) return *pc.option;
    ports = pc.lister ? pc.lister() : Result<std::vector<serial::PortEntry>>();
    if (*pc.option != "auto") return *pc.option;
    if (!pc.chooseOne) return hw::portSearch(ports, obs, pc.opener);
    std::vector<tu::Error> unasked;
    auto found = hw::findDevices(ports, obs, pc.opener, &unasked);
    // A failed search, no device or a single one is left to onlyDevice; the question is put only
    // from two devices up.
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

}  // namespace

// Leaves pc.chosen as it was, so a later openPort makes its own choice, with a new search under
// "auto".
Result<std::string> choosePort(PortChoice& pc, Observer& obs) {
    Result<std::vector<serial::PortEntry>> ports;
    return choose(pc, obs, ports);
}

Result<hw::PortConn> openPort(PortChoice& pc, Observer& obs) {
    if (pc.chosen.empty()) {
        Result<std::vector<serial::PortEntry>> ports;
        auto name = choose(pc, obs, ports);
        if (!name) return tu::fail(name.error());  // a stopped search too
        pc.chosen = *name;
        if (!pc.chosen.empty()) {
            // Without a history folder the device is still named, with an empty folder path.
            const auto history = historyFolder();
            NamedDevice d = nameDevice(pc.chosen, ports ? *ports : std::vector<serial::PortEntry>{},
                                       os::computerName(), history ? *history : std::string());
            pc.device = d.name;
            pc.identity = d.identity;
            obs.chosen(pc.chosen, pc.device);
            if (!d.notice.empty()) obs.otherAdapter(d.notice);
        }
    }
    auto port = pc.opener(pc.chosen);
    if (!port) return port;
    // What an earlier exchange left on the line must not become this one's answer.
    if (auto r = hw::settleLine(**port, obs); !r) return tu::fail(r.error());
    return port;
}

NamedDevice deviceIdentity(const PortChoice& pc) {
    if (!pc.device.empty()) return {pc.device, pc.identity};
    std::vector<serial::PortEntry> ports;
    if (pc.lister) {
        if (auto listed = pc.lister()) ports = std::move(*listed);
    }
    const auto history = historyFolder();
    return nameDevice(pc.chosen, ports, os::computerName(), history ? *history : std::string());
}

std::string deviceName(const PortChoice& pc) {
    return deviceIdentity(pc).name;
}

}  // namespace progs
