// UTF-8 inside the program, UTF-16 at the Windows boundary.
#pragma once

#include <string>
#include <string_view>

namespace tu {

// Decodes the UTF-8 sequence at s[i] into cp; returns its length, or 0 when the bytes
// there are not a well-formed sequence (overlong forms and surrogates included).
size_t decodeUtf8(std::string_view s, size_t i, char32_t& cp);
// Appends the UTF-8 form of cp (which must be a scalar value).
void appendUtf8(std::string& out, char32_t cp);

// Ill-formed input becomes U+FFFD in either direction.
std::wstring toWide(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

}  // namespace tu
