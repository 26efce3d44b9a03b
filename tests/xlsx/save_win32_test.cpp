// Saving a workbook onto a file that Windows will not let us replace: the failure
// names the open and the path, and the old file keeps its content.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/format.h"
#include "base/utf.h"
#include "progs/xls.h"
#include "xlsx/pkg.h"

namespace xlsx::test {
namespace {

TEST(WriteXlsWin32, FileThatCannotBeReplaced) {
    // (A read-only file would belong here too, but Wine run as root writes it.)
    struct Case {
        const char* what;
        DWORD share;  // of another program's handle on the file
    } cases[] = {
        {"held open without sharing", 0},
        {"held open, shared for reading only", FILE_SHARE_READ},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string path = dir.file("p.xlsx");
        writeFile(path, "old");
        std::wstring wide = tu::toWide(path);
        HANDLE other = CreateFileW(wide.c_str(), GENERIC_READ, c.share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(other, INVALID_HANDLE_VALUE) << c.what;
        auto r = progs::writeXls(path, {{"1"}});
        CloseHandle(other);
        ASSERT_FALSE(r) << c.what;
        std::string want = tu::fmt("Sving file %q failed: open ", path) + path + ": ";
        EXPECT_TRUE(r.error().text.starts_with(want)) << c.what << ": " << r.error().text;
        EXPECT_GT(r.error().text.size(), want.size()) << c.what;
        EXPECT_EQ(readFile(path), "old") << c.what;
        int entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
            ++entries;
        EXPECT_EQ(entries, 1) << c.what;  // no temporary file left behind
    }
}

}  // namespace
}  // namespace xlsx::test
