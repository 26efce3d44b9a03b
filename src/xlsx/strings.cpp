// Shared strings: the table of texts that text cells refer to, and the _xHHHH_
// character escapes of the format, turned back into characters.
#include "base/utf.h"
#include "xlsx/parts.h"

namespace xlsx {

namespace {

// Bounds of the shared string table held in memory.
constexpr size_t kMaxStringBytes = size_t{128} << 20;
constexpr size_t kMaxStrings = size_t{4} << 20;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

namespace read {

bool SharedStringsHandler::start(std::string_view ns, std::string_view local,
                                 std::span<const XmlAttr>) {
    if (!isMain(ns)) return true;
    if (local == "si") {
        in_ = true;
        item_.reset();
    } else if (in_) {
        item_.start(local);
    }
    return true;
}

bool SharedStringsHandler::text(std::string_view s) {
    if (in_) item_.add(s);
    return true;
}

bool SharedStringsHandler::end(std::string_view ns, std::string_view local) {
    if (!isMain(ns)) return true;
    if (local == "si" && in_) {
        in_ = false;
        pool += unescapeText(item_.text);
        ends.push_back(pool.size());
        if (pool.size() > kMaxStringBytes || ends.size() > kMaxStrings) {
            tooLarge = true;
            return false;
        }
    } else if (in_) {
        item_.end(local);
    }
    return true;
}

}  // namespace read

bool hexEscapeAt(std::string_view s, size_t at, unsigned* value) {
    if (at + 7 > s.size() || s[at] != '_' || s[at + 1] != 'x' || s[at + 6] != '_') return false;
    unsigned v = 0;
    for (size_t k = at + 2; k < at + 6; ++k) {
        char c = s[k];
        int d = isDigit(c)               ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<unsigned>(d);
    }
    if (value != nullptr) *value = v;
    return true;
}

std::string unescapeText(std::string_view s) {
    if (s.find("_x") == std::string_view::npos) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned v;
        if (s[i] != '_' || !hexEscapeAt(s, i, &v)) {
            out += s[i++];
            continue;
        }
        i += 7;
        char32_t cp = v;
        if (v >= 0xD800 && v <= 0xDBFF) {
            unsigned lo;
            if (hexEscapeAt(s, i, &lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
                i += 7;
            } else {
                cp = 0xFFFD;
            }
        } else if (v >= 0xDC00 && v <= 0xDFFF) {
            cp = 0xFFFD;
        }
        // Every control character an escape names is dropped, tab and line ends
        // included; those written as themselves in the XML are not escapes and stay.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) continue;
        tu::appendUtf8(out, cp);
    }
    return out;
}

}  // namespace xlsx
