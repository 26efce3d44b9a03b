#include "serial/port.h"

namespace serial {

Result<std::vector<PortEntry>> listPorts() {
    return std::vector<PortEntry>{};
}

}  // namespace serial
