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
// characters and bytes that are not valid UTF-8 written as escapes.
std::string quote(std::string_view s);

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
