// The choice of the port for a run, and a connection to it made ready for a first
// request.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "hw/hw.h"
#include "jobs/observer.h"
#include "records/deviceid.h"
#include "serial/port.h"

namespace progs {

using tu::Result;

using Lister = std::function<Result<std::vector<serial::PortEntry>>()>;
// Asked which of several devices found by the search to use, given their ports in the
// listing's order: the chosen port's name, or nothing when the user chose none.
using ChooseDevice =
    std::function<std::optional<std::string>(const std::vector<serial::PortEntry>& found)>;

// The port of one run: where the port option comes from, how ports are listed and
// opened, and the name chosen by the first successful choice. The front end owns it
// for the whole run and hands it to one job at a time.
struct PortChoice {
    // The port option's value: "auto" asks for the search, any other value (the empty
    // one included) names the port. Asked once per run, at the first choice.
    std::function<std::string()> optionSource = [] { return std::string("auto"); };
    Lister lister = serial::listPorts;
    hw::Opener opener = hw::ttyPortOpen;
    // "" until a choice gives a name that is not empty; never changed after that, not
    // even when a later open of that port fails.
    std::string chosen{};
    // The device's name behind `chosen` as the history names it (deviceName), fixed with
    // the choice from the listing the search read (or, for a port the option names, one
    // listing then), so that a run's transfers name one device, the same in the
    // question, the history's folder and the journal.
    std::string device{};
    // What identified that device (nameDevice), fixed with it: kept in its folder with
    // the first version.
    std::optional<AdapterIdentity> identity{};
    // The option's value once it has been read.
    std::optional<std::string> option{};
    // Set: a search that finds several devices asks it which one (on the job's thread)
    // instead of failing with "More than one interface connected"; a choice of none is
    // the search's stop. Unset (talven-cli): that error.
    ChooseDevice chooseOne{};
};

// Reads the port option unless it has been read already. The first port choice does
// this itself; a front end that runs its jobs on another thread calls it first, so
// that the option source is asked on its own thread.
void readPortOption(PortChoice& pc);

// The port choice alone (the option, or the search), as `talven-cli find` shows it.
// The stop when the observer stopped the search.
Result<std::string> choosePort(PortChoice& pc, Observer& obs);

// A new connection to the chosen port, choosing it first while none is chosen, made
// ready for a first request: what is waiting on the line is dropped and the line is
// silent (hw::settleLine). The stop when the observer stopped the search or the wait
// for a busy line.
Result<hw::PortConn> openPort(PortChoice& pc, Observer& obs);

// The device's name for the port a choice has chosen: PortChoice::device where the
// choice fixed it; else listing the ports through its lister (a failed listing leaves
// the port's name), for a choice made elsewhere (backup --all's devices).
std::string deviceName(const PortChoice& pc);
// The same with what identified the device (nameDevice, in the default history folder).
NamedDevice deviceIdentity(const PortChoice& pc);

}  // namespace progs
