/*
 * Builds message text from a pattern and typed arguments, and makes outside text visible character
 * by character. Both quote and shownText run through escapeInto and differ there only in whether
 * backslashes and double quotes are escaped; %q reaches it through quote. The results are new
 * strings, but a FmtArg merely views its text, which must outlive the call.
 */
#include "base/format.h"

#include <cstdio>

#include "base/utf.h"

namespace tu {

std::string FmtArg::text() const {
    return isNum_ ? std::to_string(num_) : std::string(text_);
}

namespace {

void hex(std::string& out, const char* prefix, unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, v);
    out += buf;
}

}  // namespace

namespace {

// Whether a character from outside would act instead of showing: a control character
// (C0, DEL, C1), a byte order mark, a line or paragraph separator, or a mark that
// changes the direction of the text around it.
bool acts(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0) || cp == 0xFEFF || cp == 0x2028 ||
           cp == 0x2029 || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// Appends `s` with every character that acts, and every byte that is not UTF-8, as a
// backslash escape; `quoted`: backslashes and double quotes too, as between quotes.
void escapeInto(std::string& out, std::string_view s, bool quoted) {
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t n = decodeUtf8(s, i, cp);
        if (n == 0) {
            // Only the one bad byte is escaped and skipped, so decoding resumes at the next byte
            // and a valid character there is kept.
            hex(out, "\\x", static_cast<unsigned char>(s[i]), 2);
            ++i;
            continue;
        }
        switch (cp) {
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\v':
                out += "\\v";
                break;
            case '\\':
                out += quoted ? "\\\\" : "\\";
                break;
            case '"':
                out += quoted ? "\\\"" : "\"";
                break;
            default:
                if (!acts(cp)) {
                    out.append(s.substr(i, n));
                } else if (cp < 0x80) {
                    hex(out, "\\x", static_cast<unsigned>(cp), 2);
                } else {
                    hex(out, "\\u", static_cast<unsigned>(cp), 4);
                }
        }
        i += n;
    }
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out = "\"";
    escapeInto(out, s, true);
    out += '"';
    return out;
}

size_t charsEnd(std::string_view s, size_t chars) {
    for (size_t at = 0; at < s.size(); ++at) {
        // Continuation bytes (10xxxxxx) start no character, so the count moves only on other
        // bytes. With "abc" and 2, a and b use up the count and c returns 2; "ab" ends first and
        // gives npos.
        if ((static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) continue;
        if (chars-- == 0) return at;
    }
    return std::string_view::npos;
}

std::string grouped(size_t n) {
    std::string d = std::to_string(n);
    // Works from the right, so positions still to come do not shift: 1048576 becomes 1048,576,
    // then 1,048,576.
    for (size_t at = d.size(); at > 3; at -= 3) d.insert(at - 3, 1, ',');
    return d;
}

std::string cutMark(size_t bytes) {
    return "… (" + grouped(bytes) + " bytes)";
}

std::string shownText(std::string_view s, size_t chars) {
    // The cut comes before the escaping, so the limit counts characters of `s` and no escape is
    // split; npos makes substr take the whole text.
    const size_t end = charsEnd(s, chars);
    std::string out;
    escapeInto(out, s.substr(0, end), false);
    if (end != std::string_view::npos) out += cutMark(s.size());
    return out;
}

std::string format(std::string_view f, std::initializer_list<FmtArg> args) {
    std::string out;
    auto it = args.begin();
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%' || i + 1 == f.size()) {
            out += f[i];
            continue;
        }
        char verb = f[++i];
        if (verb == '%') {
            out += '%';
            continue;
        }
        // Too few arguments show in the text, as "%!s(MISSING)" for %s, instead of reading past
        // the list.
        if (it == args.end()) {
            out += "%!";
            out += verb;
            out += "(MISSING)";
            continue;
        }
        // The argument is used up even when the verb is unknown, so later verbs keep theirs. Its
        // text is not scanned again: a percent sign in it stays.
        const FmtArg& a = *it++;
        switch (verb) {
            case 'q':
                out += quote(a.text());
                break;
            case 'd':
            case 's':
            case 'v':
                out += a.text();
                break;
            default:
                out += '%';
                out += verb;
        }
    }
    return out;
}

}  // namespace tu
