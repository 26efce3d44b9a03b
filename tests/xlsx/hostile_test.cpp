// Files made to hurt a reader: a deflate bomb, entity expansion, external entities and
// damaged archives. Each must end in an error or in rows, quickly and in bounded memory.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <random>

#include "program/xls.h"
#include "support/cases.h"
#include "support/files.h"
#include "xlsx/pkg.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace xlsx::test {
namespace {

// Resident set size in bytes; 0 where the system does not tell.
size_t residentBytes(const char* field) {
    // The field name is passed with its colon, so the number starts right after it. stoull skips
    // the blanks and stops at the unit: "VmRSS:   1234 kB" gives 1234 * 1024 = 1263616.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field))
            return std::stoull(line.substr(std::string(field).size())) * 1024;
    }
    return 0;
}

// The running CRC starts at 0, as zlib expects for a fresh text, so the result can be joined to
// others by crc32_combine.
uLong crcOf(const std::string& s) {
    return crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size()));
}

// A package of about 2 MB whose sheet inflates to about 1 GB: one row of a million
// empty cells between runs of white space, then a row with a value.
std::string bomb(uint64_t& inflated) {
    std::string head = "<worksheet xmlns='" + kMainNs + "'><sheetData><row r='1'>";
    // One round adds 11 + 1000 = 1011 bytes. The loop stops after 1038 rounds at 1049418 bytes,
    // and 1030 copies of that make 1080900540 bytes, just above 1 GiB.
    std::string block;
    while (block.size() < (1u << 20)) block += "<c r='B1'/>" + std::string(1000, ' ');
    std::string tail =
        "</row><row r='2'><c r='A2' "
        "t='inlineStr'><is><t>end</t></is></c></row></sheetData></worksheet>";
    const int copies = 1030;

    // The block is compressed once and its packed bytes are repeated. This works only because the
    // full flush before each copy leaves the stream on a byte boundary with no references back.
    std::string packedBlock = deflateFlushed(block, Z_FULL_FLUSH);
    std::string packed = deflateFlushed(head, Z_FULL_FLUSH);
    uLong crc = crcOf(head);
    for (int i = 0; i < copies; ++i) {
        packed += packedBlock;
        // The CRC of the whole text is built from the CRCs of its pieces and their lengths, so the
        // gigabyte never exists in memory here.
        crc = crc32_combine(crc, crcOf(block), static_cast<z_off_t>(block.size()));
    }
    // Only the tail is packed with Z_FINISH, which marks the last block; without it the deflate
    // stream would have no end.
    packed += deflateFlushed(tail, Z_FINISH);
    crc = crc32_combine(crc, crcOf(tail), static_cast<z_off_t>(tail.size()));
    inflated = head.size() + uint64_t{copies} * block.size() + tail.size();

    RawEntry sheet;
    sheet.name = "xl/worksheets/sheet1.xml";
    sheet.method = 8;
    sheet.data = std::move(packed);
    // CRC and size must be the true ones, or the reader would refuse the sheet for its checksum
    // instead of inflating it to the end.
    sheet.crc = static_cast<uint32_t>(crc);
    sheet.size = inflated;
    // The shortest chain that leads to the sheet: package relationships, workbook, workbook
    // relationships, sheet. These parts are stored uncompressed, so nearly all of the file is the
    // packed sheet.
    return rawZip(
        {stored("_rels/.rels", "<Relationships xmlns='" + kPkgRelNs +
                                   "'><Relationship Id='a' Type='" + kRelNs +
                                   "/officeDocument' Target='xl/workbook.xml'/></Relationships>"),
         stored("xl/workbook.xml", "<workbook xmlns='" + kMainNs + "' xmlns:r='" + kRelNs +
                                       "'><sheets><sheet name='S' r:id='s'/></sheets></workbook>"),
         stored("xl/_rels/workbook.xml.rels",
                "<Relationships xmlns='" + kPkgRelNs + "'><Relationship Id='s' Type='" + kRelNs +
                    "/worksheet' Target='worksheets/sheet1.xml'/></Relationships>"),
         sheet});
}

