#include "xlsx/xml.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/utf.h"

namespace xlsx {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool startsWith(std::string_view s, size_t at, std::string_view p) {
    return s.size() - at >= p.size() && s.compare(at, p.size(), p) == 0;
}

// True while `s` from `at` might still become `p` once more bytes arrive.
bool couldBecome(std::string_view s, size_t at, std::string_view p) {
    size_t n = s.size() - at;
    return n < p.size() && s.compare(at, n, p.substr(0, n)) == 0;
}

// What the tokeniser needs to know of a byte: whether it takes it as part of a name
// (any byte but white space and the markup characters: names are checked no further than
// that; a ':' counts, which the general path splits at, and the one-pass path leaves
// names with a prefix to it), whether it may begin one (not a digit, '-' or '.'), and
// whether it must be resolved in an attribute value or a text (a '<' may not stand in
// either).
enum : uint8_t { kName = 1, kNameStart = 2, kValueStop = 4, kTextStop = 8 };
constexpr std::array<uint8_t, 256> kByte = [] {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool name = std::string_view(" \t\n\r<>&\"'=/!?;:").find(static_cast<char>(c)) ==
                    std::string_view::npos;
        bool digitLike = (c >= '0' && c <= '9') || c == '-' || c == '.';
        t[c] = static_cast<uint8_t>((name ? kName : 0) | (name && !digitLike ? kNameStart : 0));
    }
    for (char c : std::string_view("&<\r\n\t")) t[static_cast<unsigned char>(c)] |= kValueStop;
    for (char c : std::string_view("&<\r")) t[static_cast<unsigned char>(c)] |= kTextStop;
    return t;
}();

uint8_t byteClass(char c) {
    return kByte[static_cast<unsigned char>(c)];
}

bool validName(std::string_view n) {
    if (n.empty() || !(byteClass(n[0]) & kNameStart)) return false;
    return std::all_of(n.begin(), n.end(),
                       [](char c) { return c == ':' || (byteClass(c) & kName); });
}

void splitQName(std::string_view q, std::string_view& prefix, std::string_view& local) {
    size_t colon = q.find(':');
    if (colon == std::string_view::npos) {
        prefix = {};
        local = q;
    } else {
        prefix = q.substr(0, colon);
        local = q.substr(colon + 1);
    }
}

}  // namespace

std::unexpected<tu::Error> XmlParser::bad(std::string_view what) {
    failed_ = true;
    return tu::fail("xml: " + std::string(what));
}

const std::string* XmlParser::lookup(std::string_view prefix) const {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        if (it->prefix == prefix) return it->uri;
    }
    return nullptr;
}

const std::string* XmlParser::intern(std::string_view uri) {
    return &*uris_.emplace(uri).first;
}

tu::Result<void> XmlParser::parse(std::string_view in, bool final) {
    in_ = in;
    pos_ = 0;
    return run(final);
}

// The chunk is parsed where it lies. Only what is left unconsumed at its end (part of a
// tag, a held-back reference) is copied, and completed from the next chunk with just
// enough of it to get past that piece.
tu::Result<void> XmlParser::feed(std::string_view chunk) {
    if (failed_) return tu::fail("xml: earlier error");
    while (!stopped_ && !chunk.empty()) {
        if (buf_.empty()) {
            if (auto r = parse(chunk, false); !r) return r;
            if (!stopped_) buf_.assign(chunk.substr(pos_));
            break;
        }
        size_t held = buf_.size();
        size_t take = std::min(chunk.size(), std::max<size_t>(held, 4096));
        buf_.append(chunk.substr(0, take));
        if (auto r = parse(buf_, false); !r) return r;
        if (pos_ >= held) {
            chunk.remove_prefix(pos_ - held);
            buf_.clear();
        } else {
            buf_.erase(0, pos_);
            chunk.remove_prefix(take);
        }
    }
    in_ = {};
    pos_ = 0;
    return {};
}

tu::Result<void> XmlParser::finish() {
    if (failed_) return tu::fail("xml: earlier error");
    if (stopped_) return {};
    if (auto r = parse(buf_, true); !r || stopped_) return r;
    if (mode_ != Mode::Content || pos_ < in_.size()) return bad("unexpected end of document");
    if (!open_.empty())
        return bad("unexpected end of document: <" + std::string(openName()) + "> open");
    if (!sawRoot_) return bad("no root element");
    return {};
}

