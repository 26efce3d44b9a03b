// The comparison of a workbook with the device: it reads both and shows the plan, and
// no way it ends sends a store request, keeps a copy or writes a line.
#include "jobs/comparison.h"

#include <gtest/gtest.h>

#include <functional>

#include "jobs/sentences.h"
#include "program/xls.h"
#include "support/cases.h"
#include "support/fake_port.h"
#include "support/files.h"

namespace progs {
namespace {

using testsupport::FakePort;

// The answer to a stop request is fixed before the run, so a case is either asked to stop from the
// first check or not at all.
struct Asked : Observer {
    bool stop = false;
    bool stopRequested() override { return stop; }
};

struct CompareCase {
    const char* name;
    std::vector<std::vector<std::string>> rows;  // the workbook's
    bool unplugged = false;                      // the port is gone once the listing is asked
    bool stop = false;                           // asked to stop from the start
    Ended ended;
    std::string said;  // the comparison's line, or the failure's words (failedText)
};

class Comparison : public testing::TestWithParam<CompareCase> {};

TEST_P(Comparison, NeverStores) {
    const CompareCase& c = GetParam();
    testsupport::TempDir dir;
    const std::string book = dir.file("2027-01-02_122450_TU0001.xlsx");
    ASSERT_TRUE(writeXls(book, c.rows, Origin{"TU0001", "2027-01-02 12:24:50"}));
    PortChoice pc;
    pc.optionSource = [] { return std::string("COM6"); };
    pc.lister = [] { return testsupport::usbListing("COM6", "TU0001"); };
    pc.opener = [&c](const std::string& name) -> Result<hw::PortConn> {
        auto port = std::make_unique<FakePort>();
        port->portName = name;
        // Taken before the port is moved into the PortConn below; the handler belongs to the port
        // itself, so the pointer is good whenever the handler runs.
        FakePort* raw = port.get();
        port->onWrite = [&c, raw](const std::string& w) -> std::string {
            // ADD_FAILURE and not an ASSERT_ macro: those return void, and this lambda must return
            // a string. The test goes on and still checks how the job ended.
            if (w.starts_with("P,")) ADD_FAILURE() << "a store request: " << w;
            if (c.unplugged) {
                raw->readError = "read COM6: device disconnected";
                raw->gone = true;
                return "";
            }
            // Any other write gets this same listing, whatever it asks. Program 1 ends in 9 and
            // program 2 in 8; against kTwo, where both end in 9, that makes 1 equal and 1 that
            // differs. The workbook's empty eighth cell matches the 0 here.
            return "P1,1,2,3,4,5,6,0,9\r\nP2,1,2,3,4,5,6,0,8\r\n+OK\r\n";
        };
        return hw::PortConn(std::move(port));
    };
    Asked obs;
    obs.stop = c.stop;
    int shown = 0;
    std::string line;
    const JobEnd end = compareWithDevice(pc, book, obs, [&](const UploadPlan& plan) {
        ++shown;
        line = compareSummary(plan);
    });
    EXPECT_EQ(end.ended, c.ended);
    // `line` is filled only by the callback, so an end other than done is judged by its failure
    // text, which is empty for a stop.
    EXPECT_EQ(end.ended == Ended::done ? line : failedText(end), c.said);
    // The plan is shown exactly once when the comparison completes, and not at all after a failure
    // or a stop.
    EXPECT_EQ(shown, end.ended == Ended::done ? 1 : 0);
    EXPECT_EQ(end.stored, 0);
    EXPECT_TRUE(end.safetyCopy.empty());
}

const std::vector<std::vector<std::string>> kTwo = {{"1", "1", "2", "3", "4", "5", "6", "", "9"},
                                                    {"2", "1", "2", "3", "4", "5", "6", "", "9"}};

// In the second case program 3 is not in the device's listing and counts as differing, while "12a"
// is no program number and is skipped. The device's programs 1 and 2, absent from that workbook,
// are not counted.
const CompareCase kComparisons[] = {
    {"one differs, one equal", kTwo, false, false, Ended::done,
     "Version of 2027-01-02 12:24 against device TU0001 on COM6: 1 program differs, 1 equal."},
    {"a new program and a skipped row",
     {{"3", "1", "2", "3", "4", "5", "6", "", "9"}, {"12a", "1", "2", "3", "4", "5", "6", "", "9"}},
     false,
     false,
     Ended::done,
     "Version of 2027-01-02 12:24 against device TU0001 on COM6: 1 program differs, 0 equal. "
     "1 row is skipped."},
    {"the adapter pulled", kTwo, true, false, Ended::failed,
     "read COM6: device disconnected\nPlug the adapter in again, then compare again."},
    {"stopped", kTwo, false, true, Ended::stopped, ""},
};
INSTANTIATE_TEST_SUITE_P(, Comparison, testing::ValuesIn(kComparisons), testsupport::CaseName{});

}  // namespace
}  // namespace progs
