#include "xlsx/pkg.h"

#include <atomic>
#include <fstream>
#include <random>
#include <sstream>

#include "xlsx/zip.h"

namespace xlsx::test {

namespace fs = std::filesystem;

std::string zipOf(const std::map<std::string, std::string>& parts) {
    ZipWriter z;
    for (const auto& [name, content] : parts) z.add(name, content);
    return z.finish();
}

std::string bookOf(const Book& b) {
    std::string main = b.strict ? "http://purl.oclc.org/ooxml/spreadsheetml/main"
                                : "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    std::string rel = b.strict
                          ? "http://purl.oclc.org/ooxml/officeDocument/relationships"
                          : "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    std::string pkgRels = "http://schemas.openxmlformats.org/package/2006/relationships";
    std::map<std::string, std::string> parts;
    parts["_rels/.rels"] = "<Relationships xmlns=\"" + pkgRels +
                           "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    parts["xl/workbook.xml"] =
        "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\"><workbookPr " + b.workbookPr +
        "/><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    std::string wbRels = "<Relationships xmlns=\"" + pkgRels +
                         "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                         "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (!b.sharedStrings.empty()) {
        wbRels += "<Relationship Id=\"rId2\" Type=\"" + rel +
                  "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
        parts["xl/sharedStrings.xml"] = "<sst xmlns=\"" + main + "\">" + b.sharedStrings + "</sst>";
    }
    if (!b.styles.empty()) {
        wbRels +=
            "<Relationship Id=\"rId3\" Type=\"" + rel + "/styles\" Target=\"/xl/styles.xml\"/>";
        parts["xl/styles.xml"] = "<styleSheet xmlns=\"" + main + "\">" + b.styles + "</styleSheet>";
    }
    parts["xl/_rels/workbook.xml.rels"] = wbRels + "</Relationships>";
    parts["xl/worksheets/sheet1.xml"] =
        "<worksheet xmlns=\"" + main + "\"><sheetData>" + b.sheetData + "</sheetData></worksheet>";
    return zipOf(parts);
}

tu::Result<Rows> readRows(std::string package) {
    auto wb = Workbook::fromBytes(std::move(package));
    if (!wb) return std::unexpected(wb.error());
    if (wb->sheets().empty()) return tu::fail("no sheets");
    return wb->rows(wb->sheets().front());
}

std::string u8(const fs::path& p) {
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

TempDir::TempDir() {
    static std::atomic<int> n{0};
    std::random_device rd;
    path_ =
        fs::temp_directory_path() / ("tu-xlsx-" + std::to_string(rd()) + "-" + std::to_string(n++));
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string slurp(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const std::string& path, const std::string& data) {
    std::ofstream out(pathOf(path), std::ios::binary);
    out << data;
}

}  // namespace xlsx::test
