/*
 * Turns Windows error codes into UTF-8 texts. The variants without a code take GetLastError first
 * and pass it on, and all of them reach sysError, which puts the prefix before sysMessage's text.
 */
#include <windows.h>

#include "base/syserr.h"
#include "base/utf.h"

namespace tu {

namespace {

std::string formatMessage(DWORD code, DWORD lang) {
    wchar_t* buf = nullptr;
    // The system allocates the buffer, so the LPWSTR parameter really receives the address of buf.
    // Inserts such as %1 stay as written, because no arguments are passed for them.
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, lang, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
    if (n == 0 || buf == nullptr) return {};
    std::wstring w(buf, n);
    // The text is already copied into w; LocalFree is the release this allocation requires.
    LocalFree(buf);
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n')) w.pop_back();
    return toUtf8(w);
}

}  // namespace

std::string sysMessage(long code) {
    DWORD c = static_cast<DWORD>(code);
    std::string text = formatMessage(c, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (text.empty()) text = formatMessage(c, 0);
    // The code prints unsigned, so -1 would read as 4294967295.
    if (text.empty()) text = "winapi error #" + std::to_string(c);
    return text;
}

Error sysError(long code, std::string_view op, std::string_view subject) {
    std::string text(op);
    if (!op.empty()) text += ' ';
    text.append(subject);
    if (!text.empty()) text += ": ";
    text += sysMessage(code);
    return Error{text};
}

Error lastSysError(std::string_view op, std::string_view subject) {
    return sysError(static_cast<long>(GetLastError()), op, subject);
}

Error fileError(long code, std::string_view op, std::string_view path) {
    return sysError(code, op, path);
}

Error lastFileError(std::string_view op, std::string_view path) {
    return fileError(static_cast<long>(GetLastError()), op, path);
}

}  // namespace tu