TEST(Hostile, DeflateBombReadsInBoundedMemory) {
    uint64_t inflated = 0;
    std::string file = bomb(inflated);
    // These two checks keep the test meaningful: more than 1 GiB of text must come out of an
    // archive of less than 4 MiB.
    ASSERT_GT(inflated, uint64_t{1} << 30);
    ASSERT_LT(file.size(), size_t{4} << 20);
    TempDir dir;
    std::string path = dir.file("bomb.xlsx");
    writeFile(path, file);
    // The archive's own bytes are given up before the first measurement. Clearing alone would keep
    // the capacity, hence the request to shrink.
    file.clear();
    file.shrink_to_fit();

    size_t before = residentBytes("VmRSS:");
    auto t0 = std::chrono::steady_clock::now();
    auto rows = progs::readXls(path);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // VmHWM is the highest resident size the process has ever had, so it also covers memory
    // already released by the end of the read.
    size_t peak = residentBytes("VmHWM:");
    ASSERT_TRUE(rows) << rows.error().text;
    // The million cells of row 1 have no value, so the row comes back empty but keeps its place
    // before row 2.
    EXPECT_EQ(rows->copy(), (Rows{{}, {"end"}}));
    if (peak > 0) {
        // The sizes are unsigned. Taking the smaller of the two away from the peak gives 0 where
        // the peak is below the starting value, not a huge wrapped number.
        EXPECT_LT(peak - std::min(peak, before), size_t{300} << 20);
        RecordProperty("peak_growth_mb", std::to_string((peak - std::min(peak, before)) >> 20));
    }
    RecordProperty("seconds", std::to_string(seconds));
    std::printf("bomb: %.1f GB inflated in %.1f s, peak resident growth %zu MB\n",
                static_cast<double>(inflated) / 1e9, seconds,
                (peak - std::min(peak, before)) >> 20);
}

// Each level repeats the one before ten times: lol is 3 characters, lol2 30, lol3 300, and lol9,
// which refers straight to lol3, 3000.
const std::string kLaughs =
    "<?xml version='1.0'?><!DOCTYPE lolz [<!ENTITY lol 'lol'>"
    "<!ENTITY lol2 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>"
    "<!ENTITY lol3 '&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;'>"
    "<!ENTITY lol9 '&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;'>]>";
// A parser that followed this declaration would put the content of a local file into the cell that
// uses the entity.
const std::string kExternal =
    "<?xml version='1.0'?><!DOCTYPE w [<!ENTITY e SYSTEM 'file:///etc/passwd'>]>";

// The sheet text is a whole XML document, since the test also puts it in place of the workbook
// part and the styles part.
struct EntityCase {
    const char* name;
    std::string sheet;
};

class HostileEntity : public testing::TestWithParam<EntityCase> {};

