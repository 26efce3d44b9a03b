/*
 * Checks that an XML parser reports the same events however its input is cut into pieces, and that
 * malformed input is refused. Most documents go through parse(), which feeds them chunk by chunk
 * to an XmlParser driving a Trace, calls finish(), and returns the recorded events as one string
 * to compare. Since a Trace writes one plain line, an expected result is a literal and two
 * chunkings can be compared directly. The token limit test drives the parser itself, because there
 * the failure has to come from feed() and not from finish().
 */
#include "xlsx/xml.h"

#include <gtest/gtest.h>

#include <string>

#include "support/cases.h"

namespace xlsx {
namespace {

// Writes the events as one line: <{ns}name a=v>, text in [brackets], </{ns}name>.
class Trace : public XmlHandler {
  public:
    std::string out;
    std::string stopAt;
    bool start(std::string_view ns, std::string_view local,
               std::span<const XmlAttr> attrs) override {
        // Text held so far belongs before this tag, so it has to be written first.
        flush();
        out += "<{" + std::string(ns) + "}" + std::string(local);
        for (const auto& a : attrs) {
            out +=
                " {" + std::string(a.ns) + "}" + std::string(a.local) + "=" + std::string(a.value);
        }
        out += ">";
        // The tag is already in `out` when false asks the parser to stop, so the trace of a
        // stopped parse ends with the tag that stopped it.
        return local != stopAt;
    }
    bool text(std::string_view s) override {
        // Text is gathered, not written, because one run may arrive in several calls. Without this
        // the trace would depend on the chunk size: 1<![CDATA[<b>&amp;]]>2 has to show as a single
        // [1<b>&amp;2].
        text_ += s;
        return true;
    }
    bool end(std::string_view ns, std::string_view local) override {
        flush();
        out += "</{" + std::string(ns) + "}" + std::string(local) + ">";
        return true;
    }

  private:
    void flush() {
        // An element with no text leaves no empty brackets in the trace.
        if (!text_.empty()) out += "[" + text_ + "]";
        text_.clear();
    }
    std::string text_;
};

// Parses `doc` fed in pieces of `chunk` bytes.
tu::Result<std::string> parse(std::string_view doc, size_t chunk, std::string stopAt = "") {
    Trace t;
    t.stopAt = stopAt;
    XmlParser p(t);
    // `chunk` must not be 0, or the loop would never advance. The last piece may be shorter, as
    // substr() stops at the end; an empty document feeds nothing and goes straight to finish().
    for (size_t i = 0; i < doc.size(); i += chunk) {
        if (auto r = p.feed(doc.substr(i, chunk)); !r) return std::unexpected(r.error());
    }
    // Input that merely breaks off, such as "<a>", could still be continued by another feed(), so
    // only finish() can settle that it is incomplete.
    if (auto r = p.finish(); !r) return std::unexpected(r.error());
    return t.out;
}

// Both strings end at their first NUL, so a document containing one can't be put in this table.
struct EventsCase {
    const char* doc;
    const char* want;
};

class XmlEvents : public testing::TestWithParam<EventsCase> {};

TEST_P(XmlEvents, InEveryChunking) {
    const EventsCase& c = GetParam();
    // Size 1 splits every token, including the three-byte byte order mark and the two-byte letters
    // in names; 4096 is longer than any document in the table, so each arrives whole.
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}}) {
        auto got = parse(c.doc, chunk);
        ASSERT_TRUE(got) << "chunk " << chunk << ": " << got.error().text;
        EXPECT_EQ(*got, c.want) << "chunk " << chunk;
    }
}

// The cases have no name of their own, so the document serves as their label.
std::string docLabel(const EventsCase& c) {
    return c.doc;
}

