// Which Windows instance IDs mark a USB serial adapter, and what they tell about it.
#include "serial/usbid.h"

#include <gtest/gtest.h>

#include "support/cases.h"

namespace {

struct IdCase {
    const char* id;
    bool usb;
    const char* vid;
    const char* pid;
    const char* serial;
};

class InstanceId : public testing::TestWithParam<IdCase> {};

TEST_P(InstanceId, UsbFlagAndIdentity) {
    const IdCase& c = GetParam();
    serial::UsbIdentity got = serial::parseInstanceId(c.id);
    EXPECT_EQ(got.usb, c.usb);
    EXPECT_EQ(got.vid, c.vid);
    EXPECT_EQ(got.pid, c.pid);
    EXPECT_EQ(got.serialNumber, c.serial);
}

const IdCase kIdCases[] = {
    // Stock CDC driver and vendor drivers on the USB bus.
    {R"(USB\VID_2341&PID_0043\75833353035351E0B1A1)", true, "2341", "0043", "75833353035351E0B1A1"},
    {R"(USB\VID_1A86&PID_7523\5&2C8E5F6B&0&2)", true, "1A86", "7523", ""},
    {R"(USB\VID_0483&PID_5740&MI_00\6&1A2B3C4D&0&0000)", true, "0483", "5740", ""},
    // "Any four characters": not only hex digits.
    {R"(USB\VID_ZZ!?&PID_ a-b\X)", true, "ZZ!?", " a-b", "X"},
    {R"(USBPRINT\VID_0403&PID_6001)", true, "0403", "6001", ""},
    {R"(USB\SOMETHING\VID_0403&PID_6001)", true, "0403", "6001", ""},
    // The FTDI driver's own bus: the USB serial number and the port's letter.
    {R"(FTDIBUS\VID_0403+PID_6001+A50285BIA\0000)", true, "0403", "6001", "A50285BI"},
    {R"(FTDIBUS\VID_0403+PID_6015+DK0AB1CDA\0000)", true, "0403", "6015", "DK0AB1CD"},
    {R"(FTDIBUS\VID_0403+PID_6010+FT5X9Z1QB\0000)", true, "0403", "6010", "FT5X9Z1Q"},
    {R"(FTDIBUS\VID_0403+PID_6001\0000)", true, "0403", "6001", ""},
    // Not USB: a motherboard port, a Bluetooth port, virtual ports.
    {R"(ACPI\PNP0501\1)", false, "", "", ""},
    {R"(BTHENUM\{00001101-0000-1000-8000-00805F9B34FB}_VID&0001005D_PID&223B\7&1)", false, "", "",
     ""},
    {R"(ROOT\PORTS\0000)", false, "", "", ""},
    {"", false, "", "", ""},
    // The bus must come first; the separators belong to the bus.
    {R"(FOO\USB\VID_0403&PID_6001)", false, "", "", ""},
    {R"(USB\VID_0403+PID_6001)", false, "", "", ""},
    {R"(FTDIBUS\VID_0403&PID_6001+A5)", false, "", "", ""},
    // Capitals count everywhere.
    {R"(usb\VID_0403&PID_6001)", false, "", "", ""},
    {R"(USB\vid_0403&pid_6001)", false, "", "", ""},
    {R"(USB\VID_0403&pid_6001)", false, "", "", ""},
    {R"(ftdibus\VID_0403+PID_6001)", false, "", "", ""},
    // Four characters each, no fewer.
    {R"(USB\VID_040&PID_6001)", false, "", "", ""},
    {R"(USB\VID_0403&PID_600)", false, "", "", ""},
    {R"(FTDIBUS\VID_0403+PID_60)", false, "", "", ""},
    // A short VID_ first does not hide a good one later.
    {R"(USB\VID_1\VID_0403&PID_6001)", true, "0403", "6001", ""},
    // Characters, not bytes: é is two bytes in UTF-8.
    {"USB\\VID_\xC3\xA9"
     "123&PID_4567",
     true,
     "\xC3\xA9"
     "123",
     "4567", ""},
};
std::string idLabel(const IdCase& c) {
    return c.id;
}
INSTANTIATE_TEST_SUITE_P(, InstanceId, testing::ValuesIn(kIdCases),
                         testsupport::NumberedCaseName<idLabel>{});

}  // namespace
