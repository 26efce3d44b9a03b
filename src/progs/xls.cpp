#include "progs/xls.h"

namespace progs {

tu::Result<void> writeXls(const std::string&, const std::vector<std::vector<std::string>>&) {
    return tu::fail("workbook writing is not built yet");
}

tu::Result<std::vector<std::vector<std::string>>> readXls(const std::string&) {
    return tu::fail("workbook reading is not built yet");
}

}  // namespace progs