// Some results are easy to misread. An attribute without a prefix has no namespace even where a
// default one is declared, so k='w' gives {}k. In an attribute value a literal tab becomes a space
// while &#10; stays a newline. In text both \r\n and a lone \r become \n.
const EventsCase kEvents[] = {
    {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x='1' y=\"2\"/>", "<{}a {}x=1 {}y=2></{}a>"},
    {"\xEF\xBB\xBF<a>t</a>", "<{}a>[t]</{}a>"},
    {"<a xmlns='urn:d' xmlns:p='urn:p'><p:b p:k='v' k='w'/><c/></a>",
     "<{urn:d}a><{urn:p}b {urn:p}k=v {}k=w></{urn:p}b><{urn:d}c></{urn:d}c></{urn:d}a>"},
    {"<p:a xmlns:p='urn:1'><p:a xmlns:p='urn:2'/><p:b/></p:a>",
     "<{urn:1}a><{urn:2}a></{urn:2}a><{urn:1}b></{urn:1}b></{urn:1}a>"},
    {"<a xmlns='urn:d'><b xmlns=''/></a>", "<{urn:d}a><{}b></{}b></{urn:d}a>"},
    {"<t xml:space='preserve'> x </t>",
     "<{}t {http://www.w3.org/XML/1998/namespace}space=preserve>[ x ]</{}t>"},
    {"<a>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#x20AC;&#128512;</a>", "<{}a>[<>&'\"AB€😀]</{}a>"},
    {"<a v='&lt;x&#10;y\tz'/>", "<{}a {}v=<x\ny z></{}a>"},
    {"<a>1<![CDATA[<b>&amp;]]>2<!-- c -- <x> -->3<?pi data?>4</a>", "<{}a>[1<b>&amp;234]</{}a>"},
    {"<a>x\r\ny\rz</a>", "<{}a>[x\ny\nz]</{}a>"},
    {"<a\n  b = \"1\"\n></a >", "<{}a {}b=1></{}a>"},
    {"<a v='x>y'/>", "<{}a {}v=x>y></{}a>"},
    // tags inside the root, as most of a sheet's are: whole in one chunk they take the
    // one-pass path, fed a byte at a time the general one
    {"<r><c r=\"A1\" t='s' q='a\"b' v=\"x'y>z\" e=''><v>1</v></c><e/></r>",
     "<{}r><{}c {}r=A1 {}t=s {}q=a\"b {}v=x'y>z {}e=><{}v>[1]</{}v></{}c><{}e></{}e></{}r>"},
    {"<r xmlns='urn:d' xmlns:p='urn:p'><c p:k='v' k='w'/><p:c/><c xmlns='urn:e'/><c/></r>",
     "<{urn:d}r><{urn:d}c {urn:p}k=v {}k=w></{urn:d}c><{urn:p}c></{urn:p}c><{urn:e}c></{urn:e}c>"
     "<{urn:d}c></{urn:d}c></{urn:d}r>"},
    {"<r><c v='a&amp;b' w='x\ty'/><c\tv='1'/><c v='1' /><c></c ><c x='1'\n/></r>",
     "<{}r><{}c {}v=a&b {}w=x y></{}c><{}c {}v=1></{}c><{}c {}v=1></{}c><{}c></{}c>"
     "<{}c {}x=1></{}c></{}r>"},
    {"<r><v>a&amp;b</v><v>x\r\ny</v><v>t<w/>u</v><v>1</v ></r>",
     "<{}r><{}v>[a&b]</{}v><{}v>[x\ny]</{}v><{}v>[t]<{}w></{}w>[u]</{}v><{}v>[1]</{}v></{}r>"},
    {"<r><\xC3\xA9 _\xC3\xBC='1'>t</\xC3\xA9></r>",
     "<{}r><{}\xC3\xA9 {}_\xC3\xBC=1>[t]</{}\xC3\xA9></{}r>"},
};
INSTANTIATE_TEST_SUITE_P(, XmlEvents, testing::ValuesIn(kEvents),
                         testsupport::NumberedCaseName<docLabel>{});

