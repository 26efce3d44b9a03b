/*
 * Builds message texts from a format string and a list of FmtArg values. format copies plain
 * characters and replaces each verb with the next argument's text, passing it through quote for
 * %q. The argument's own type, not the verb, decides how it becomes text, so a mismatched verb
 * cannot misread memory.
 */
#include "base/format.h"

#include <cstdio>

#include "base/utf.h"

namespace tu {

std::string FmtArg::text() const {
    return isNum_ ? std::to_string(num_) : std::string(text_);
}

namespace {

// digits is a minimum width, padded with zeros; buf has room for a two-character prefix and eight
// hex digits.
void hex(std::string& out, const char* prefix, unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%0*x", prefix, digits, v);
    out += buf;
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t n = decodeUtf8(s, i, cp);
        // Only one byte is escaped and skipped, so decoding resumes at the very next byte and
        // valid text after a bad byte survives.
        if (n == 0) {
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
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            default:
                if (cp < 0x20 || cp == 0x7F) {
                    hex(out, "\\x", static_cast<unsigned>(cp), 2);
                } else if (cp >= 0x80 && cp < 0xA0) {
                    hex(out, "\\u", static_cast<unsigned>(cp), 4);
                } else if (cp == 0xFEFF || cp == 0x2028 || cp == 0x2029) {
                    hex(out, "\\u", static_cast<unsigned>(cp), 4);
                } else {
                    out.append(s.substr(i, n));
                }
        }
        i += n;
    }
    out += '"';
    return out;
}

std::string format(std::string_view f, std::initializer_list<FmtArg> args) {
    std::string out;
    auto it = args.begin();
    for (size_t i = 0; i < f.size(); ++i) {
        // A percent sign at the very end has no verb and is copied as it is.
        if (f[i] != '%' || i + 1 == f.size()) {
            out += f[i];
            continue;
        }
        char verb = f[++i];
        if (verb == '%') {
            out += '%';
            continue;
        }
        // Too few arguments leave a visible mark, such as "%!s(MISSING)"; surplus ones are
        // ignored.
        if (it == args.end()) {
            out += "%!";
            out += verb;
            out += "(MISSING)";
            continue;
        }
        // The argument is used up even when the verb is unknown, so later verbs keep their own
        // arguments.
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
