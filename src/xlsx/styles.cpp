// Styles: the number format of each cell format, and what a cell's stored value reads
// as under it (the rounding of long decimals, the number formats, dates).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "xlsx/parts.h"

namespace xlsx {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number: optional sign, digits with at most one point, optional exponent.
// Nothing else reads as a number: no spaces, no "inf" or "nan", no hexadecimal.
bool readNumber(std::string_view s, double& x) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t ed = 0;
        while (i < s.size() && isDigit(s[i])) ++i, ++ed;
        if (ed == 0) return false;
    }
    if (i != s.size()) return false;
    std::string_view body = s[0] == '+' ? s.substr(1) : s;
    auto [p, ec] = std::from_chars(body.data(), body.data() + body.size(), x);
    return ec == std::errc() && p == body.data() + body.size() && std::isfinite(x);
}

std::string chars(double x, std::chars_format f, int precision = -1) {
    if (x == 0) x = 0;  // a negative zero reads as zero in every notation
    char buf[400];
    auto r = precision < 0 ? std::to_chars(buf, buf + sizeof buf, x, f)
                           : std::to_chars(buf, buf + sizeof buf, x, f, precision);
    std::string s(buf, r.ptr);
    // A value that rounds to zero reads as zero, without a minus sign.
    if (s.starts_with('-') && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// Fixed decimals, rounded to nearest with halves to even.
std::string fixed(double x, int decimals) {
    return chars(x, std::chars_format::fixed, decimals);
}

// Built by appending: GCC 12 warns falsely (-Wrestrict) on "(" + s + ")".
std::string paren(const std::string& s) {
    std::string r = "(";
    r += s;
    r += ')';
    return r;
}

std::string whole(double x) {
    return fixed(std::trunc(x), 0);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

// A serial date: days since the workbook's epoch, the fraction being the time of day.
// Shown as "YYYY-MM-DD" for whole days, "HH:MM:SS" for a time below one day and
// "YYYY-MM-DD HH:MM:SS" otherwise, to the nearest second. The 1900 date system keeps
// its historic 29 February 1900 (serial 60), as the applications do. A value before
// the epoch or, once rounded, after 9999-12-31 keeps its text.
std::string dateText(std::string_view text, double x, bool date1904) {
    // 9999-12-31 is serial 2958465 in the 1900 system and 1462 days less in the 1904
    // one; the bound here only keeps the seconds below from overflowing.
    if (x < 0 || x >= 2958466) return std::string(text);
    long long secs = std::llround(x * 86400.0);
    long long days = secs / 86400;
    long long rem = secs % 86400;
    char time[16];
    std::snprintf(time, sizeof time, "%02lld:%02lld:%02lld", rem / 3600, rem / 60 % 60, rem % 60);
    if (days == 0 && x < 1) return time;
    long long y;
    unsigned m, d;
    if (date1904) {
        civil(days - 24107, y, m, d);  // 1904-01-01 is day -24107 of the Unix epoch
    } else if (days == 60) {
        y = 1900, m = 2, d = 29;
    } else {
        civil(days - (days < 60 ? 25568 : 25569), y, m, d);
    }
    if (y > 9999) return std::string(text);
    char date[40];
    std::snprintf(date, sizeof date, "%04lld-%02u-%02u", y, m, d);
    return rem == 0 ? std::string(date) : std::string(date) + " " + time;
}

// Whether a format code shows a date or time: it holds a y, m, h or d, ignoring case,
// outside the colour word red. One pass from the left: each "red" met is passed over
// whole, so "rreded" still holds a d of its own.
bool isDateCode(std::string_view code) {
    auto low = [](char ch) {
        return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    };
    for (size_t i = 0; i < code.size(); ++i) {
        if (i + 3 <= code.size() && low(code[i]) == 'r' && low(code[i + 1]) == 'e' &&
            low(code[i + 2]) == 'd') {
            i += 2;
            continue;
        }
        char ch = low(code[i]);
        if (ch == 'y' || ch == 'm' || ch == 'h' || ch == 'd') return true;
    }
    return false;
}

}  // namespace

std::string roundStored(std::string_view v) {
    size_t i = v.starts_with('-') ? 1 : 0;
    size_t point = v.find('.');
    if (point == std::string_view::npos || v.size() - point - 1 <= 10) return std::string(v);
    for (size_t k = i; k < v.size(); ++k) {
        if (k != point && !isDigit(v[k])) return std::string(v);
    }
    // Round the decimal text itself to 15 places, halves away from zero.
    std::string digits = std::string(v.substr(i, point - i)) + std::string(v.substr(point + 1, 15));
    size_t intLen = point - i;
    bool up = v.size() - point - 1 > 15 && v[point + 16] >= '5';
    if (up) {
        size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
        if (k == 0) {
            digits.insert(digits.begin(), '1');
            ++intLen;
        } else {
            ++digits[k - 1];
        }
    }
    std::string dec = i ? "-" : "";
    dec += intLen ? digits.substr(0, intLen) : "0";
    dec += '.';
    dec += digits.substr(intLen);
    double x;
    auto [p, ec] = std::from_chars(dec.data(), dec.data() + dec.size(), x);
    if (ec != std::errc() || !std::isfinite(x)) return std::string(v);
    if (x == 0) return "0";
    std::string sci = chars(x, std::chars_format::scientific);
    int exp = std::atoi(sci.c_str() + sci.find('e') + 1);
    if (exp < -4 || exp >= 6) return sci;
    return chars(x, std::chars_format::fixed);
}

namespace read {

std::optional<std::string> formatted(std::string_view text, int id, std::string_view code,
                                     bool date1904) {
    double x;
    if (!readNumber(text, x)) return std::nullopt;
    switch (id) {
        case 1:
        case 3:
            return whole(x);
        case 2:
        case 4:
            return fixed(x, 2);
        case 9:
            return fixed(x * 100, 0) + "%";
        case 10:
            return fixed(x * 100, 2) + "%";
        case 11:
        case 48:
            return chars(x, std::chars_format::scientific, 0);
        case 37:
        case 38:
            return x >= 0 ? whole(x) : paren(whole(-x));
        case 39:
        case 40:
            return x >= 0 ? fixed(x, 2) : paren(fixed(-x, 2));
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 45:
        case 46:
        case 47:
            return dateText(text, x, date1904);
        case 0:
        case 12:
        case 13:
        case 41:
        case 42:
        case 43:
        case 44:
        case 49:
            return std::nullopt;
        default:
            if (!code.empty() && isDateCode(code)) return dateText(text, x, date1904);
            return std::nullopt;
    }
}

}  // namespace read

std::string applyFormat(std::string_view text, int id, std::string_view code, bool date1904) {
    return read::formatted(text, id, code, date1904).value_or(std::string(text));
}

namespace {

using namespace read;

class StylesHandler : public XmlHandler {
  public:
    std::map<uint64_t, std::string> codes;
    std::vector<int> xfs;  // format number of each cell format
    bool start(std::string_view ns, std::string_view local, std::span<const XmlAttr> a) override {
        if (!isMain(ns)) return true;
        uint64_t id = 0;
        if (local == "numFmts") {
            inNumFmts_ = true;
        } else if (local == "numFmt" && inNumFmts_) {
            // only the style sheet's list defines formats; those of the differential
            // formats (<dxfs>, for conditional formatting) never apply to a cell
            if (parseUint(attr(a, "numFmtId").value_or(""), id, 1u << 30)) {
                codes[id] = std::string(attr(a, "formatCode").value_or(""));
            }
        } else if (local == "cellXfs") {
            inXfs_ = true;
        } else if (local == "xf" && inXfs_) {
            xfs.push_back(parseUint(attr(a, "numFmtId").value_or("0"), id, 1u << 30)
                              ? static_cast<int>(id)
                              : 0);
        }
        return true;
    }
    bool end(std::string_view ns, std::string_view local) override {
        if (isMain(ns) && local == "cellXfs") inXfs_ = false;
        if (isMain(ns) && local == "numFmts") inNumFmts_ = false;
        return true;
    }

  private:
    bool inXfs_ = false, inNumFmts_ = false;
};

}  // namespace

namespace read {

std::optional<PartError> readStyles(const ZipReader& zip, const ZipEntry& e, Styles& styles) {
    StylesHandler h;
    if (auto err = parsePart(zip, e, h)) return err;
    styles.codes = std::move(h.codes);
    styles.xfs = std::move(h.xfs);
    return std::nullopt;
}

}  // namespace read

}  // namespace xlsx
