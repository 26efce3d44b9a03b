// A workbook whose one long shared string thousands of cells refer to (made by
// scripts/make-shared-fixture): the check and an upload hold the text once, not once
// per cell, and their messages show a long cell by its start and length.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "jobs/check.h"
#include "jobs/jobend.h"
#include "jobs/observer.h"
#include "jobs/openport.h"
#include "jobs/ops.h"
#include "program/xls.h"
#include "support/fake_port.h"
#include "support/memcap.h"

namespace progs {
namespace {

const std::string kFixture = TU_FIXTURES "/shared-string-many-refs.xlsx";
// Copying the long text into each cell that refers to it would take 281 MiB.
constexpr size_t kCap = size_t{96} << 20;

// Each runs in a child process under the cap and ends it: status 0 when all is well.
// _Exit, not exit: the parent's static objects (temporary folders) are not the child's
// to clean up.
[[noreturn]] void checkUnderCap() {
    testsupport::capAddressSpace(kCap);
    auto rows = readXls(kFixture);
    if (!rows) std::fprintf(stderr, "%s\n", rows.error().text.c_str()), std::_Exit(2);
    WorkbookCheck check = checkRows(*rows);
    size_t shown = 0;
    for (const auto& r : check.rows) shown += r.request.size() + r.reason.size();
    const std::string& skip = check.rows[0].reason;
    std::fprintf(stderr, "%zu stores, %zu skips, %zu bytes shown; %s\n", check.stores, check.skips,
                 shown, skip.c_str());
    bool cut = skip ==
               "first cell \"0123456789abcdef0123456789abcdef01234567…\" (122,880 bytes) is not a "
               "program number 1..999; Mix time (column I) is empty";
    std::_Exit(check.stores == 3 && check.skips == 300 && shown < 100'000 && cut ? 0 : 1);
}

[[noreturn]] void uploadUnderCap() {
    testsupport::capAddressSpace(kCap);
    std::vector<std::string> sent;
    PortChoice pc;
    pc.optionSource = [] { return std::string("dev"); };
    pc.opener = [&](const std::string&) -> Result<hw::PortConn> {
        auto port = std::make_unique<testsupport::FakePort>();
        port->onWrite = [&](const std::string& w) {
            sent.push_back(w);
            return std::string("+OK\r\n");
        };
        return hw::PortConn(std::move(port));
    };
    Observer obs;
    auto end = setProgs(pc, kFixture, obs);
    if (end.ended == Ended::failed) std::fprintf(stderr, "%s\n", end.error.c_str()), std::_Exit(2);
    for (const auto& s : sent) std::fprintf(stderr, "sent %.60s\n", s.c_str());
    const std::vector<std::string> want = {"P,1,1,2,3,4,5,6,0,10\n", "P,2,1,2,3,4,5,6,0,10\n",
                                           "P,3,1,2,3,4,5,6,0,10\n"};
    std::_Exit(end.stored == 3 && sent == want ? 0 : 1);
}

TEST(ManyReferences, CheckHoldsTheLongTextOnce) {
    EXPECT_EXIT(checkUnderCap(), testing::ExitedWithCode(0), "");
}

TEST(ManyReferences, UploadSendsOnlyTheProgramRows) {
    EXPECT_EXIT(uploadUnderCap(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace progs
