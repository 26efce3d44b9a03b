#include "serial/port.h"

namespace serial {

Result<std::unique_ptr<Port>> open(const std::string& name, const Settings&) {
    return tu::fail("open " + name + ": not yet supported on Windows");
}

}  // namespace serial
