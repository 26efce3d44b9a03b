// printf-like messages with the verbs the tool's texts use:
//   %d  a decimal integer        %s  a text unchanged
//   %v  an error's own text      %q  a text quoted the way Go's %q does it
//   %%  a percent sign
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tu {

class FmtArg {
  public:
    FmtArg(std::string_view s) : text_(s) {}
    FmtArg(const std::string& s) : text_(s) {}
    FmtArg(const char* s) : text_(s) {}
    FmtArg(const Error& e) : text_(e.text) {}
    FmtArg(long long n) : isNum_(true), num_(n) {}
    FmtArg(long n) : isNum_(true), num_(n) {}
    FmtArg(int n) : isNum_(true), num_(n) {}
    FmtArg(unsigned n) : isNum_(true), num_(n) {}
    FmtArg(unsigned long n) : isNum_(true), num_(static_cast<long long>(n)) {}
    FmtArg(unsigned long long n) : isNum_(true), num_(static_cast<long long>(n)) {}

    std::string text() const;
    bool isNum_ = false;
    long long num_ = 0;

  private:
    std::string_view text_;
};

// Go-style quoting: "..." with backslash before backslash and double quote, control
// characters (and the marks that turn the text's direction) and bytes that are not
// valid UTF-8 written as escapes.
std::string quote(std::string_view s);

// Text from outside the tool (a workbook's property, a reason, a device's reply, a file
// name) as a message, a window or a report shows it: every character %q escapes and
// every byte that is not UTF-8 written as %q writes it (a line feed as \n, ESC as
// \x1b), so that none moves the cursor, colours a terminal or starts a line of its own;
// backslashes and double quotes stay as they are. A text of more than `chars`
// characters is cut there and its length told: ffff… (1,048,576 bytes).
inline constexpr size_t kShownChars = 200;
std::string shownText(std::string_view s, size_t chars = kShownChars);
// Where the first `chars` characters of UTF-8 text end; npos when it has no more.
size_t charsEnd(std::string_view s, size_t chars);
// What follows a text cut for display: "… (1,048,576 bytes)", its whole length.
std::string cutMark(size_t bytes);
// 1048576 as "1,048,576".
std::string grouped(size_t n);

std::string format(std::string_view fmt, std::initializer_list<FmtArg> args);

template <class... A>
std::string fmt(std::string_view f, const A&... a) {
    return format(f, {FmtArg(a)...});
}

// A count and its noun, the singular for exactly one: "1 line", "0 lines", "2 lines".
inline std::string counted(size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace tu
