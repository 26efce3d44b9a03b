#include "xlsx/pkg.h"

#include <zlib.h>

#include "xlsx/zip.h"

namespace xlsx::test {

std::string deflateFlushed(const std::string& data, int flush) {
    // The negative window size asks zlib for a bare deflate stream, the form a ZIP entry holds.
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // deflateBound allows for a finished stream; the extra 64 bytes leave room for the flush
    // marker. The single deflate call below relies on everything fitting.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, flush);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string zipOf(const std::map<std::string, std::string>& parts) {
    ZipWriter z;
    for (const auto& [name, content] : parts) z.add(name, content);
    // value() throws if the archive could not be finished, which fails the calling test at once.
    return z.finish().value();
}

RawEntry stored(std::string name, std::string content) {
    RawEntry e;
    e.name = std::move(name);
    // CRC and size are taken before the content is moved into the entry.
    e.crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                        static_cast<uInt>(content.size())));
    e.size = content.size();
    e.data = std::move(content);
    return e;
}

std::string rawZip(const std::vector<RawEntry>& entries, bool zip64) {
    // Writes the low n bytes of v, lowest first, as ZIP wants: 0x04034b50 in 4 bytes becomes 50 4b
    // 03 04, "PK" and two control bytes.
    auto put = [](std::string& o, uint64_t v, int n) {
        for (int k = 0; k < n; ++k) o += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    std::string out, central;
    for (const auto& e : entries) {
        // The central record must point at the start of this local header, so the position is
        // noted before anything is written.
        uint64_t offset = out.size();
        put(out, 0x04034b50, 4);
        put(out, zip64 ? 45 : 20, 2);
        put(out, 0, 2);
        put(out, e.method, 2);
        put(out, 0, 4);
        put(out, e.crc, 4);
        // In ZIP64 form the 32-bit fields are filled with ones, which sends the reader to the
        // extra field for the real values.
        put(out, zip64 ? 0xFFFFFFFF : e.data.size(), 4);
        put(out, zip64 ? 0xFFFFFFFF : e.size, 4);
        put(out, e.name.size(), 2);
        // The extra field is 2 + 2 bytes of heading and two 8-byte sizes, 20 in all. The
        // uncompressed size comes first.
        put(out, zip64 ? 20 : 0, 2);
        out += e.name;
        if (zip64) {
            put(out, 1, 2);
            put(out, 16, 2);
            put(out, e.size, 8);
            put(out, e.data.size(), 8);
        }
        out += e.data;

        put(central, 0x02014b50, 4);
        put(central, zip64 ? 45 : 20, 2);
        put(central, zip64 ? 45 : 20, 2);
        put(central, 0, 2);
        put(central, e.method, 2);
        put(central, 0, 4);
        put(central, e.crc, 4);
        put(central, zip64 ? 0xFFFFFFFF : e.data.size(), 4);
        put(central, zip64 ? 0xFFFFFFFF : e.size, 4);
        put(central, e.name.size(), 2);
        // Here the extra field also carries the header offset: 4 + 3 * 8 = 28 bytes.
        put(central, zip64 ? 28 : 0, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 2);
        put(central, 0, 4);
        put(central, zip64 ? 0xFFFFFFFF : offset, 4);
        central += e.name;
        if (zip64) {
            put(central, 1, 2);
            put(central, 24, 2);
            put(central, e.size, 8);
            put(central, e.data.size(), 8);
            put(central, offset, 8);
        }
    }
    uint64_t cdOffset = out.size();
    out += central;
    if (zip64) {
        uint64_t end64 = out.size();
        put(out, 0x06064b50, 4);
        // The record's length leaves out its signature and this field itself: 2 + 2 + 4 + 4 + 4 *
        // 8 = 44.
        put(out, 44, 8);
        put(out, 45, 2);
        put(out, 45, 2);
        put(out, 0, 4);
        put(out, 0, 4);
        put(out, entries.size(), 8);
        put(out, entries.size(), 8);
        put(out, central.size(), 8);
        put(out, cdOffset, 8);
        put(out, 0x07064b50, 4);
        put(out, 0, 4);
        // The locator gives the position of the ZIP64 end record, noted before that record was
        // written.
        put(out, end64, 8);
        put(out, 1, 4);
    }
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, zip64 ? 0xFFFF : entries.size(), 2);
    put(out, zip64 ? 0xFFFF : entries.size(), 2);
    put(out, zip64 ? 0xFFFFFFFF : central.size(), 4);
    put(out, zip64 ? 0xFFFFFFFF : cdOffset, 4);
    put(out, 0, 2);
    return out;
}

std::string bookOf(const Book& b) {
    std::string main(b.strict ? ns::kMainStrict : ns::kMain);
    std::string rel(b.strict ? ns::kRelStrict : ns::kRel);
    std::map<std::string, std::string> parts;
    std::string rootRels = "<Relationships xmlns=\"" + kPkgRelNs +
                           "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/>";
    if (!b.custom.empty()) {
        rootRels += "<Relationship Id=\"rId2\" Type=\"" + rel +
                    (b.strict ? "/customProperties" : "/custom-properties") +
                    "\" Target=\"docProps/custom.xml\"/>";
        parts["docProps/custom.xml"] = b.custom;
    }
    parts["_rels/.rels"] = rootRels + "</Relationships>";
    parts["xl/workbook.xml"] =
        "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel + "\"><workbookPr " + b.workbookPr +
        "/><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    std::string wbRels = "<Relationships xmlns=\"" + kPkgRelNs +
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
    // Errors are passed on unchanged, so a test can check the reader's own text whether opening or
    // reading failed.
    if (!wb) return std::unexpected(wb.error());
    if (wb->sheets().empty()) return tu::fail("no sheets");
    auto rows = wb->rows(wb->sheets().front());
    if (!rows) return std::unexpected(rows.error());
    return rows->copy();
}

}  // namespace xlsx::test
