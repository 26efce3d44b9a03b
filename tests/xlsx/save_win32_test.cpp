// Saving a workbook onto a file that Windows will not let us replace: the failure
// names the open and the path, and the old file keeps its content.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/format.h"
#include "base/utf.h"
#include "program/xls.h"
#include "support/cases.h"
#include "xlsx/pkg.h"

namespace xlsx::test {
namespace {

// (A read-only file would belong here too, but Wine run as root writes it.)
struct HeldCase {
    const char* name;
    DWORD share;  // of another program's handle on the file
};

class WriteXlsWin32 : public testing::TestWithParam<HeldCase> {};

TEST_P(WriteXlsWin32, FileThatCannotBeReplaced) {
    const HeldCase& c = GetParam();
    TempDir dir;
    std::string path = dir.file("p.xlsx");
    writeFile(path, "old");
    std::wstring wide = tu::toWide(path);
    HANDLE other = CreateFileW(wide.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    auto r = progs::writeXls(path, {{"1"}});
    CloseHandle(other);
    ASSERT_FALSE(r);
    std::string want = tu::fmt("Sving file %q failed: open ", path) + path + ": ";
    EXPECT_TRUE(r.error().text.starts_with(want)) << r.error().text;
    EXPECT_GT(r.error().text.size(), want.size());
    EXPECT_EQ(readFile(path), "old");
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1);  // no temporary file left behind
}

const HeldCase kHeld[] = {
    {"held open without sharing", 0},
    {"held open, shared for reading only", FILE_SHARE_READ},
};
INSTANTIATE_TEST_SUITE_P(, WriteXlsWin32, testing::ValuesIn(kHeld), testsupport::CaseName{});

}  // namespace
}  // namespace xlsx::test
