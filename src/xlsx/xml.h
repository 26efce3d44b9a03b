// A small streaming XML reader: bytes go in chunk by chunk, events come out (start
// element with namespace URI, local name and attributes; text; end element).
//
// It understands namespaces (prefixed and default), the five predefined entities,
// numeric character references, CDATA sections, comments, processing instructions and
// the XML declaration. A document type declaration is refused outright, so no entity
// is ever expanded and nothing outside the document is ever read. The input is taken
// as UTF-8. Only the pieces of the document that have not yet been turned into events
// are held: one tag at most (up to kMaxToken bytes) and a few bytes of text.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/error.h"

namespace xlsx {

inline constexpr std::string_view kXmlNs = "http://www.w3.org/XML/1998/namespace";

struct XmlAttr {
    std::string_view ns;  // empty for an attribute without a prefix
    std::string_view local;
    std::string_view value;  // entities and character references resolved
};

// Receives the events. Returning false from any of them stops the parse: feed() and
// finish() then return success and ignore further input.
//
// A namespace URI handed to the handler stays valid for the parser's lifetime, and
// equal URIs always come as the same characters in memory, so a handler may remember
// one it has recognised by its address.
class XmlHandler {
  public:
    virtual ~XmlHandler() = default;
    virtual bool start(std::string_view ns, std::string_view local,
                       std::span<const XmlAttr> attrs) = 0;
    // Character data, CDATA included, in pieces of any size: one run of text may arrive
    // as several calls.
    virtual bool text(std::string_view) { return true; }
    virtual bool end(std::string_view ns, std::string_view local) = 0;
};

class XmlParser {
  public:
    static constexpr size_t kMaxToken = 1 << 20;

    explicit XmlParser(XmlHandler& h) : h_(h) {}

    tu::Result<void> feed(std::string_view chunk);
    // The end of the input: the document must be complete.
    tu::Result<void> finish();
    bool stopped() const { return stopped_; }

  private:
    enum class Mode { Content, Comment, CData, PI };
    struct Binding {
        std::string prefix;
        const std::string* uri;  // interned in uris_
    };
    struct Open {
        size_t nameAt;            // where its name starts in openNames_
        size_t localAt;           // where the local part starts within the name
        const std::string* uri;   // its namespace, resolved at the start tag; null for none
        size_t bindings;          // size of bindings_ before this element's declarations
        const std::string* dflt;  // the default namespace inside it; null for none
    };

    tu::Result<void> parse(std::string_view in, bool final);
    tu::Result<void> run(bool final);
    tu::Result<bool> textRun(bool final);
    // At a '<' in content: the start of a comment, CDATA section or processing
    // instruction (markupStart), or one start or end tag that plainTag did not read,
    // read whole (tag). False when the input ends before it can be told or read: more
    // input is needed.
    tu::Result<bool> markupStart(bool final);
    tu::Result<bool> tag(bool final);
    tu::Result<void> startTag(std::string_view tag);
    tu::Result<void> endTag(std::string_view tag);
    void openElement(std::string_view qname, std::string_view local, const std::string* uri,
                     bool selfClose, size_t before, const std::string* dflt);
    void closeElement();
    bool plainTag();
    tu::Result<void> emitText(std::string_view raw, bool attr, std::string& out);
    const std::string* lookup(std::string_view prefix) const;
    const std::string* intern(std::string_view uri);
    // Marks the parse failed; converts to a Result of any type.
    std::unexpected<tu::Error> bad(std::string_view what);

    XmlHandler& h_;
    std::string buf_;      // what is left of earlier input, not yet turned into events
    std::string_view in_;  // the input being parsed: buf_, or a chunk given to feed()
    size_t pos_ = 0;
    Mode mode_ = Mode::Content;
    bool stopped_ = false;
    bool failed_ = false;
    bool sawRoot_ = false;
    bool anyToken_ = false;
    size_t scanned_ = 0;  // bytes of an incomplete tag already scanned for its '>'
    char scanQuote_ = 0;
    std::vector<Binding> bindings_;
    std::unordered_set<std::string> uris_;
    std::vector<Open> open_;
    std::string openNames_;  // the names of the open elements, one after the other
    std::string_view openName() const {
        return std::string_view(openNames_).substr(open_.back().nameAt);
    }
    std::string scratch_;
    std::vector<std::string> attrVals_;
    std::vector<XmlAttr> attrs_;
    struct RawAttr {
        std::string_view qname, raw;
    };
    std::vector<RawAttr> rawAttrs_;
};

}  // namespace xlsx
