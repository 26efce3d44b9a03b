// The device's side of the line protocol: a program memory that answers the
// identification request, the listing request and store requests. Portable: the
// pseudo-terminal front end (talven-sim) and in-process tests both drive it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "program/program.h"

namespace sim {

// One stored program, in the form the device holds it: the number as a plain decimal.
using Program = progs::DeviceProg;

struct Options {
    std::string idReply = "TALVEN UNIT";
    bool listingWithoutOk = false;  // the listing never ends with "+OK"
    bool noise = false;             // odd extra lines among the listing
    int refuseStore = 0;            // refuse the Nth store request (1-based), 0: never
    std::string refuseText = "ERR REFUSED";
    bool silent = false;        // answer nothing at all
    bool silentStores = false;  // store requests get no reply
    bool misstore = false;      // a stored program keeps its mixing time plus one (a number)
};

class Device {
  public:
    explicit Device(Options opt = {}, std::vector<Program> programs = samplePrograms());

    // Takes received bytes; returns the reply lines (without line ends) they caused.
    std::vector<std::string> feed(std::string_view bytes);

    int storeRequests() const { return stores_; }

    static std::vector<Program> samplePrograms();
    // Programs 1..n with varied values, for loads such as a full memory of 999.
    static std::vector<Program> generatedPrograms(int n);

  private:
    std::vector<std::string> handle(const std::string& line);

    Options opt_;
    std::map<int, Program> memory_;
    std::string pending_;
    int stores_ = 0;
};

}  // namespace sim
