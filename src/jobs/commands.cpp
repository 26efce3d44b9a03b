

#include "jobs/commands.h"

#include "base/format.h"
#include "hw/hw.h"
#include "jobs/observer.h"
#include "jobs/texts.h"
#include "program/devicelines.h"
#include "program/numbers.h"
#include "program/program.h"

namespace progs {

Result<void> setProg(serial::Port& port, const DeviceProg& prog) {
    if (auto w = hw::writeLine(port, storeRequest(prog)); !w) return tu::fail(w.error());
    hw::Line reply = hw::portReadln(port, hw::kLineDeadline);
    if (!reply.ok()) return tu::fail(*reply.error);
    // The device's words, shown as text: no control character reaches a terminal or a box.
    if (reply.text != "+OK")
        return tu::fail(
            tu::Error{.text = tu::shownText(reply.text), .kind = tu::Error::Kind::refused});
    return {};
}

Result<std::vector<DeviceProg>> listProgs(serial::Port& port, Observer& obs) {
    if (auto w = hw::writeLine(port, "P"); !w) return tu::fail(w.error());
    obs.received(0);
    std::vector<DeviceProg> listing;
    for (;;) {
        hw::Line line = hw::portReadln(port, hw::kLineDeadline, obs);
        if (line.stopped()) {
            // The device goes on sending its listing whatever we do with the port:
            // read it to its end here, so that the next job on this port does not
            // take the rest for its own answer.
            hw::finishReply(port, line.text, [](const std::string& l) { return l == "+OK"; });
            return tu::fail(*line.error);
        }
        if (!line.ok()) return tu::fail(*line.error);
        if (line.text == "+OK") return listing;
        if (auto prog = parseProgLine(line.text)) {
            listing.push_back(std::move(*prog));
            obs.received(static_cast<int>(listing.size()));
        }
    }
}

}  // namespace progs