// The same document is tried in three places. As the sheet it makes reading fail; as the workbook
// or the styles it leaves a package that opens with one warning.
TEST_P(HostileEntity, TricksAreRefused) {
    const EntityCase& c = GetParam();
    Book b;
    std::string pkg = bookOf(b);
    auto z = ZipReader::open(pkg);
    ASSERT_TRUE(z);
    // Unpacks the sound package into a map, so that one part can be exchanged and the rest zipped
    // again unchanged.
    auto allParts = [&] {
        std::map<std::string, std::string> parts;
        for (const auto& e : z->entries()) parts[e.name] = *z->readAll(e, 1 << 20);
        return parts;
    };
    auto parts = allParts();
    parts["xl/worksheets/sheet1.xml"] = c.sheet;
    auto rows = readRows(zipOf(parts));
    ASSERT_FALSE(rows);
    EXPECT_NE(rows.error().text.find("xml: "), std::string::npos) << rows.error().text;

    // In the workbook part the document is reported and left aside: no sheets.
    parts = allParts();
    parts["xl/workbook.xml"] = c.sheet;
    auto wb = Workbook::fromBytes(zipOf(parts));
    ASSERT_TRUE(wb);
    EXPECT_TRUE(wb->sheets().empty());
    ASSERT_EQ(wb->warnings().size(), 1u);
    EXPECT_TRUE(wb->warnings()[0].starts_with("xl/workbook.xml: xml: ")) << wb->warnings()[0];

    // In the styles part, the same: read once, at open; the cells keep their texts
    // however often they are read.
    Book styled;
    // The styles must not be empty, because bookOf leaves the part out when they are.
    styled.styles = "<numFmts count='1'><numFmt numFmtId='164' formatCode='0.0'/></numFmts>";
    styled.sheetData = "<row r='1'><c r='A1'><v>7</v></c></row>";
    parts.clear();
    auto zs = ZipReader::open(bookOf(styled));
    ASSERT_TRUE(zs);
    for (const auto& e : zs->entries()) parts[e.name] = *zs->readAll(e, 1 << 20);
    // Shows that the next line replaces a part the workbook refers to, and does not add a stray
    // one that nobody would read.
    ASSERT_EQ(parts.count("xl/styles.xml"), 1u);
    parts["xl/styles.xml"] = c.sheet;
    wb = Workbook::fromBytes(zipOf(parts));
    ASSERT_TRUE(wb);
    ASSERT_EQ(wb->warnings().size(), 1u);
    EXPECT_TRUE(wb->warnings()[0].starts_with("xl/styles.xml: xml: ")) << wb->warnings()[0];
    for (int i = 0; i < 2; ++i) {
        auto rows = wb->rows(wb->sheets().front());
        ASSERT_TRUE(rows) << rows.error().text;
        EXPECT_EQ(rows->copy(), (Rows{{"7"}}));
    }
    EXPECT_EQ(wb->warnings().size(), 1u) << "reading rows adds no warnings";
}

const EntityCase kEntityTricks[] = {
    {"billion laughs",
     kLaughs + "<worksheet xmlns='" + kMainNs +
         "'><sheetData><row><c "
         "t='inlineStr'><is><t>&lol9;</t></is></c></row></sheetData></worksheet>"},
    {"external entity", kExternal + "<worksheet xmlns='" + kMainNs +
                            "'><sheetData><row><c "
                            "t='inlineStr'><is><t>&e;</t></is></c></row></sheetData></worksheet>"},
    {"undeclared entity",
     "<worksheet xmlns='" + kMainNs +
         "'><sheetData><row><c "
         "t='inlineStr'><is><t>&e;</t></is></c></row></sheetData></worksheet>"},
};
INSTANTIATE_TEST_SUITE_P(, HostileEntity, testing::ValuesIn(kEntityTricks),
                         testsupport::CaseName{});

// Every prefix and many random corruptions of a real workbook: errors or rows, never a
// crash (the sanitizers watch this test).
TEST(Hostile, DamagedWorkbooksNeverCrash) {
    Writer w;
    ASSERT_TRUE(w.writeRow("Sheet1", "A1", {"PRG No", "Comp 1", "x", "", " y "}));
    ASSERT_TRUE(w.writeRow("Sheet1", "A2", {"1", "2", "3"}));
    const std::string good = w.package().value();
    std::mt19937 rng(12345);
    int opened = 0;
    auto attempt = [&](std::string data) {
        auto wb = Workbook::fromBytes(std::move(data));
        if (!wb) return;
        ++opened;
        for (const auto& s : wb->sheets()) (void)wb->rows(s);
    };
    for (size_t n = 0; n < good.size(); n += 7) attempt(good.substr(0, n));
    for (int i = 0; i < 3000; ++i) {
        std::string s = good;
        int flips = 1 + static_cast<int>(rng() % 4);
        for (int k = 0; k < flips; ++k) s[rng() % s.size()] = static_cast<char>(rng());
        attempt(std::move(s));
    }
    EXPECT_GT(opened, 0);
}

#ifndef _WIN32
// A FIFO where a workbook should be (a version in the history, a file chosen) has no
// writer: it is refused at once, never waited on.
TEST(Hostile, AFifoIsRefusedWithoutWaiting) {
    const std::string path = testsupport::tempDir() + "/2027-01-05_000000_TU0001.xlsx";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    auto rows = progs::readXls(path);
    ASSERT_FALSE(rows);
    EXPECT_NE(rows.error().text.find(path + " is not a regular file (a FIFO)"), std::string::npos)
        << rows.error().text;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}
#endif

}  // namespace
}  // namespace xlsx::test
