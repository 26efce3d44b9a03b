// The device's program commands on a port: the listing and the store.
#pragma once

#include <vector>

#include "base/error.h"
#include "jobs/observer.h"
#include "program/program.h"
#include "serial/port.h"

namespace progs {

using tu::Result;

// The listing: writes the listing request "P" and reads reply lines, each within the
// line deadline, up to "+OK". The program lines become programs in device form, in the
// device's order; other lines are ignored. A request that could not be written, or a
// failed read, ends it with that error.
// Reports the count received to `obs`; the stop (Error::Kind::stopped) when `obs` asked to
// stop, which it may between any two reads: nothing is lost by stopping a listing. A stopped
// listing still reads the rest of the device's reply, up to its "+OK" or a second of silence
// (hw::finishReply), so the port is left clean for the next job.
Result<std::vector<DeviceProg>> listProgs(serial::Port& port, Observer& obs);

// Stores one program: writes its store request and reads the one reply line. "+OK" is
// success; any other reply line, an empty one too, is a refusal (tu::Error::Kind::refused)
// whose text is that line. A request that could not be written is the write's error, at
// once; no reply is the line's (a timeout, a gone port).
Result<void> setProg(serial::Port& port, const DeviceProg& prog);

}  // namespace progs