TEST(Xml, MalformedDocumentsFail) {
    // &#xD800; is a surrogate and &#x110000; is one past the last code point, 0x10FFFF, so neither
    // names a character. A DOCTYPE is refused even when it declares nothing, as in <!DOCTYPE
    // a><a/>.
    const std::string docs[] = {
        "",
        "<a>",
        "<a></b>",
        "<a/><b/>",
        "text<a/>",
        "<a>&bogus;</a>",
        "<a>&#0;</a>",
        "<a>&#xD800;</a>",
        "<a>&#x110000;</a>",
        "<a>&amp</a>",
        "<p:a/>",
        "<a v='1/>",
        "<a v=1/>",
        "<a><!-- open</a>",
        "<a><![CDATA[x</a>",
        "<!DOCTYPE a><a/>",
        "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>",
        "<a><!ELEMENT x ANY></a>",
        "<a v='<'/>",
        "<1a/>",
        std::string("<a><\0/></a>", 10),
        "<a><",
        // the same faults inside the root
        "<r><c a='1'b='2'/></r>",
        "<r><c a='<'/></r>",
        "<r><c a='1/></r>",
        "<r><c a=1/></r>",
        "<r><1c/></r>",
        "<r><c -a='1'/></r>",
        "<r><p:c/></r>",
        "<r><c p:a='1'/></r>",
        "<r><c></d></r>",
        "<r><c></cc></r>",
        "<r><cc></c></r>",
        "<r><c a='1'></r>",
        "<r><c/></r><c/>",
    };
    for (const auto& d : docs) {
        // A fault has to be found both when the tag is complete in one piece and when it is put
        // together byte by byte.
        for (size_t chunk : {size_t{1}, size_t{4096}}) {
            EXPECT_FALSE(parse(d, chunk)) << d << " chunk " << chunk;
        }
    }
}

// Tags and texts longer than a chunk, and chunk ends falling inside a tag, a reference
// and a line end: the events are those of the whole document parsed at once.
TEST(Xml, PiecesLongerThanAChunk) {
    std::string longValue(10000, 'v'), longText(9000, 't');
    std::string doc = "<a k='" + longValue + "'>" + longText + "&amp;x\r\ny<b " +
                      std::string(5000, ' ') + "m='1'/>" + longText + "</a>";
    // A single feed() gives the reference result, which is checked against a literal before the
    // other chunk sizes are compared with it.
    auto whole = parse(doc, doc.size());
    ASSERT_TRUE(whole) << whole.error().text;
    EXPECT_EQ(*whole, "<{}a {}k=" + longValue + ">[" + longText + "&x\ny]<{}b {}m=1></{}b>[" +
                          longText + "]</{}a>");
    // The first tag is 10008 bytes long: 6 up to the opening quote, 10000 of value, then the quote
    // and the bracket. Chunks of 10007 therefore leave just its closing > for the second piece.
    for (size_t chunk : {size_t{1000}, size_t{4095}, size_t{4097}, size_t{9001}, size_t{10007}}) {
        auto got = parse(doc, chunk);
        ASSERT_TRUE(got) << "chunk " << chunk << ": " << got.error().text;
        EXPECT_EQ(*got, *whole) << "chunk " << chunk;
    }
}

TEST(Xml, HandlerStopsTheParse) {
    // parse() goes on feeding after the handler has stopped, so the later feed() calls and
    // finish() must still succeed although <junk is never closed. The stopped <b/> gets no end
    // event either.
    auto got = parse("<a><b/><c/></a><junk", 2, "b");
    ASSERT_TRUE(got) << got.error().text;
    EXPECT_EQ(*got, "<{}a><{}b>");
}

TEST(Xml, OverlongTagIsRefused) {
    std::string doc = "<a " + std::string(XmlParser::kMaxToken + 10, ' ');
    Trace t;
    XmlParser p(t);
    // A new result counts as success, which lets the loop below start; it then ends at the first
    // refusal.
    tu::Result<void> r;
    for (size_t i = 0; r && i < doc.size(); i += 65536)
        r = p.feed(std::string_view(doc).substr(i, 65536));
    EXPECT_FALSE(r);
}

}  // namespace
}  // namespace xlsx
