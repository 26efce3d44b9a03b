// Test helpers for the serial line: a raw pseudo-terminal whose far end the test
// drives byte by byte, and the device simulator run as a child process.
#pragma once

#include <string>
#include <vector>

#include "serial/port.h"
#include "support/files.h"

namespace testsupport {

// A pseudo-terminal in raw mode. The code under test opens path(); the test reads
// and writes the other end.
class PtyPair {
  public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& path() const { return path_; }
    void send(const std::string& bytes);
    // Everything that arrives within `wait`; stops early only when the far end is
    // closed or a read fails.
    std::string received(std::chrono::milliseconds wait = std::chrono::milliseconds(300));
    // Both ends go away, as when a USB adapter is pulled.
    void hangUp();

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// talven-sim as a child process with the given options; stopped by the destructor.
class SimProcess {
  public:
    explicit SimProcess(const std::vector<std::string>& args = {});
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    const std::string& path() const { return path_; }
    std::string log() const;  // every byte the simulator received so far
    void stop();              // SIGTERM and wait; the terminal goes away

  private:
    int pid_ = -1;
    std::string path_;
    std::string log_;
};

// Starts argv[0] with argv as its arguments, its standard output and error on the
// given descriptors (-1: the caller's own); every fd in `closeInChild` is closed in
// the child. Returns the child's pid.
int spawn(std::vector<std::string> argv, int outFd, int errFd, std::vector<int> closeInChild);

// An entry of a fake port listing.
inline serial::PortEntry entry(const std::string& name, bool usb = true) {
    serial::PortEntry e;
    e.name = name;
    e.usb = usb;
    return e;
}

}  // namespace testsupport
