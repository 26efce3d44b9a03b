// The Windows backend where no serial device is needed: names that do not open,
// devices that open but are no serial port, and the listing.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "base/syserr.h"
#include "base/utf.h"
#include "hw/hw.h"
#include "serial/port.h"
#include "support/cases.h"

namespace {

struct MissingCase {
    const char* name;
    const char* port;
    DWORD code;
};

class WinOpenMissing : public testing::TestWithParam<MissingCase> {};

TEST_P(WinOpenMissing, GivesSystemMessageNamingThePort) {
    auto port = serial::open(GetParam().port, hw::lineSettings());
    ASSERT_FALSE(port);
    EXPECT_EQ(port.error().text,
              std::string("open ") + GetParam().port + ": " + tu::sysMessage(GetParam().code));
}

const MissingCase kMissingCases[] = {
    {"plain name", "COM77", ERROR_FILE_NOT_FOUND},
    {"prefix already there is used unchanged", R"(\\.\COM77)", ERROR_FILE_NOT_FOUND},
    {"empty is used unchanged and fails", "", ERROR_PATH_NOT_FOUND},
};
INSTANTIATE_TEST_SUITE_P(, WinOpenMissing, testing::ValuesIn(kMissingCases),
                         testsupport::CaseName{});

TEST(WinOpen, NotASerialPortIsClosedAgain) {
    wchar_t dir[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
    std::wstring path = std::wstring(dir) + L"talven-notaport.tmp";
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    CloseHandle(f);

    // A plain file opens (the device namespace reaches files too), but the line
    // settings cannot be applied to it.
    auto port = serial::open(tu::toUtf8(path), hw::lineSettings());
    ASSERT_FALSE(port);
    EXPECT_FALSE(port.error().text.empty());

    // Opened without sharing: had the failed open kept its handle, this would fail.
    f = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE) << "file still held: " << GetLastError();
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    DeleteFileW(path.c_str());
}

TEST(WinList, ListsOnlyComPorts) {
    auto ports = serial::listPorts();
    ASSERT_TRUE(ports) << ports.error().text;
    for (const auto& p : *ports) {
        EXPECT_TRUE(p.name.starts_with("COM")) << p.name;
        EXPECT_GE(p.name.size(), 3u);
        if (!p.usb) {
            EXPECT_TRUE(p.vid.empty() && p.pid.empty()) << p.name;
        }
    }
}

}  // namespace
