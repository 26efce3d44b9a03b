// `dump` of a workbook whose one long shared string thousands of cells refer to (made
// by scripts/make-shared-fixture): every text is printed, but the output goes out as it
// is made, so the process never holds it all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "cli/cli.h"
#include "support/memcap.h"

namespace {

// The JSON printed is 281 MiB; the cap is a third of that. Runs in a child process and
// ends it with _Exit, not exit: the parent's static objects are not the child's to clean
// up.
[[noreturn]] void dumpUnderCap() {
    testsupport::capAddressSpace(size_t{96} << 20);
    cli::Output o;
    size_t total = 0, largest = 0, longTexts = 0;
    const std::string start = "\"0123456789abcdef";
    o.write = [&](const std::string& piece) {
        total += piece.size();
        largest = std::max(largest, piece.size());
        for (size_t at = piece.find(start); at != std::string::npos; at = piece.find(start, at + 1))
            ++longTexts;
    };
    int status = cli::run({"dump", TU_FIXTURES "/shared-string-many-refs.xlsx"}, "talven-cli", o);
    std::fprintf(stderr, "status %d, %zu bytes, largest piece %zu, %zu long texts; %s\n", status,
                 total, largest, longTexts, o.err.c_str());
    // each of the 2,401 cells that refer to the long text prints it whole
    bool whole = total > size_t{2401} * 122880 && longTexts == 2401;
    std::_Exit(status == 0 && o.out.empty() && whole && largest < (size_t{1} << 20) ? 0 : 1);
}

TEST(ManyReferences, DumpPrintsEveryTextAsItGoes) {
    EXPECT_EXIT(dumpUnderCap(), testing::ExitedWithCode(0), "");
}

}  // namespace
