#include "serial/usbid.h"

#include <optional>

#include "base/utf.h"

namespace serial {

namespace {

// Length in bytes of the `count` UTF-8 characters at the start of `s`, or nothing
// when `s` is shorter. A byte that does not begin a well-formed sequence counts as
// one character, so ill-formed input cannot run past the end.
std::optional<size_t> charsLength(std::string_view s, size_t count) {
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        if (pos >= s.size()) return std::nullopt;
        char32_t cp;
        size_t len = tu::decodeUtf8(s, pos, cp);
        pos += len == 0 ? 1 : len;
    }
    return pos;
}

struct Match {
    std::string_view vid, pid;
    std::string_view rest;  // everything after the product ID
};

// The first place in `id` that reads "VID_" + 4 characters + `sep` + "PID_" + 4
// characters.
std::optional<Match> findVidPid(std::string_view id, char sep) {
    for (size_t at = id.find("VID_"); at != std::string_view::npos; at = id.find("VID_", at + 1)) {
        std::string_view s = id.substr(at + 4);
        auto vidLen = charsLength(s, 4);
        if (!vidLen) return std::nullopt;  // a later VID_ cannot fit either
        std::string_view afterVid = s.substr(*vidLen);
        if (afterVid.size() < 5 || afterVid[0] != sep || afterVid.substr(1, 4) != "PID_") continue;
        std::string_view p = afterVid.substr(5);
        auto pidLen = charsLength(p, 4);
        if (!pidLen) continue;
        return Match{s.substr(0, *vidLen), p.substr(0, *pidLen), p.substr(*pidLen)};
    }
    return std::nullopt;
}

bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The serial number follows the product ID after `sep`; it is taken only when it is
// one plain word (USB: up to the end of the ID; FTDI: up to the next separator).
std::string serialAfter(std::string_view rest, char sep, bool toEnd) {
    if (rest.empty() || rest[0] != sep) return {};
    rest.remove_prefix(1);
    size_t n = 0;
    while (n < rest.size() && isWordChar(rest[n])) ++n;
    if (n == 0 || (toEnd && n != rest.size())) return {};
    return std::string(rest.substr(0, n));
}

// FTDI's driver names each port of an adapter by the USB serial number and the port's
// letter (A50285BI, first port: A50285BIA): the serial number is the text without it,
// as the USB device gives it and Linux reads it.
std::string ftdiSerial(std::string s) {
    if (s.size() >= 2 && s.back() >= 'A' && s.back() <= 'H') s.pop_back();
    return s;
}

}  // namespace

UsbIdentity parseInstanceId(std::string_view id) {
    UsbIdentity out;
    std::optional<Match> m;
    if (id.starts_with("FTDIBUS")) {
        m = findVidPid(id, '+');
        if (m) out.serialNumber = ftdiSerial(serialAfter(m->rest, '+', false));
    } else if (id.starts_with("USB")) {
        // The stock CDC driver: USB\VID_xxxx&PID_xxxx\serial; composite devices add
        // &MI_xx and a generated instance part, which is no serial number.
        m = findVidPid(id, '&');
        if (m) out.serialNumber = serialAfter(m->rest, '\\', true);
    }
    if (!m) return out;
    out.usb = true;
    out.vid = std::string(m->vid);
    out.pid = std::string(m->pid);
    return out;
}

}  // namespace serial
