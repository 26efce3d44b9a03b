// The jobs as the front ends run them, against fake ports: what they report while
// they run, and where and how they stop when asked.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "base/format.h"
#include "jobs/jobend.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "jobs/ops.h"
#include "jobs/sentences.h"
#include "jobs/upload.h"
#include "program/program.h"
#include "program/xls.h"
#include "support/cases.h"
#include "support/fake_port.h"

namespace progs {
namespace {

using Clock = std::chrono::steady_clock;
using Rows = std::vector<std::vector<std::string>>;
using testsupport::FakePort;

// Records what a job reports and asks it to stop at a chosen point: when it reports
// `stopAtEvent`, or when a line starting with `stopAtWrite` has gone to a device.
struct Recorder : Observer {
    std::vector<std::string> events;
    std::string stopAtEvent, stopAtWrite;
    bool stop = false;

    void searching(const std::string& port) override { add("search " + port); }
    void received(int n) override { add("received " + std::to_string(n)); }
    void storing(int n, int total) override {
        add("store " + std::to_string(n) + "/" + std::to_string(total));
    }
    void unreadable(std::string_view text) override { add("unreadable " + std::string(text)); }
    bool stopRequested() override { return stop; }
    void step(Step s) override {
        add(s == Step::reading ? "read device" : s == Step::saving ? "save copy" : "check device");
    }
    void add(const std::string& e) {
        events.push_back(e);
        if (e == stopAtEvent) stop = true;
    }
};

// Fake devices behind port names: "dev" answers everything, "mute" nothing, "late"
// identifies itself 300 ms after it is asked; a name that is none of these does not
// open. Every line written to any port is logged, and what each port had still to
// deliver when it was closed. "dev" holds programs 1..`programs` (P<i>,1,2,3,4,5,6,0,<i>)
// and keeps what it stores, unless `forgets`; `listings` counts its listings, and from
// the `failListing`th on (1-based) it answers a listing request with nothing; it refuses
// its `refuseStore`th store request (1-based).
struct Devices {
    int programs = 3;
    bool forgets = false;
    int failListing = 0;
    int refuseStore = 0;
    // Unplugged at this write to "dev" (1-based; 0: never): that request gets no reply,
    // the port's reads fail as a gone port's do, and "dev" no longer opens.
    int unplugAt = 0;
    int writes = 0;
    int listings = 0;
    std::map<int, std::string> memory;  // number -> the fields after it, filled at first use
    std::vector<std::string> written;   // "port: line"
    std::vector<size_t> leftAtClose;    // per port, in the order they were closed
    Recorder* obs = nullptr;

