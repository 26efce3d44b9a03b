// The port choice of a run: the chosen name over several operations, against real
// pseudo-terminals and the simulator.
#include "jobs/openport.h"

#include <gtest/gtest.h>

#include <memory>

#include "hw/hw.h"
#include "jobs/observer.h"
#include "support/pty.h"

namespace {

using serial::PortEntry;
using testsupport::entry;
using testsupport::SimProcess;
using Listing = tu::Result<std::vector<PortEntry>>;

// The chosen port name over several operations of one run.
class ChosenPort : public ::testing::Test {
  protected:
    // Option source and lister that count how often they are asked.
    void use(const std::string& option, const std::vector<PortEntry>& listing) {
        pc.optionSource = [this, option] {
            ++optionReads;
            return option;
        };
        pc.lister = [this, listing]() -> Listing {
            ++searches;
            return listing;
        };
    }
    tu::Result<hw::PortConn> openPort() { return progs::openPort(pc, quiet); }
    std::string openError(const std::string& name) {
        auto port = hw::ttyPortOpen(name);
        return port ? std::string("(opened)") : port.error().text;
    }

    progs::PortChoice pc;
    progs::Observer quiet;
    int optionReads = 0;
    int searches = 0;
};

TEST_F(ChosenPort, FailedSearchIsMadeAgainAtTheNextOperation) {
    auto a = std::make_unique<SimProcess>();
    // b is reached through a link that goes away with it (its pty number may be reused).
    const std::string bLink = testsupport::tempDir() + "/ttyUSB1";
    auto b = std::make_unique<SimProcess>(std::vector<std::string>{"--link", bLink});
    use("auto", {entry(a->path()), entry(bLink)});

    auto first = openPort();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text,
              "More than one interface connected (2): " + a->path() + ", " + bLink);
    EXPECT_EQ(pc.chosen, "");

    b->stop();  // one device unplugged
    auto second = openPort();
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_EQ(pc.chosen, a->path());
    EXPECT_EQ(searches, 2);
    EXPECT_EQ(optionReads, 1) << "the command line is read once per run";
}

TEST_F(ChosenPort, ListingErrorLeavesNoName) {
    pc.lister = []() -> Listing { return tu::fail("Error while enumerating serial ports: x"); };
    auto got = openPort();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, "Error while enumerating serial ports: x");
    EXPECT_EQ(pc.chosen, "");
}

TEST_F(ChosenPort, FoundPortIsKeptWhenTheDeviceGoes) {
    // Through a link that goes away with the device: the pty's own number may be
    // handed to another terminal at once.
    const std::string path = testsupport::tempDir() + "/ttyUSB0";
    SimProcess sim({"--link", path});
    use("auto", {entry(path)});
    {
        auto port = openPort();
        ASSERT_TRUE(port) << port.error().text;
        (void)(*port)->close();
    }
    sim.stop();
    const std::string gone = openError(path);
    ASSERT_NE(gone, "(opened)");
    for (int op = 0; op < 2; ++op) {
        auto port = openPort();
        ASSERT_FALSE(port);
        EXPECT_EQ(port.error().text, gone);
    }
    EXPECT_EQ(pc.chosen, path);
    EXPECT_EQ(searches, 1) << "no new search after the device went away";
}

TEST_F(ChosenPort, OptionValuesOtherThanAutoAreNames) {
    SimProcess sim;                 // a device in the listing, which must not be asked
    SimProcess named({"--empty"});  // a device named by the option
    struct Case {
        std::string option;
        bool opens;
        std::string keptName;  // the chosen name afterwards
    } cases[] = {
        {"COM7", false, "COM7"},
        {"AUTO", false, "AUTO"},
        {"Auto", false, "Auto"},
        {"", false, ""},  // never chosen: each operation tries "" again
        {named.path(), true, named.path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("option \"" + c.option + "\"");
        pc = progs::PortChoice{};
        searches = 0;
        use(c.option, {entry(sim.path())});
        for (int op = 0; op < 2; ++op) {
            auto port = openPort();
            if (c.opens) {
                ASSERT_TRUE(port) << port.error().text;
                (void)(*port)->close();
            } else {
                ASSERT_FALSE(port);
                EXPECT_EQ(port.error().text, openError(c.option));
            }
        }
        EXPECT_EQ(pc.chosen, c.keptName);
        EXPECT_EQ(searches, 0);
    }
    EXPECT_EQ(sim.log(), "");
    EXPECT_EQ(named.log(), "") << "opening sends nothing";
}

}  // namespace