namespace {

// True when `raw` stands for itself: no reference, no line end or (in an attribute
// value) white space to normalise.
bool plainText(std::string_view raw, bool attr) {
    uint8_t stop = attr ? kValueStop : kTextStop;
    return std::none_of(raw.begin(), raw.end(), [stop](char c) { return byteClass(c) & stop; });
}

}  // namespace

// Resolves references and line ends of `raw` into `out`. Attribute values also turn
// white space into plain spaces, as XML requires. Called only for text that needs
// resolving: the callers hand on plain text (see plainText) as it lies.
tu::Result<void> XmlParser::emitText(std::string_view raw, bool attr, std::string& out) {
    out.clear();
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '&') {
            size_t semi = raw.find(';', i + 1);
            if (semi == std::string_view::npos || semi - i > 12) {
                return bad("unterminated entity reference");
            }
            std::string_view name = raw.substr(i + 1, semi - i - 1);
            i = semi;
            if (name == "lt") {
                out += '<';
            } else if (name == "gt") {
                out += '>';
            } else if (name == "amp") {
                out += '&';
            } else if (name == "apos") {
                out += '\'';
            } else if (name == "quot") {
                out += '"';
            } else if (name.size() >= 2 && name[0] == '#') {
                bool hex = name[1] == 'x';
                std::string_view digits = name.substr(hex ? 2 : 1);
                if (digits.empty()) return bad("malformed character reference");
                char32_t cp = 0;
                for (char d : digits) {
                    int v;
                    if (d >= '0' && d <= '9') {
                        v = d - '0';
                    } else if (hex && d >= 'a' && d <= 'f') {
                        v = d - 'a' + 10;
                    } else if (hex && d >= 'A' && d <= 'F') {
                        v = d - 'A' + 10;
                    } else {
                        return bad("malformed character reference");
                    }
                    cp = cp * (hex ? 16 : 10) + static_cast<char32_t>(v);
                    if (cp > 0x10FFFF) return bad("character reference out of range");
                }
                if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) {
                    return bad("character reference to a character XML does not allow");
                }
                tu::appendUtf8(out, cp);
            } else {
                return bad("undefined entity &" + std::string(name) + ";");
            }
        } else if (c == '\r') {
            if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            out += attr ? ' ' : '\n';
        } else if (attr && (c == '\n' || c == '\t')) {
            out += ' ';
        } else if (attr && c == '<') {
            return bad("'<' in an attribute value");
        } else {
            out += c;
        }
    }
    return {};
}

// Character data up to the next '<'. Returns whether anything was consumed.
tu::Result<bool> XmlParser::textRun(bool final) {
    std::string_view b = in_;
    size_t lt = b.find('<', pos_);
    size_t end = lt == std::string_view::npos ? b.size() : lt;
    if (lt == std::string_view::npos && !final) {
        // Hold back an entity reference that may be cut by the chunk's end, and a
        // carriage return whose line feed may follow.
        size_t amp = b.rfind('&');
        if (amp != std::string_view::npos && amp >= pos_ &&
            b.find(';', amp) == std::string_view::npos) {
            if (b.size() - amp > 16) return bad("unterminated entity reference");
            end = amp;
        }
        if (end > pos_ && b[end - 1] == '\r') --end;
    }
    if (end == pos_) return false;
    std::string_view raw = b.substr(pos_, end - pos_);
    pos_ = end;
    if (open_.empty()) {
        for (char c : raw) {
            if (!isSpace(c)) return bad("text outside the root element");
        }
        anyToken_ = true;
        return true;
    }
    anyToken_ = true;
    if (raw.empty()) return true;
    std::string_view text = raw;  // as it lies, unless something in it needs resolving
    if (!plainText(raw, false)) {
        if (auto r = emitText(raw, false, scratch_); !r) return tu::fail(r.error());
        text = scratch_;
    }
    if (!h_.text(text)) stopped_ = true;
    return true;
}

