// The Linux port listing with its two roots given, so that tests and the technician's
// command line can point it at a tree other than the running system's.
#pragma once

#include <string>
#include <vector>

#include "serial/port.h"

namespace serial {

// The ports of <sysRoot>/class/tty that have a device behind them, named
// <devRoot>/<name>. listPorts() is listPortsIn("/sys", "/dev").
Result<std::vector<PortEntry>> listPortsIn(const std::string& sysRoot, const std::string& devRoot);

}  // namespace serial
