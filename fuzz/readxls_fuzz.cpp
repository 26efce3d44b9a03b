// The workbook reader on arbitrary bytes, two ways. An input that starts with "PK" is
// read as a whole package. Any other input is cut into parts at each byte 0x01 (a byte
// no XML document may hold) and packed into a package with fresh CRCs, so that
// mutations reach every part and not only the first one:
//
//   sheet 0x01 shared strings 0x01 styles 0x01 workbook 0x01 workbook relationships
//   0x01 package relationships 0x01 content types { 0x01 name LF content }
//
// A part the input does not reach keeps a small valid default, so an input without
// 0x01 is a sheet in an otherwise valid package. Every piece after the seventh is one
// more entry, named by its first line; these come first in the archive, so one whose
// name matches a part (ignoring case, with backslashes for slashes) stands in for it.
//
// The sheet's text is also parsed by the XML reader alone, once whole and once a byte at
// a time: whole, most tags take its one-pass path; cut, they take the general one. Both
// must give the same events and the same verdict.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xlsx/ns.h"
#include "xlsx/workbook.h"
#include "xlsx/xml.h"
#include "xlsx/zip.h"

namespace {

const std::string kMain(xlsx::ns::kMain);
const std::string kRel(xlsx::ns::kRel);
const std::string kPkg(xlsx::ns::kPackageRels);
const std::string kTypes(xlsx::ns::kContentTypes);

constexpr char kSeparator = '\x01';
constexpr size_t kMaxExtra = 32;

struct Part {
    const char* name;
    std::string content;
};

// The parts in the order the input gives them, with their defaults.
std::vector<Part> defaults() {
    return {
        {"xl/s.xml", ""},
        {"xl/t.xml",
         "<sst xmlns='" + kMain + "'><si><t>a_x0041_</t></si><si><r><t>b</t></r></si></sst>"},
        {"xl/y.xml",
         "<styleSheet xmlns='" + kMain +
             "'><numFmts><numFmt numFmtId='164' formatCode='yyyy'/></numFmts><cellXfs>"
             "<xf numFmtId='0'/><xf numFmtId='2'/><xf numFmtId='14'/><xf numFmtId='164'/>"
             "<xf numFmtId='11'/><xf numFmtId='39'/></cellXfs></styleSheet>"},
        {"xl/workbook.xml", "<workbook xmlns='" + kMain + "' xmlns:r='" + kRel +
                                "'><sheets><sheet name='S' r:id='s'/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns='" + kPkg + "'><Relationship Id='s' Type='" + kRel +
             "/worksheet' Target='s.xml'/><Relationship Id='t' Type='" + kRel +
             "/sharedStrings' Target='t.xml'/><Relationship Id='y' Type='" + kRel +
             "/styles' Target='y.xml'/></Relationships>"},
        {"_rels/.rels", "<Relationships xmlns='" + kPkg + "'><Relationship Id='a' Type='" + kRel +
                            "/officeDocument' Target='xl/workbook.xml'/></Relationships>"},
        {"[Content_Types].xml", "<Types xmlns='" + kTypes +
                                    "'><Default Extension='xml' ContentType='application/xml'/>"
                                    "</Types>"},
    };
}

std::string packageOf(std::string_view in) {
    std::vector<Part> parts = defaults();
    std::vector<std::pair<std::string_view, std::string_view>> extra;
    size_t k = 0;
    for (size_t at = 0; at <= in.size(); ++k) {
        size_t end = in.find(kSeparator, at);
        if (end == std::string_view::npos) end = in.size();
        std::string_view piece = in.substr(at, end - at);
        at = end + 1;
        if (k < parts.size()) {
            parts[k].content = piece;
        } else if (extra.size() < kMaxExtra) {
            size_t lf = piece.find('\n');
            if (lf == std::string_view::npos) lf = piece.size();
            extra.emplace_back(piece.substr(0, lf), piece.substr(std::min(lf + 1, piece.size())));
        }
    }
    xlsx::ZipWriter z;
    for (const auto& [name, content] : extra) z.add(name, content);
    for (const auto& p : parts) z.add(p.name, p.content);
    return z.finish().value();
}

void readAll(std::string data) {
    auto wb = xlsx::Workbook::fromBytes(std::move(data));
    if (!wb) return;
    for (const auto& s : wb->sheets()) {
        auto rows = wb->rows(s);
        if (!rows) continue;
        // Every text of the table, so that a reference outside its buffers shows.
        size_t bytes = 0;
        for (const auto row : *rows) {
            for (std::string_view text : row) bytes += text.size();
        }
        volatile size_t sink = bytes;
        (void)sink;
    }
}

// Every event as text, and the error if any.
class Events : public xlsx::XmlHandler {
  public:
    std::string out;
    bool start(std::string_view ns, std::string_view local,
               std::span<const xlsx::XmlAttr> attrs) override {
        out.append("<").append(ns).append(" ").append(local);
        for (const auto& a : attrs)
            out.append(" ").append(a.ns).append(" ").append(a.local).append("=").append(a.value);
        out += '>';
        return true;
    }
    bool text(std::string_view t) override {
        out.append("[").append(t).append("]");
        return true;
    }
    bool end(std::string_view ns, std::string_view local) override {
        out.append("</").append(ns).append(" ").append(local).append(">");
        return true;
    }
};

// The events of `doc` fed in pieces of `piece` bytes, texts that follow each other
// joined (they may arrive in other pieces); nothing when the document is refused.
std::optional<std::string> eventsOf(std::string_view doc, size_t piece) {
    Events e;
    xlsx::XmlParser p(e);
    for (size_t at = 0; at < doc.size(); at += piece) {
        if (!p.feed(doc.substr(at, piece))) return std::nullopt;
    }
    if (!p.finish()) return std::nullopt;
    for (size_t at; (at = e.out.find("][")) != std::string::npos;) e.out.erase(at, 2);
    return e.out;
}

// Up to the refusal the events may differ (a cut text is handed on before the fault
// after it shows); the verdict, and every event of a document taken, may not.
void sameEventsEitherWay(std::string_view doc) {
    if (eventsOf(doc, doc.size() + 1) != eventsOf(doc, 1)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    if (in.starts_with("PK")) {
        readAll(std::string(in));
    } else {
        readAll(packageOf(in));
        sameEventsEitherWay(in.substr(0, in.find(kSeparator)));
    }
    return 0;
}