    Result<hw::PortConn> open(const std::string& name) {
        if (name != "dev" && name != "mute" && name != "late")
            return tu::fail("open " + name + ": gone");
        if (name == "dev" && unplugAt > 0 && writes >= unplugAt)
            return tu::fail(tu::Error{.text = "open dev: No such file or directory",
                                      .kind = tu::Error::Kind::portGone});
        auto port = std::make_unique<FakePort>();
        port->onClose = [this](const FakePort& p) { leftAtClose.push_back(p.pending()); };
        FakePort* raw = port.get();
        port->onWrite = [this, name, raw](const std::string& w) -> std::string {
            written.push_back(name + ": " + w);
            if (obs && !obs->stopAtWrite.empty() && w.starts_with(obs->stopAtWrite)) {
                obs->stop = true;
            }
            if (name == "mute") return "";
            if (name == "dev" && ++writes == unplugAt) {
                raw->readError = "read dev: device disconnected";
                raw->gone = true;
                return "";
            }
            if (name == "late") {
                raw->sendAfter(std::chrono::milliseconds(300), "TALVEN UNIT\r\n");
                return "";
            }
            if (w == "HELLO\n") return "TALVEN UNIT\r\n";
            if (memory.empty()) {
                for (int i = 1; i <= programs; ++i)
                    memory[i] = "1,2,3,4,5,6,0," + std::to_string(i);
            }
            if (w == "P\n") {
                if (++listings == failListing) return "";
                std::string listing;
                for (const auto& [n, fields] : memory)
                    listing += "P" + std::to_string(n) + "," + fields + "\r\n";
                return listing + "+OK\r\n";
            }
            if (w.starts_with("P,") && stores() == refuseStore) return "E03 value out of range\r\n";
            if (w.starts_with("P,") && !forgets) {
                size_t comma = w.find(',', 2);
                memory[std::stoi(w.substr(2, comma - 2))] =
                    w.substr(comma + 1, w.size() - comma - 2);
            }
            return "+OK\r\n";
        };
        return hw::PortConn(std::move(port));
    }
    PortChoice choice(const std::string& option, std::vector<std::string> ports = {}) {
        PortChoice pc;
        pc.optionSource = [option] { return option; };
        pc.lister = [ports] {
            std::vector<serial::PortEntry> l;
            for (const auto& p : ports) {
                l.emplace_back();
                l.back().name = p;
                l.back().usb = true;
            }
            return Result<std::vector<serial::PortEntry>>(l);
        };
        pc.opener = [this](const std::string& name) { return open(name); };
        return pc;
    }
    int stores() const {
        int n = 0;
        for (const auto& w : written) n += w.starts_with("dev: P,");
        return n;
    }
};

class Jobs : public ::testing::Test {
  protected:
    std::string path(const std::string& name) {
        return (std::filesystem::path(dir_) / name).string();
    }
    // A workbook of `n` programs as a backup writes it.
    std::string workbook(int n) {
        Rows rows;
        for (int i = 1; i <= n; ++i)
            rows.push_back({std::to_string(i), "1", "2", "3", "4", "5", "6", "", "9"});
        std::string p = path("up.xlsx");
        EXPECT_TRUE(writeXls(p, rows));
        return p;
    }
    // What an upload of workbook(n) acknowledges after n stores: program i of row i + 1,
    // under the header row.
    static std::vector<SentProg> storedOf(int n) {
        std::vector<SentProg> s;
        for (int i = 1; i <= n; ++i) s.push_back({i, static_cast<size_t>(i) + 1});
        return s;
    }
    std::string read(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    std::string dir_ = [] {
        auto d = std::filesystem::path(::testing::TempDir()) /
                 ("tu-jobs-" + std::to_string(Clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(d);
        return d.string();
    }();
};

struct ProgressCase {
    const char* name;
    bool backup;
    std::vector<std::string> ports;  // the listing, searched when not empty
    std::vector<std::string> events;
};

class JobProgress : public Jobs, public testing::WithParamInterface<ProgressCase> {};

TEST_P(JobProgress, OfAJobThatRunsToItsEnd) {
    const ProgressCase& c = GetParam();
    Devices d;
    Recorder obs;
    PortChoice pc = d.choice(c.ports.empty() ? "dev" : "auto", c.ports);
    auto r = c.backup ? getProgs(pc, path("b.xlsx"), obs) : setProgs(pc, workbook(3), obs);
    ASSERT_NE(r.ended, Ended::failed) << r.error;
    EXPECT_EQ(r, (JobEnd{.stored = 3,
                         .total = 3,
                         .acknowledged = c.backup ? std::vector<SentProg>{} : storedOf(3)}));
    EXPECT_EQ(obs.events, c.events);
    EXPECT_EQ(pc.chosen, "dev");
}

const ProgressCase kProgress[] = {
    {"backup on a named port", true, {}, {"received 0", "received 1", "received 2", "received 3"}},
    {"backup after a search",
     true,
     {"gone", "mute", "dev"},
     {"search gone", "search mute", "search dev", "received 0", "received 1", "received 2",
      "received 3"}},
    {"upload", false, {}, {"store 1/3", "store 2/3", "store 3/3"}},
};
INSTANTIATE_TEST_SUITE_P(, JobProgress, testing::ValuesIn(kProgress), testsupport::CaseName{});

struct StopCase {
    const char* name;
    bool backup;
    bool search;
    std::string stopAtEvent, stopAtWrite;
    JobEnd want;
    int storesSent;
    std::vector<std::string> lastEvents;  // the events' end
    const char* firstPort = "mute";       // of the search
    double maxSeconds = 0.5;              // a stop waits out no reply's deadline...
};

class JobStop : public Jobs, public testing::WithParamInterface<StopCase> {};

TEST_P(JobStop, AtEveryPhase) {
    const StopCase& c = GetParam();
    Devices d;
    Recorder obs;
    obs.stopAtEvent = c.stopAtEvent;
    obs.stopAtWrite = c.stopAtWrite;
    // "before the first store": asked while the port was being opened.
    obs.stop = c.stopAtEvent.empty() && c.stopAtWrite.empty();
    d.obs = &obs;
    PortChoice pc = c.search ? d.choice("auto", {c.firstPort, "dev"}) : d.choice("dev");
    const std::string out = path("b.xlsx");
    ASSERT_TRUE(writeXls(out, {{"7", "old"}}));
    const std::string before = read(out);
    auto t0 = Clock::now();
    auto r = c.backup ? getProgs(pc, out, obs) : setProgs(pc, workbook(5), obs);
    ASSERT_NE(r.ended, Ended::failed) << r.error;
    JobEnd want = c.want;
    want.acknowledged = storedOf(want.stored);
    EXPECT_EQ(r, want);
    EXPECT_EQ(d.stores(), c.storesSent);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - t0).count(), c.maxSeconds);
    for (size_t left : d.leftAtClose)
        EXPECT_EQ(left, 0u) << "a stopped job reads the device's reply to its end before closing";
    if (!c.lastEvents.empty()) {
        ASSERT_GE(obs.events.size(), c.lastEvents.size());
        EXPECT_TRUE(std::equal(c.lastEvents.rbegin(), c.lastEvents.rend(), obs.events.rbegin()));
    }
    EXPECT_EQ(read(out), before) << "a stopped backup writes nothing";
    if (c.search) {
        EXPECT_EQ(pc.chosen, "") << "a stopped search chooses no port";
        for (const auto& w : d.written) EXPECT_TRUE(w.starts_with(c.firstPort)) << w;
    }
}

const StopCase kStops[] = {
    {"search, before a port is asked",
     true,
     true,
     "search mute",
     "",
     {.ended = Ended::stopped, .error = "Search stopped"},
     0,
     {"search mute"}},
    // ...but for the reply to a question already asked, which it waits for or, from a
    // silent port, until the line deadline has passed.
    {"search, while a silent port is asked",
     false,
     true,
     "",
     "HELLO",
     {.ended = Ended::stopped, .error = "Search stopped"},
     0,
     {"search mute"},
     "mute",
     2.5},
    {"search, while a late reply is on its way",
     true,
     true,
     "",
     "HELLO",
     {.ended = Ended::stopped, .error = "Search stopped"},
     0,
     {"search late"},
     "late",
     0.9},
    {"listing requested", true, false, "", "P\n", {.ended = Ended::stopped}, 0, {"received 0"}},
    {"after the first listing line",
     true,
     false,
     "received 1",
     "",
     {.ended = Ended::stopped},
     0,
     {"received 1"}},
    {"before the last listing line",
     true,
     false,
     "received 2",
     "",
     {.ended = Ended::stopped},
     0,
     {"received 2"}},
    {"before the first store", false, false, "", "", {.ended = Ended::stopped, .total = 5}, 0, {}},
    {"between stores",
     false,
     false,
     "store 3/5",
     "",
     {.ended = Ended::stopped, .stored = 3, .total = 5, .stoppedIn = JobEnd::StoppedIn::storing},
     3,
     {"store 3/5"}},
    {"while a store's reply is awaited",
     false,
     false,
     "",
     "P,2,",
     {.ended = Ended::stopped, .stored = 2, .total = 5, .stoppedIn = JobEnd::StoppedIn::storing},
     2,
     {"store 2/5"}},
};
INSTANTIATE_TEST_SUITE_P(, JobStop, testing::ValuesIn(kStops), testsupport::CaseName{});

// The text of a workbook that cannot be opened goes to the front end, which writes it
// on standard output; the job itself prints nothing.
TEST_F(Jobs, UnreadableWorkbookIsToldToTheFrontEnd) {
    Devices d;
    Recorder obs;
    PortChoice pc = d.choice("dev");
    const std::string notes = path("notes.xlsx");
    std::ofstream(notes) << "not a workbook";
    testing::internal::CaptureStdout();
    auto r = setProgs(pc, notes, obs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(r.ended, Ended::failed);
    ASSERT_EQ(obs.events.size(), 1u);
    EXPECT_EQ(obs.events[0], "unreadable zip: not a valid zip file");
    EXPECT_EQ(r.error,
              tu::fmt("File %q opening error: zip: not a valid zip file", notes) +
                  "\nnotes.xlsx is not an XLSX workbook; an .xls or .ods file? Save it as .xlsx in "
                  "the spreadsheet program.");
    EXPECT_EQ(d.stores(), 0);
}

TEST_F(Jobs, StoppedSearchIsMadeAgainAtTheNextJob) {
    Devices d;
    PortChoice pc = d.choice("auto", {"dev"});
    Recorder stopped;
    stopped.stop = true;
    auto r = getProgs(pc, path("b.xlsx"), stopped);
    EXPECT_EQ(r.ended, Ended::stopped);
    EXPECT_TRUE(d.written.empty());
    Recorder obs;
    r = getProgs(pc, path("b.xlsx"), obs);
    ASSERT_NE(r.ended, Ended::failed) << r.error;
    EXPECT_EQ(r.ended, Ended::done);
    EXPECT_EQ(pc.chosen, "dev");
}

TEST_F(Jobs, FailureWinsOverAStopAskedForLater) {
    // The reply to the store in flight is a refusal: the error, not a stop.
    Devices d;
    PortChoice pc = d.choice("dev");
    auto* devices = &d;
    pc.opener = [devices](const std::string& name) -> Result<hw::PortConn> {
        auto port = devices->open(name);
        auto* fake = static_cast<FakePort*>(port->get());
        fake->onWrite = [](const std::string&) { return std::string("ERR FULL\n"); };
        return port;
    };
    Recorder obs;
    obs.stopAtEvent = "store 1/2";
    auto r = setProgs(pc, workbook(2), obs);
    ASSERT_EQ(r.ended, Ended::failed);
    EXPECT_EQ(r.error, "ERR FULL");
}

// An upload with its safeguards: the device read and kept before the first store,
// the plan agreed to, and the device read back after the last store.
struct GuardCase {
    const char* name;
    std::string wantError = "";  // empty: the upload ends without one
    JobEnd want = {};            // but for checkText, looked at apart
    int storesSent = 0;
    std::vector<std::string> events = {};
    bool copyFails = false;
    bool storeWithoutCopy = false;  // the answer when it failed
    bool agree = true;
    bool readBack = true;
    bool forgets = false;  // the device answers "+OK" but keeps nothing
    int failListing = 0;
    int refuseStore = 0;
    std::string stopAtEvent = "";
};

class GuardedUpload : public Jobs, public testing::WithParamInterface<GuardCase> {};

TEST_P(GuardedUpload, CopyPlanStoresAndReadBack) {
    const GuardCase& c = GetParam();
    Devices d;
    d.forgets = c.forgets;
    d.failListing = c.failListing;
    d.refuseStore = c.refuseStore;
    Recorder obs;
    obs.stopAtEvent = c.stopAtEvent;
    PortChoice pc = d.choice("dev");
    // The device holds 1..3; the workbook keeps 1, changes 2, adds 5 and has a row
    // that looks like a program but is not one.
    const std::string wb = path("guard.xlsx");
    ASSERT_TRUE(writeXls(wb, {{"1", "1", "2", "3", "4", "5", "6", "", "1"},
                              {"2", "1", "2", "3", "4", "5", "6", "Pause", "99"},
                              {"5", "1", "2", "3", "4", "5", "6", "", "5"},
                              {"12a", "1", "2", "3", "4", "5", "6", "", "5"}}));
    std::vector<std::vector<std::string>> kept;
    std::optional<UploadPlan> asked;
    Safeguards g;
    g.keepCopy = [&](const std::vector<DeviceProg>& listing) -> Result<std::string> {
        std::vector<std::string> numbers;
        for (const auto& p : listing) numbers.push_back(p.number);
        kept.push_back(numbers);
        if (c.copyFails) return tu::fail("disk full");
        return std::string("copy.xlsx");
    };
    g.withoutCopy = [&](const tu::Error& e) {
        obs.add("without copy? " + e.text);
        return c.storeWithoutCopy;
    };
    g.confirm = [&](const UploadPlan& plan, std::string&) {
        asked = plan;
        obs.add("asked");
        return c.agree;
    };
    // Every row stored, as `upload --safety-copy --all-rows` does: which rows a guarded
    // upload sends by default is GuardedUploadSends below.
    g.allRows = true;
    UploadOptions opt{.safeguards = g, .readBack = c.readBack};

    auto r = setProgs(pc, wb, obs, opt);
    // The device acknowledges 1, 2 and 5 (rows 2 to 4), in that order, up to a failure.
    const std::vector<SentProg> sent = {{1, 2}, {2, 3}, {5, 4}};
    EXPECT_EQ(r.acknowledged,
              std::vector<SentProg>(sent.begin(), sent.begin() + std::max(r.stored, 0)));
    if (!c.wantError.empty()) {
        ASSERT_EQ(r.ended, Ended::failed);
        EXPECT_EQ(failedText(r), c.wantError);
    } else {
        ASSERT_NE(r.ended, Ended::failed) << r.error;
        JobEnd got = r;
        EXPECT_EQ(got.readBackFound.empty(), got.readBack != JobEnd::ReadBack::differs);
        got.readBackFound.clear();
        got.acknowledged.clear();
        EXPECT_EQ(got, c.want);
    }
    EXPECT_EQ(d.stores(), c.storesSent);
    EXPECT_EQ(obs.events, c.events);
    if (!kept.empty()) {
        EXPECT_EQ(kept, (std::vector<std::vector<std::string>>{{"1", "2", "3"}}))
            << "the copy holds the device's programs as they were";
    }
    if (asked) {
        EXPECT_EQ(asked->changes(), 1u);
        EXPECT_EQ(asked->added(), 1u);
        EXPECT_EQ(asked->unchanged(), 1u);
        ASSERT_EQ(asked->skipped.size(), 1u);
        EXPECT_EQ(asked->skipped[0].row, 5u);
        // The question names where the upload goes and where the copy is, made before it.
        EXPECT_EQ(asked->device, "dev");
        EXPECT_EQ(asked->port, "dev");
        EXPECT_EQ(asked->safetyCopy, c.copyFails ? "" : "copy.xlsx");
    }
    for (size_t left : d.leftAtClose) EXPECT_EQ(left, 0u);
}

const std::vector<std::string> kBefore = {"read device", "received 0", "received 1",
                                          "received 2",  "received 3", "save copy"};
std::vector<std::string> then(std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::vector<std::string> kStores3 = {"store 1/3", "store 2/3", "store 3/3"};
const std::vector<std::string> kCheck = {"check device", "received 0", "received 1",
                                         "received 2",   "received 3", "received 4"};

using ReadBack = JobEnd::ReadBack;
const std::vector<std::string> kAsked = then(kBefore, {"asked"});

const GuardCase kGuards[] = {
    {.name = "agreed, stored and read back equal",
     .want = {.stored = 3,
              .total = 3,
              .safetyCopy = "copy.xlsx",
              .unchanged = 1,
              .skipped = 1,
              .readBack = ReadBack::equal},
     .storesSent = 3,
     .events = then(kAsked, then(kStores3, kCheck))},
    {.name = "without read-back",
     .want = {.stored = 3, .total = 3, .safetyCopy = "copy.xlsx", .unchanged = 1, .skipped = 1},
     .storesSent = 3,
     .events = then(kAsked, kStores3),
     .readBack = false},
    {.name = "the device keeps other values",
     .want = {.stored = 3,
              .total = 3,
              .safetyCopy = "copy.xlsx",
              .unchanged = 1,
              .skipped = 1,
              .readBack = ReadBack::differs},
     .storesSent = 3,
     .events = then(kAsked, then(kStores3, {"check device", "received 0", "received 1",
                                            "received 2", "received 3"})),
     .forgets = true},
    {.name = "cancelled: nothing stored, the copy stays",
     .want = {.ended = Ended::cancelled,
              .total = 3,
              .safetyCopy = "copy.xlsx",
              .unchanged = 1,
              .skipped = 1},
     .events = kAsked,
     .agree = false},
    {.name = "the copy fails and the answer is no: declined, nothing stored",
     .want = {.ended = Ended::declined, .total = 3},
     .events = then(kBefore, {"without copy? disk full"}),
     .copyFails = true},
    {.name = "the copy fails and the answer is yes",
     .want = {.stored = 3, .total = 3, .unchanged = 1, .skipped = 1, .readBack = ReadBack::equal},
     .storesSent = 3,
     .events = then(then(kBefore, {"without copy? disk full", "asked"}), then(kStores3, kCheck)),
     .copyFails = true,
     .storeWithoutCopy = true},
    {.name = "the first listing fails: nothing stored, no copy",
     .wantError = "Read line timeout\n"
                  "Check that the device is switched on and its cable is plugged in, then start "
                  "the upload again. Nothing was stored.",
     .events = {"read device", "received 0"},
     .failListing = 1},
    {.name = "the read-back fails after every store",
     .wantError = "All 3 programs were stored, but reading them back failed: Read line timeout\n"
                  "Check that the device is switched on and its cable is plugged in, then make a "
                  "backup to see what the device holds.",
     .storesSent = 3,
     .events = then(kAsked, then(kStores3, {"check device", "received 0"})),
     .failListing = 2},
    {.name = "stopped while reading the device",
     .want = {.ended = Ended::stopped, .total = 3},
     .events = {"read device", "received 0", "received 1"},
     .stopAtEvent = "received 1"},
    {.name = "stopped while saving the copy",
     .want = {.ended = Ended::stopped, .total = 3, .safetyCopy = "copy.xlsx"},
     .events = kBefore,
     .stopAtEvent = "save copy"},
    {.name = "stopped while asked: the stop, nothing stored",
     .want = {.ended = Ended::stopped,
              .total = 3,
              .safetyCopy = "copy.xlsx",
              .unchanged = 1,
              .skipped = 1},
     .events = kAsked,
     .agree = false,
     .stopAtEvent = "asked"},
    {.name = "the device refuses the second store: what it holds now, and the copy",
     .wantError = "The device refused program 2 (row 3): E03 value out of range\n"
                  "1 of 3 programs were stored before this.\n"
                  "The device's programs before the upload are kept in copy.xlsx.",
     .storesSent = 2,
     .events = then(kAsked, {"store 1/3", "store 2/3"}),
     .refuseStore = 2},
    {.name = "stopped while reading back",
     .want = {.ended = Ended::stopped,
              .stored = 3,
              .total = 3,
              .safetyCopy = "copy.xlsx",
              .unchanged = 1,
              .skipped = 1,
              .stoppedIn = JobEnd::StoppedIn::readBack},
     .storesSent = 3,
     .events = then(kAsked, then(kStores3, {"check device", "received 0"})),
     .stopAtEvent = "check device"},
};
INSTANTIATE_TEST_SUITE_P(, GuardedUpload, testing::ValuesIn(kGuards), testsupport::CaseName{});

// What a guarded upload sends: the programs that change or are new, in workbook order,
// each once; the read-back compares the whole workbook all the same.
struct SendCase {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> sent;  // the store requests, in order
    bool allRows = false;
};

TEST_F(Jobs, NothingToSendAndTheReadBackFails) {
    Devices d;  // holds 1..3 as P<i>,1,2,3,4,5,6,0,<i>
    d.failListing = 2;
    Recorder obs;
    PortChoice pc = d.choice("dev");
    const std::string wb = path("same.xlsx");
    ASSERT_TRUE(writeXls(wb, {{"1", "1", "2", "3", "4", "5", "6", "", "1"},
                              {"2", "1", "2", "3", "4", "5", "6", "", "2"}}));
    Safeguards g{.keepCopy = [](const auto&) -> Result<std::string> { return "copy.xlsx"; }};
    auto r = setProgs(pc, wb, obs, UploadOptions{.safeguards = g, .readBack = true});
    ASSERT_EQ(r.ended, Ended::failed);
    EXPECT_EQ(r.error,
              "Nothing needed storing, but reading the programs back failed: Read line timeout");
    EXPECT_EQ(d.stores(), 0);
}

class GuardedUploadSends : public Jobs, public testing::WithParamInterface<SendCase> {};

TEST_P(GuardedUploadSends, OnlyWhatChanges) {
    const SendCase& c = GetParam();
    Devices d;  // holds 1..3 as P<i>,1,2,3,4,5,6,0,<i>
    Recorder obs;
    PortChoice pc = d.choice("dev");
    const std::string wb = path("sends.xlsx");
    ASSERT_TRUE(writeXls(wb, c.rows));
    Safeguards g{.keepCopy = [](const auto&) -> Result<std::string> { return "copy.xlsx"; },
                 .allRows = c.allRows};
    auto r = setProgs(pc, wb, obs, UploadOptions{.safeguards = g, .readBack = true});
    ASSERT_NE(r.ended, Ended::failed) << r.error;
    std::vector<std::string> sent;
    for (const auto& w : d.written) {
        if (w.starts_with("dev: P,")) sent.push_back(w.substr(5, w.size() - 6));
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(r.stored, static_cast<int>(c.sent.size()));
    EXPECT_EQ(r.total, static_cast<int>(c.sent.size()));
    EXPECT_EQ(r.readBack, JobEnd::ReadBack::equal);
    std::vector<std::string> storing;
    for (const auto& e : obs.events) {
        if (e.starts_with("store ")) storing.push_back(e);
    }
    ASSERT_EQ(storing.size(), c.sent.size());
    if (!storing.empty()) {
        EXPECT_EQ(storing.back(), tu::fmt("store %d/%d", c.sent.size(), c.sent.size()));
    }
}

std::vector<std::string> prog(const std::string& n, const std::string& mix) {
    return {n, "1", "2", "3", "4", "5", "6", "", mix};
}

const SendCase kSends[] = {
    {"new before changed, unchanged left out",
     {prog("7", "70"), prog("1", "1"), prog("2", "20"), prog("3", "3")},
     {"P,7,1,2,3,4,5,6,0,70", "P,2,1,2,3,4,5,6,0,20"}},
    {"the device holds them all: nothing sent", {prog("1", "1"), prog("2", "2")}, {}},
    {"several rows, the last as on the device: nothing sent",
     {prog("2", "20"), prog("2", "2")},
     {}},
    {"several rows, the last changes: only the last sent",
     {prog("2", "2"), prog("1", "1"), prog("2", "21"), prog("2", "22")},
     {"P,2,1,2,3,4,5,6,0,22"}},
    {"skipped rows are not sent",
     {{"PRG No", "Comp 1"}, prog("12a", "5"), prog("1", "10"), {"4", "1", "2"}},
     {"P,1,1,2,3,4,5,6,0,10"}},
    {"every row with allRows",
     {prog("1", "1"), prog("2", "20"), prog("2", "2"), prog("12a", "5")},
     {"P,1,1,2,3,4,5,6,0,1", "P,2,1,2,3,4,5,6,0,20", "P,2,1,2,3,4,5,6,0,2"},
     true},
};
INSTANTIATE_TEST_SUITE_P(, GuardedUploadSends, testing::ValuesIn(kSends), testsupport::CaseName{});

// The device unplugged: the port's own line first, then what to do; for an upload what
// was stored and where the device's programs before it are; for a backup that the file
// at its path is as it was.
struct GoneCase {
    const char* name;
    bool backup;
    bool guarded = false;
    int unplugAt = 0;         // the write to "dev" that finds it unplugged; 0: before the job
    bool fileBefore = false;  // backup: a workbook is at the path already
    std::string want;         // %s: the backup's path
};

class DeviceGone : public Jobs, public testing::WithParamInterface<GoneCase> {};

TEST_P(DeviceGone, SaysWhatToDo) {
    const GoneCase& c = GetParam();
    Devices d;  // holds 1..3 as P<i>,1,2,3,4,5,6,0,<i>
    Recorder obs;
    PortChoice pc = d.choice("dev");
    const std::string out = path("b.xlsx");
    if (c.fileBefore) std::ofstream(out) << "the old workbook";
    if (c.unplugAt == 0) {
        d.unplugAt = 1;  // gone since an earlier job
        d.writes = 1;
    } else {
        d.unplugAt = c.unplugAt;
    }
    JobEnd r;
    if (c.backup) {
        r = getProgs(pc, out, obs);
    } else {
        Rows rows;  // 1 and 2 change, 4 and 5 are new
        for (int i : {1, 2, 4, 5}) rows.push_back(prog(std::to_string(i), "90"));
        ASSERT_TRUE(writeXls(path("up.xlsx"), rows));
        UploadOptions opt;
        if (c.guarded) {
            opt.safeguards = Safeguards{
                .keepCopy = [](const auto&) -> Result<std::string> { return "copy.xlsx"; }};
            opt.readBack = true;
        }
        r = setProgs(pc, path("up.xlsx"), obs, opt);
    }
    ASSERT_EQ(r.ended, Ended::failed);
    EXPECT_EQ(failedText(r), tu::fmt(c.want, out));
    if (c.fileBefore) {
        EXPECT_EQ(read(out), "the old workbook");
    } else if (c.backup) {
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The writes to "dev": HELLO is not asked (-p dev), so 1 is the first listing request
// or store request.
const GoneCase kGone[] = {
    {"backup, unplugged during the listing", true, false, 1, false,
     "read dev: device disconnected\n"
     "Plug the adapter in again, then start the backup again. Nothing was saved at %s."},
    {"backup onto a workbook, unplugged", true, false, 1, true,
     "read dev: device disconnected\n"
     "Plug the adapter in again, then start the backup again. The file at %s is as it was."},
    {"backup, gone before it", true, false, 0, false,
     "open dev: No such file or directory\n"
     "Plug the adapter in again, then start the backup again. Nothing was saved at %s."},
    {"upload, gone before it", false, false, 0, false,
     "open dev: No such file or directory\n"
     "Plug the adapter in again, then start the upload again. Nothing was stored."},
    {"upload, unplugged at the first store", false, false, 1, false,
     "The store of program 1 (row 2) failed: read dev: device disconnected; the device may or "
     "may not hold it.\n"
     "Plug the adapter in again, then start the upload again.\n"
     "0 of 4 programs were stored before this."},
    {"upload, unplugged at the third store", false, false, 3, false,
     "The store of program 4 (row 4) failed: read dev: device disconnected; the device may or "
     "may not hold it.\n"
     "Plug the adapter in again, then start the upload again.\n"
     "2 of 4 programs were stored before this."},
    {"guarded upload, unplugged while the device is read", false, true, 1, false,
     "read dev: device disconnected\n"
     "Plug the adapter in again, then start the upload again. Nothing was stored."},
    {"guarded upload, unplugged at the second store", false, true, 3, false,
     "The store of program 2 (row 3) failed: read dev: device disconnected; the device may or "
     "may not hold it.\n"
     "Plug the adapter in again, then start the upload again.\n"
     "1 of 4 programs were stored before this.\n"
     "The device's programs before the upload are kept in copy.xlsx."},
    {"guarded upload, unplugged in the read-back", false, true, 6, false,
     "All 4 programs were stored, but reading them back failed: read dev: device disconnected\n"
     "Plug the adapter in again, then make a backup to see what the device holds."},
};
INSTANTIATE_TEST_SUITE_P(, DeviceGone, testing::ValuesIn(kGone), testsupport::CaseName{});

// No device answers: no serial port at all, or none with the device behind it. The
// failure's own line first, then what to do: no workbook saved, nothing stored.
TEST_F(Jobs, NoDeviceAnsweringSaysWhatToDoNext) {
    const std::string wb = path("up.xlsx");
    ASSERT_TRUE(writeXls(wb, Rows{prog("1", "90")}));
    const std::string out = path("never.xlsx");
    struct Case {
        std::vector<std::string> ports;
        const char* backup;
        const char* upload;
    };
    const Case cases[] = {
        {{},
         "Port not found\nPlug the adapter in, then start the backup again. Nothing was saved "
         "at %s.",
         "Port not found\nPlug the adapter in, then start the upload again. Nothing was "
         "stored."},
        {{"mute"},
         "Interface not found\nCheck that the device is switched on and its cable is plugged "
         "in, then start the backup again. Nothing was saved at %s.",
         "Interface not found\nCheck that the device is switched on and its cable is plugged "
         "in, then start the upload again. Nothing was stored."},
    };
    for (const Case& c : cases) {
        Devices d;
        Recorder obs;
        PortChoice backup = d.choice("auto", c.ports);
        EXPECT_EQ(failedText(getProgs(backup, out, obs)), tu::fmt(c.backup, out));
        EXPECT_FALSE(std::filesystem::exists(out));
        PortChoice upload = d.choice("auto", c.ports);
        EXPECT_EQ(failedText(setProgs(upload, wb, obs)), c.upload);
    }
}

// A backup names its device (as the history does, by the adapter's serial number) and
// its time in the workbook; the plan of an upload of it to another device names both.
TEST_F(Jobs, ABackupNamesItsDeviceAndAnUploadToAnotherSaysSo) {
    Devices d;
    Recorder obs;
    auto serialOf = [&d](const std::string& serial) {
        PortChoice pc = d.choice("dev");
        pc.lister = [serial] { return testsupport::usbListing("dev", serial); };
        return pc;
    };
    PortChoice devA = serialOf("devA");
    const std::string wb = path("a.xlsx");
    ASSERT_EQ(getProgs(devA, wb, obs).ended, Ended::done);
    auto book = readBook(wb);
    ASSERT_TRUE(book) << book.error().text;
    ASSERT_TRUE(book->origin);
    EXPECT_EQ(book->origin->device, "devA");
    EXPECT_EQ(book->origin->taken.size(), std::string("2027-01-02 12:24:50").size())
        << book->origin->taken;

    for (const char* to : {"devA", "devB"}) {
        PortChoice pc = serialOf(to);
        std::optional<UploadPlan> asked;
        Safeguards g{.keepCopy = [](const auto&) -> Result<std::string> { return "copy.xlsx"; },
                     .confirm =
                         [&](const UploadPlan& plan, std::string&) {
                             asked = plan;
                             return false;
                         }};
        auto r = setProgs(pc, wb, obs, UploadOptions{.safeguards = g});
        ASSERT_EQ(r.ended, Ended::cancelled) << failedText(r);
        ASSERT_TRUE(asked) << to;
        EXPECT_EQ(asked->device, to);
        EXPECT_EQ(otherDeviceText(*asked).empty(), std::string(to) == "devA") << to;
        EXPECT_TRUE(planSummary(*asked).starts_with(
            std::string(to) == "devA"
                ? "The device already holds"
                : "This workbook is a backup of device devA, taken " +
                      book->origin->taken.substr(0, 16) + "; you are uploading to devB.\n"))
            << planSummary(*asked);
    }
}

TEST(UploadStoppedText, NamesStoredAndTotal) {
    EXPECT_EQ(uploadStoppedText({.ended = Ended::stopped, .stored = 12, .total = 999}),
              "Upload stopped after 12 of 999 programs.");
}

}  // namespace
}  // namespace progs