tu::Result<void> XmlParser::startTag(std::string_view tag) {
    bool selfClose = !tag.empty() && tag.back() == '/';
    if (selfClose) tag.remove_suffix(1);
    size_t i = 0;
    while (i < tag.size() && !isSpace(tag[i])) ++i;
    std::string_view qname = tag.substr(0, i);
    if (!validName(qname)) return bad("malformed start tag <" + std::string(qname) + ">");
    if (open_.empty() && sawRoot_) return bad("content after the root element");

    auto& raws = rawAttrs_;
    raws.clear();
    while (true) {
        size_t ws = i;
        while (i < tag.size() && isSpace(tag[i])) ++i;
        if (i == tag.size()) break;
        if (i == ws) return bad("malformed attributes in <" + std::string(qname) + ">");
        size_t n0 = i;
        while (i < tag.size() && tag[i] != '=' && !isSpace(tag[i])) ++i;
        std::string_view an = tag.substr(n0, i - n0);
        while (i < tag.size() && isSpace(tag[i])) ++i;
        if (i == tag.size() || tag[i] != '=' || !validName(an)) {
            return bad("malformed attributes in <" + std::string(qname) + ">");
        }
        ++i;
        while (i < tag.size() && isSpace(tag[i])) ++i;
        if (i == tag.size() || (tag[i] != '"' && tag[i] != '\'')) {
            return bad("malformed attributes in <" + std::string(qname) + ">");
        }
        char q = tag[i++];
        size_t close = tag.find(q, i);
        if (close == std::string_view::npos) return bad("unterminated attribute value");
        raws.push_back({an, tag.substr(i, close - i)});
        i = close + 1;
    }

    size_t before = bindings_.size();
    if (attrVals_.size() < raws.size()) attrVals_.resize(raws.size());
    for (size_t k = 0; k < raws.size(); ++k) {
        // a value without anything to resolve is handed on as it lies in the tag
        if (!plainText(raws[k].raw, true)) {
            if (auto r = emitText(raws[k].raw, true, attrVals_[k]); !r) return r;
            raws[k].raw = attrVals_[k];
        }
        std::string_view an = raws[k].qname;
        if (an == "xmlns") {
            bindings_.push_back({"", intern(raws[k].raw)});
        } else if (an.starts_with("xmlns:")) {
            if (raws[k].raw.empty()) return bad("empty namespace for prefix " + std::string(an));
            bindings_.push_back({std::string(an.substr(6)), intern(raws[k].raw)});
        }
    }
    attrs_.clear();
    for (size_t k = 0; k < raws.size(); ++k) {
        std::string_view an = raws[k].qname;
        if (an == "xmlns" || an.starts_with("xmlns:")) continue;
        std::string_view prefix, local;
        splitQName(an, prefix, local);
        std::string_view ns;
        if (prefix == "xml") {
            ns = kXmlNs;
        } else if (!prefix.empty()) {
            const std::string* uri = lookup(prefix);
            if (uri == nullptr) return bad("undeclared prefix " + std::string(prefix));
            ns = *uri;
        }
        attrs_.push_back({ns, local, raws[k].raw});
    }
    std::string_view prefix, local;
    splitQName(qname, prefix, local);
    const std::string* uri = lookup(prefix);
    if (uri == nullptr && !prefix.empty()) {
        return bad("undeclared prefix " + std::string(prefix));
    }
    // the default namespace inside: the parent's unless this element declares one
    const std::string* dflt =
        before == bindings_.size() && !open_.empty() ? open_.back().dflt : lookup({});
    openElement(qname, local, uri, selfClose, before, dflt);
    return {};
}

// Hands on a start tag whose attributes are in attrs_, and keeps the element open
// unless it closes itself. `before` is where its namespace declarations start.
void XmlParser::openElement(std::string_view qname, std::string_view local, const std::string* uri,
                            bool selfClose, size_t before, const std::string* dflt) {
    std::string_view ns = uri ? std::string_view(*uri) : std::string_view();
    sawRoot_ = true;
    if (!h_.start(ns, local, attrs_)) {
        stopped_ = true;
        return;
    }
    if (selfClose) {
        if (!h_.end(ns, local)) stopped_ = true;
        bindings_.resize(before);
    } else {
        open_.push_back({openNames_.size(), qname.size() - local.size(), uri, before, dflt});
        openNames_.append(qname);
    }
}

