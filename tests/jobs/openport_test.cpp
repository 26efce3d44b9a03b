// The port choice of a run: the chosen name over several operations, against real
// pseudo-terminals and the simulator.
#include "jobs/openport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The window's hook for several devices: asked with every device found, its answer
// chosen as a single device would be, a choice of none the search's stop. One device
// found asks nothing.
TEST_F(ChosenPort, SeveralDevicesAskTheChooser) {
    SimProcess a, b;
    struct Case {
        const char* name;
        bool bothThere;
        std::optional<int> answer;  // index into the devices found; none: Cancel
        std::string chosen;         // afterwards; "" when the choice failed
        bool stopped;
    } cases[] = {
        {"the second chosen", true, 1, b.path(), false},
        {"the first chosen", true, 0, a.path(), false},
        {"none chosen", true, std::nullopt, "", true},
        {"one device: not asked", false, 0, a.path(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc = progs::PortChoice{};
        std::vector<PortEntry> listing = {entry(a.path())};
        if (c.bothThere) listing.push_back(entry(b.path()));
        use("auto", listing);
        std::vector<std::vector<std::string>> asked;
        pc.chooseOne = [&](const std::vector<PortEntry>& found) -> std::optional<std::string> {
            std::vector<std::string> names;
            for (const auto& e : found) names.push_back(e.name);
            asked.push_back(names);
            if (!c.answer) return std::nullopt;
            return found[static_cast<size_t>(*c.answer)].name;
        };
        struct Told : progs::Observer {
            std::vector<std::string> ports;
            void chosen(const std::string& port, const std::string&) override {
                ports.push_back(port);
            }
        } told;
        auto port = progs::openPort(pc, told);
        if (c.stopped) {
            ASSERT_FALSE(port);
            EXPECT_TRUE(port.error().stopped()) << port.error().text;
            // The stop names what was asked, each device with its port.
            const std::string& why = port.error().text;
            EXPECT_TRUE(why.starts_with("No device was chosen of the 2 that answered: ")) << why;
            EXPECT_NE(why.find(" on " + a.path() + ", "), std::string::npos) << why;
            EXPECT_TRUE(why.ends_with(" on " + b.path())) << why;
        } else {
            ASSERT_TRUE(port) << port.error().text;
            (void)(*port)->close();
        }
        EXPECT_EQ(pc.chosen, c.chosen);
        using Names = std::vector<std::vector<std::string>>;
        const Names both = {{a.path(), b.path()}};
        EXPECT_EQ(asked, c.bothThere ? both : Names{});
        EXPECT_EQ(told.ports,
                  c.chosen.empty() ? std::vector<std::string>{} : std::vector{c.chosen});
        // Chosen once per run: a later operation asks nothing.
        if (!c.chosen.empty()) {
            auto again = progs::openPort(pc, told);
            ASSERT_TRUE(again) << again.error().text;
            (void)(*again)->close();
            EXPECT_EQ(asked.size(), c.bothThere ? 1u : 0u);
            EXPECT_EQ(told.ports.size(), 1u);
        }
    }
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
        // Listed once, to name the device behind the port chosen; no device asked.
        EXPECT_EQ(searches, c.keptName.empty() ? 0 : 1);
    }
    EXPECT_EQ(sim.log(), "");
    EXPECT_EQ(named.log(), "") << "opening sends nothing";
}

}  // namespace
