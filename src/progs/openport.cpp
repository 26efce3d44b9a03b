#include "progs/progs.h"

namespace progs {

namespace {

// The chosen port lives for the whole run; only the GUI thread touches it.
std::string gChosen;
std::function<std::string()> gOptionSource = [] { return std::string("auto"); };
std::function<Result<std::vector<serial::PortEntry>>()> gLister = serial::listPorts;
std::string gOption;  // read once per run, at the first choice
bool gOptionRead = false;

}  // namespace

void setPortOptionSource(std::function<std::string()> source) {
    gOptionSource = std::move(source);
    gOptionRead = false;
}
void setPortLister(std::function<Result<std::vector<serial::PortEntry>>()> lister) {
    gLister = std::move(lister);
}
const std::string& chosenPortName() {
    return gChosen;
}
void resetChosenPortName() {
    gChosen.clear();
    gOptionRead = false;
}

Result<std::string> choosePort() {
    if (!gOptionRead) {
        gOption = gOptionSource();
        gOptionRead = true;
    }
    if (gOption == "auto") return hw::portSearch(gLister());
    return gOption;
}

Result<hw::PortConn> openPort() {
    if (gChosen.empty()) {
        auto name = choosePort();
        if (!name) return tu::fail(name.error());
        gChosen = *name;
    }
    return hw::ttyPortOpen(gChosen);
}

}  // namespace progs