tu::Result<void> XmlParser::endTag(std::string_view tag) {
    while (!tag.empty() && isSpace(tag.back())) tag.remove_suffix(1);
    if (open_.empty() || openName() != tag) {
        return bad("unexpected end tag </" + std::string(tag) + ">");
    }
    closeElement();
    return {};
}

// Closes the innermost open element: the same name with the same bindings in force as
// at its start tag.
void XmlParser::closeElement() {
    const Open& o = open_.back();
    std::string_view tag = openName();
    bool go = h_.end(o.uri ? std::string_view(*o.uri) : std::string_view(), tag.substr(o.localAt));
    bindings_.resize(o.bindings);
    openNames_.resize(o.nameAt);
    open_.pop_back();
    if (!go) stopped_ = true;
}

// The tags that make up nearly all of a large part, read in one pass: a start tag of an
// element inside the root, without a prefix, whose attributes are name="value" pairs
// with single spaces between them, no prefix, no namespace declaration and nothing in
// a value to resolve; or the end tag of the open element, written without white space.
// Whatever else is at `pos_` (or a tag the input does not yet hold whole) is left to the
// general path: false, nothing consumed. Both paths give the same events.
bool XmlParser::plainTag() {
    const char* p = in_.data();
    size_t n = in_.size();
    size_t k = pos_ + 1;
    if (open_.empty() || k >= n) return false;
    if (p[k] == '/') {
        std::string_view name = openName();
        size_t gt = k + 1 + name.size();
        if (gt >= n || p[gt] != '>') return false;
        for (size_t i = 0; i < name.size(); ++i) {
            if (p[k + 1 + i] != name[i]) return false;  // names are short: no memcmp call
        }
        pos_ = gt + 1;
        closeElement();
        return true;
    }
    if (!(byteClass(p[k]) & kNameStart)) return false;
    size_t name0 = k;
    while (k < n && (byteClass(p[k]) & kName)) ++k;
    std::string_view qname(p + name0, k - name0);
    attrs_.clear();
    while (true) {
        if (k >= n) return false;
        if (p[k] == '>' || (p[k] == '/' && k + 1 < n && p[k + 1] == '>')) break;
        if (p[k] != ' ' || k + 1 >= n || !(byteClass(p[k + 1]) & kNameStart)) return false;
        size_t a0 = ++k;
        while (k < n && (byteClass(p[k]) & kName)) ++k;
        if (k + 1 >= n || p[k] != '=' || (p[k + 1] != '"' && p[k + 1] != '\'')) return false;
        std::string_view an(p + a0, k - a0);
        if (an == "xmlns") return false;
        char q = p[k + 1];
        size_t v0 = k += 2;
        for (; k < n && p[k] != q; ++k) {
            if (byteClass(p[k]) & kValueStop) return false;  // resolved the general way
        }
        if (k >= n) return false;
        attrs_.push_back({{}, an, std::string_view(p + v0, k - v0)});
        ++k;
    }
    bool selfClose = p[k] == '/';
    pos_ = k + (selfClose ? 2 : 1);
    const std::string* dflt = open_.back().dflt;
    openElement(qname, qname, dflt, selfClose, bindings_.size(), dflt);
    if (selfClose || stopped_) return true;
    // A plain text right after it whose end the input holds, as a cell's value: handed
    // on here, as textRun would.
    k = pos_;
    while (k < n && !(byteClass(p[k]) & kTextStop)) ++k;
    if (k > pos_ && k < n && p[k] == '<') {
        std::string_view text(p + pos_, k - pos_);
        pos_ = k;
        if (!h_.text(text)) stopped_ = true;
    }
    return true;
}

tu::Result<bool> XmlParser::markupStart(bool final) {
    std::string_view b = in_;
    if (startsWith(b, pos_, "<!--")) {
        mode_ = Mode::Comment;
        pos_ += 4;
    } else if (startsWith(b, pos_, "<![CDATA[")) {
        if (open_.empty()) return bad("CDATA outside the root element");
        mode_ = Mode::CData;
        pos_ += 9;
    } else if (startsWith(b, pos_, "<?")) {
        mode_ = Mode::PI;
        pos_ += 2;
    } else if (!final && (couldBecome(b, pos_, "<!--") || couldBecome(b, pos_, "<![CDATA[") ||
                          couldBecome(b, pos_, "<!DOCTYPE") || b.size() - pos_ < 2)) {
        return false;
    } else if (startsWith(b, pos_, "<!DOCTYPE")) {
        return bad("document type declarations are not allowed");
    } else {
        return bad("unexpected markup declaration");
    }
    return true;
}

