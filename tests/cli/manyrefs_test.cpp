// `dump` of a workbook whose one long shared string thousands of cells refer to (made
// by scripts/make-shared-fixture): every text is printed, but the output goes out as it
// is made, so the process never holds it all. `diff` of two workbooks whose program rows
// all hold one long shared string: it keeps each program's last row only.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "cli/cli.h"
#include "support/files.h"
#include "support/memcap.h"
#include "xlsx/workbook.h"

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

// 10,000 rows of programs 1 to 20 in turn, component 1 a shared string of 32 KiB: a copy
// of every row's texts would take 320 MiB, three times the cap. In B the last row of
// program 7 has another mixing time.
void writeManyPrograms(const std::string& path, bool changed) {
    const std::string shared(32768, '5');
    xlsx::Writer wb;
    for (int r = 1; r <= 10'000; ++r) {
        const int n = (r - 1) % 20 + 1;
        const std::string mix = changed && r == 9'987 ? "99" : "10";
        ASSERT_TRUE(wb.writeRow("Sheet1", "A" + std::to_string(r),
                                {std::to_string(n), shared, "2", "3", "4", "5", "6", "", mix}));
    }
    ASSERT_TRUE(wb.save(path));
}

[[noreturn]] void diffUnderCap(const std::string& a, const std::string& b) {
    testsupport::capAddressSpace(size_t{96} << 20);
    cli::Output o;
    int status = cli::run({"diff", a, b}, "talven-cli", o);
    std::fprintf(stderr, "status %d; %.300s; %s\n", status, o.out.c_str(), o.err.c_str());
    const bool told = o.out.find("9987\t7\tMix time, sec\t10\t99\n") != std::string::npos &&
                      o.out.ends_with(
                          "20 programs of B compared: 19 equal, 1 different, 0 only in B; 0 "
                          "only in A\n");
    std::_Exit(status == 1 && told && o.err == a + " and " + b + " differ\n" ? 0 : 1);
}

TEST(ManyReferences, DiffKeepsEachProgramsLastRow) {
    testsupport::TempDir dir;
    const std::string a = dir.file("a.xlsx"), b = dir.file("b.xlsx");
    writeManyPrograms(a, false);
    writeManyPrograms(b, true);
    EXPECT_EXIT(diffUnderCap(a, b), testing::ExitedWithCode(0), "");
}

}  // namespace
