// The device search over fake listings whose ports are real pseudo-terminals:
// talven-sim where a device answers, a bare pty where nothing does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>

#include "base/syserr.h"
#include "hw/hw.h"
#include "support/cases.h"
#include "support/pty.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using serial::PortEntry;
using testsupport::entry;
using testsupport::PtyPair;
using testsupport::secondsSince;
using testsupport::SimProcess;
using Listing = tu::Result<std::vector<PortEntry>>;

// One port of a fake listing.
enum class Kind {
    device,   // talven-sim on a USB port
    notUsb,   // talven-sim on a port that is not USB
    silent,   // a USB port where nothing answers
    missing,  // a USB port whose node is gone
    held,     // talven-sim on a USB port another program holds open
    refused,  // talven-sim on a USB port the system does not let this user open
};

struct Slot {
    Kind kind;
    std::vector<std::string> sim = {};  // talven-sim options
};

// The ports of one case, alive while the search runs.
struct Bench {
    std::vector<std::unique_ptr<SimProcess>> sims;
    std::vector<std::unique_ptr<PtyPair>> ptys;
    std::vector<hw::PortConn> holders;
    std::vector<PortEntry> listing;

    explicit Bench(const std::vector<Slot>& slots) {
        for (const auto& s : slots) {
            sims.emplace_back();
            ptys.emplace_back();
            std::string name;
            switch (s.kind) {
                case Kind::device:
                case Kind::notUsb:
                case Kind::held:
                case Kind::refused:
                    sims.back() = std::make_unique<SimProcess>(s.sim);
                    name = sims.back()->path();
                    break;
                case Kind::silent:
                    ptys.back() = std::make_unique<PtyPair>();
                    name = ptys.back()->path();
                    break;
                case Kind::missing:
                    name = testsupport::tempDir() + "/ttyUSB9";
                    break;
            }
            if (s.kind == Kind::held) {
                auto h = hw::ttyPortOpen(name);
                if (!h) throw std::runtime_error(h.error().text);
                holders.push_back(std::move(*h));
            }
            if (s.kind == Kind::refused) refused.push_back(name);
            listing.push_back(entry(name, s.kind != Kind::notUsb));
        }
    }
    // Opens ports as the search does, but for the refused ones fails as the system does
    // for a user without permission (as root the node itself would open; the real
    // open's words are in tests/cli).
    tu::Result<hw::PortConn> open(const std::string& name) const {
        if (std::find(refused.begin(), refused.end(), name) != refused.end())
            return tu::fail(tu::sysError(EACCES, "open", name));
        return hw::ttyPortOpen(name);
    }
    // `text` with each "{i}" replaced by the name of port i.
    std::string named(std::string text) const {
        for (size_t i = 0; i < listing.size(); ++i) {
            const std::string mark = "{" + std::to_string(i) + "}";
            for (size_t at; (at = text.find(mark)) != std::string::npos;)
                text.replace(at, mark.size(), listing[i].name);
        }
        return text;
    }
    std::vector<std::string> refused;
    // What port i received from the search.
    std::string received(size_t i) {
        if (ptys[i]) return ptys[i]->received(100ms);
        if (sims[i]) return sims[i]->log();
        return {};
    }
};

struct OutcomeCase {
    const char* name;
    std::vector<Slot> slots;
    std::string wantError;  // empty: the port of slot `found` is the result; "{i}": port i
    size_t found = 0;
};

class PortSearchOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(PortSearchOutcome, Outcome) {
    const OutcomeCase& c = GetParam();
    Bench b(c.slots);
    auto t0 = Clock::now();
    hw::Observer quiet;
    auto got = hw::portSearch(b.listing, quiet, [&b](const std::string& n) { return b.open(n); });
    double took = secondsSince(t0);
    if (c.wantError.empty()) {
        ASSERT_TRUE(got) << got.error().text;
        EXPECT_EQ(*got, b.listing[c.found].name);
    } else {
        ASSERT_FALSE(got) << *got;
        EXPECT_EQ(got.error().text, b.named(c.wantError));
    }
    bool waits = false;
    for (size_t i = 0; i < c.slots.size(); ++i) {
        Kind k = c.slots[i].kind;
        bool asked = k == Kind::device || k == Kind::silent;
        EXPECT_EQ(b.received(i), asked ? "HELLO\n" : "") << "port " << i;
        const auto& opts = c.slots[i].sim;
        waits = waits || k == Kind::silent || (!opts.empty() && opts.front() == "--line-delay");
    }
    // Only a port without a complete reply costs the line deadline.
    if (waits) {
        EXPECT_GE(took, 0.95);
    } else {
        EXPECT_LT(took, 0.9);
    }
}

std::vector<OutcomeCase> outcomeCases() {
    const Kind D = Kind::device;
    return {
        {"no port at all", {}, "Port not found"},
        {"only ports that are not USB", {{Kind::notUsb}, {Kind::notUsb}}, "Interface not found"},
        {"one device among others",
         {{Kind::notUsb}, {Kind::missing}, {Kind::silent}, {D}, {Kind::notUsb}},
         "",
         3},
        {"reply ending in CR LF", {{D, {"--crlf"}}}, "", 0},
        {"every USB port is asked",
         {{D}, {Kind::silent}, {D}},
         "More than one interface connected (2): {0}, {2}"},
        {"reply in small letters", {{D, {"--id", "talven unit"}}}, "Interface not found"},
        {"reply with a leading space", {{D, {"--id", " TALVEN UNIT"}}}, "Interface not found"},
        {"reply with a trailing space", {{D, {"--id", "TALVEN UNIT "}}}, "Interface not found"},
        {"reply after more than a second", {{D, {"--line-delay", "1200"}}}, "Interface not found"},
        {"device behind a port held open",
         {{Kind::held}},
         "Interface not found; open {0}: port is in use by another program"},
        {"a node that is gone is named",
         {{Kind::missing}},
         "Interface not found; open {0}: No such file or directory"},
        {"held port skipped, free one found", {{Kind::held}, {Kind::missing}, {D}}, "", 2},
        {"a port the user may not open is named",
         {{Kind::notUsb}, {Kind::refused}},
         "Interface not found; open {1}: Permission denied"},
        {"every port that could not be opened is named",
         {{Kind::refused}, {Kind::silent}, {Kind::held}},
         "Interface not found; open {0}: Permission denied; open {2}: port is in use by another "
         "program"},
        {"a refused port does not matter once the device is found", {{Kind::refused}, {D}}, "", 1},
    };
}
INSTANTIATE_TEST_SUITE_P(, PortSearchOutcome, testing::ValuesIn(outcomeCases()),
                         testsupport::CaseName{});

TEST(FindDevices, ListsEveryAnsweringPortInListingOrder) {
    const Kind D = Kind::device;
    Bench b({{Kind::notUsb},
             {D},
             {Kind::silent},
             {Kind::missing},
             {D, {"--crlf"}},
             {D, {"--id", "TALVEN"}}});
    b.listing[1].serialNumber = "TU0001";
    hw::Observer quiet;
    auto got = hw::findDevices(b.listing, quiet);
    ASSERT_TRUE(got) << got.error().text;
    std::vector<std::string> names;
    for (const auto& e : *got) names.push_back(e.name + "/" + e.serialNumber);
    EXPECT_EQ(names,
              (std::vector<std::string>{b.listing[1].name + "/TU0001", b.listing[4].name + "/"}));
    EXPECT_EQ(b.received(0), "") << "a port that is not USB is not asked";
    for (size_t i : {1, 2, 4, 5}) EXPECT_EQ(b.received(i), "HELLO\n") << "port " << i;
}

TEST(PortSearch, ListingErrorPassesUnchanged) {
    Listing broken = tu::fail("Error while enumerating serial ports: no sysfs");
    hw::Observer quiet;
    auto got = hw::portSearch(broken, quiet);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, "Error while enumerating serial ports: no sysfs");
}

}  // namespace
