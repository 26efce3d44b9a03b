// The workbook reader on arbitrary bytes, two ways: the input as a whole package, and
// the input as the XML of a sheet inside an otherwise valid package (so the fuzzer
// reaches the XML reader and the cell rules without having to forge CRCs).
#include <cstddef>
#include <cstdint>
#include <string>

#include "xlsx/workbook.h"
#include "xlsx/zip.h"

namespace {

const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string kPkg = "http://schemas.openxmlformats.org/package/2006/relationships";

void readAll(std::string data) {
    auto wb = xlsx::Workbook::fromBytes(std::move(data));
    if (!wb) return;
    for (const auto& s : wb->sheets()) (void)wb->rows(s);
}

std::string withSheet(const std::string& sheet) {
    xlsx::ZipWriter z;
    z.add("_rels/.rels", "<Relationships xmlns='" + kPkg + "'><Relationship Id='a' Type='" + kRel +
                             "/officeDocument' Target='xl/workbook.xml'/></Relationships>");
    z.add("xl/workbook.xml", "<workbook xmlns='" + kMain + "' xmlns:r='" + kRel +
                                 "'><sheets><sheet name='S' r:id='s'/></sheets></workbook>");
    z.add("xl/_rels/workbook.xml.rels",
          "<Relationships xmlns='" + kPkg + "'><Relationship Id='s' Type='" + kRel +
              "/worksheet' Target='s.xml'/><Relationship Id='t' Type='" + kRel +
              "/sharedStrings' Target='t.xml'/><Relationship Id='y' Type='" + kRel +
              "/styles' Target='y.xml'/></Relationships>");
    z.add("xl/t.xml",
          "<sst xmlns='" + kMain + "'><si><t>a_x0041_</t></si><si><r><t>b</t></r></si></sst>");
    z.add("xl/y.xml",
          "<styleSheet xmlns='" + kMain +
              "'><numFmts><numFmt numFmtId='164' formatCode='yyyy'/></numFmts><cellXfs>"
              "<xf numFmtId='0'/><xf numFmtId='2'/><xf numFmtId='14'/><xf numFmtId='164'/>"
              "<xf numFmtId='11'/><xf numFmtId='39'/></cellXfs></styleSheet>");
    z.add("xl/s.xml", sheet);
    return z.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    if (in.starts_with("PK")) {
        readAll(std::move(in));
    } else {
        readAll(withSheet(in));
    }
    return 0;
}
