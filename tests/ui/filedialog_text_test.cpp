// The texts the Win32 file dialogs exchange with the system: the filter list and the
// path in the result buffer. Nothing here needs Windows, so they run on every OS.
#include "ui/filedialog_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/transfers.h"

namespace ui {
namespace {

using namespace std::string_literals;

// Each filter is its name, a zero, its patterns each followed by a semicolon, and a zero; one more
// zero ends the list. A filter without extensions therefore ends in three zeros: after the name,
// after the empty patterns and at the end of the list. The extension "*" becomes "*.*". The s
// suffix on the expected texts matters, since a plain literal would be cut at its first zero.
TEST(FilterString, PatternsPerExtension) {
    struct Case {
        const char* what;
        std::vector<FileFilter> filters;
        std::wstring want;
    } cases[] = {
        {"the workbook dialogs' list",
         {{"Excel files", {"xlsx"}}, {"All files", {"*"}}},
         L"Excel files\0*.xlsx;\0All files\0*.*;\0\0"s},
        {"extensions of one filter follow each other",
         {{"Workbooks", {"xlsx", "xlsm", "xls"}}},
         L"Workbooks\0*.xlsx;*.xlsm;*.xls;\0\0"s},
        {"names in UTF-16",
         {{"Excel-Dateien für Ωmega", {"xlsx"}}},
         L"Excel-Dateien f\u00fcr \u03a9mega\0*.xlsx;\0\0"s},
        {"a filter without extensions", {{"Nothing", {}}}, L"Nothing\0\0\0"s},
        {"no filters", {}, L"\0"s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filterString(c.filters), c.want) << c.what;
    }
}

// The Upload and Backup commands hand their filters to the dialog; what the dialog gets
// must list workbooks first and everything second.
TEST(FilterString, CommandsRequests) {
    const std::wstring want = L"Excel files\0*.xlsx;\0All files\0*.*;\0\0"s;
    EXPECT_EQ(filterString(window::uploadDialog().filters), want);
    EXPECT_EQ(filterString(window::backupDialog().filters), want);
}

// Here the semicolon stands only between patterns, unlike in filterString, and no zeros are needed
// because name and patterns are separate strings.
TEST(FilterSpecs, PatternsJoinedPerFilter) {
    struct Case {
        const char* what;
        std::vector<FileFilter> filters;
        std::vector<FilterSpec> want;
    } cases[] = {
        {"the upload's list",
         window::uploadDialog().filters,
         {{L"Excel files", L"*.xlsx"}, {L"All files", L"*.*"}}},
        {"extensions of one filter",
         {{"Workbooks", {"xlsx", "xls"}}},
         {{L"Workbooks", L"*.xlsx;*.xls"}}},
        {"names in UTF-16", {{"f\u00fcr", {"xlsx"}}}, {{L"f\u00fcr", L"*.xlsx"}}},
        {"a filter without extensions", {{"Nothing", {}}}, {{L"Nothing", L""}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(filterSpecs(c.filters), c.want) << c.what;
    }
}

// A path counts only when a zero follows it inside the buffer. 259 units leave room for one; 260
// fill the buffer and give nullopt, which is distinct from the empty string of a dialog where
// nothing was chosen.
TEST(PathInBuffer, AtMost259UnitsComeBack) {
    auto filled = [](size_t pathUnits, wchar_t unit) {
        std::vector<wchar_t> b(kPathBufferUnits, L'\0');
        for (size_t i = 0; i < pathUnits && i < b.size(); ++i) b[i] = unit;
        return b;
    };
    struct Case {
        const char* what;
        std::vector<wchar_t> buffer;
        std::optional<std::wstring> want;
    } cases[] = {
        {"nothing chosen", filled(0, L'a'), L""},
        {"a short path", filled(3, L'a'), L"aaa"},
        {"259 units and the zero", filled(259, L'a'), std::wstring(259, L'a')},
        {"a full buffer without zero", filled(260, L'a'), std::nullopt},
        {"surrogate pairs count as two units",
         [&] {
             // The last two of the 258 units become one surrogate pair. Each half has its own
             // element, also where wchar_t is wider than 16 bits.
             auto b = filled(258, L'a');
             b[256] = 0xD83D;
             b[257] = 0xDE00;
             return b;
         }(),
         std::wstring(256, L'a') + L"\xD83D\xDE00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathInBuffer(c.buffer), c.want) << c.what;
    }
}

}  // namespace
}  // namespace ui