tu::Result<bool> XmlParser::tag(bool final) {
    // Up to the '>' outside quoted attribute values. The scan resumes where the previous
    // piece left it.
    std::string_view b = in_;
    char q = scanQuote_;
    size_t gt = std::string_view::npos;
    size_t k = pos_ + std::max<size_t>(1, scanned_);
    for (; k < b.size(); ++k) {
        char c = b[k];
        if (q) {
            if (c == q) q = 0;
        } else if (c == '"' || c == '\'') {
            q = c;
        } else if (c == '>') {
            gt = k;
            break;
        } else if (c == '<') {
            return bad("'<' inside a tag");
        }
    }
    if (gt == std::string_view::npos) {
        scanned_ = k - pos_;
        scanQuote_ = q;
        if (b.size() - pos_ > kMaxToken) return bad("tag too long");
        if (final) return bad("unexpected end of document inside a tag");
        return false;
    }
    scanned_ = 0;
    scanQuote_ = 0;
    std::string_view t = b.substr(pos_ + 1, gt - pos_ - 1);
    pos_ = gt + 1;
    auto r = t.starts_with('/') ? endTag(t.substr(1)) : startTag(t);
    if (!r) return tu::fail(r.error());
    return true;
}

tu::Result<void> XmlParser::run(bool final) {
    std::string_view b = in_;
    if (!anyToken_ && pos_ == 0) {
        if (!final && b.size() < 3 && couldBecome(b, 0, "\xEF\xBB\xBF")) return {};
        if (startsWith(b, 0, "\xEF\xBB\xBF")) pos_ = 3;
    }
    while (!stopped_ && pos_ < b.size()) {
        switch (mode_) {
            case Mode::Comment:
            case Mode::PI: {
                std::string_view term = mode_ == Mode::Comment ? "-->" : "?>";
                size_t at = b.find(term, pos_);
                if (at == std::string_view::npos) {
                    if (b.size() - pos_ > term.size()) pos_ = b.size() - (term.size() - 1);
                    return {};
                }
                pos_ = at + term.size();
                mode_ = Mode::Content;
                break;
            }
            case Mode::CData: {
                size_t at = b.find("]]>", pos_);
                size_t end =
                    at == std::string_view::npos ? (b.size() > pos_ + 2 ? b.size() - 2 : pos_) : at;
                if (end > pos_) {
                    // Line ends are normalised inside CDATA too; a CR at the end of a
                    // piece is held back for its LF.
                    if (at == std::string_view::npos && b[end - 1] == '\r') --end;
                    std::string_view raw = b.substr(pos_, end - pos_);
                    scratch_.clear();
                    for (size_t k = 0; k < raw.size(); ++k) {
                        if (raw[k] == '\r') {
                            if (k + 1 < raw.size() && raw[k + 1] == '\n') ++k;
                            scratch_ += '\n';
                        } else {
                            scratch_ += raw[k];
                        }
                    }
                    if (!scratch_.empty() && !h_.text(scratch_)) stopped_ = true;
                    pos_ = end;
                }
                if (at == std::string_view::npos) return {};
                pos_ = at + 3;
                mode_ = Mode::Content;
                break;
            }
            case Mode::Content: {
                if (b[pos_] != '<') {
                    auto r = textRun(final);
                    if (!r) return tu::fail(r.error());
                    if (!*r) return {};
                    break;
                }
                anyToken_ = true;
                const bool markup =
                    pos_ + 1 >= b.size() || b[pos_ + 1] == '!' || b[pos_ + 1] == '?';
                // The tags that make up nearly all of a sheet take the fast path here,
                // in the loop; anything else a function of its own.
                if (!markup && scanned_ == 0 && plainTag()) break;
                auto r = markup ? markupStart(final) : tag(final);
                if (!r) return tu::fail(r.error());
                if (!*r) return {};
                break;
            }
        }
    }
    return {};
}

}  // namespace xlsx
