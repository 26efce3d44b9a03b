/*
 * Builds error texts from errno codes: the other functions all end in sysError, which puts the
 * operation and subject, when given, before strerror's message.
 */
#include <cerrno>
#include <cstring>

#include "base/syserr.h"

namespace tu {

std::string sysMessage(long code) {
    return std::strerror(static_cast<int>(code));
}

Error sysError(long code, std::string_view op, std::string_view subject) {
    std::string text;
    if (!op.empty()) {
        text.append(op);
        text += ' ';
    }
    if (!subject.empty()) {
        text.append(subject);
    }
    if (!text.empty()) text += ": ";
    text += sysMessage(code);
    return Error{text};
}

Error lastSysError(std::string_view op, std::string_view subject) {
    // errno is read here, before sysError builds strings, since later library calls may overwrite
    // it.
    return sysError(errno, op, subject);
}

Error fileError(long code, std::string_view op, std::string_view path) {
    return sysError(code, op, path);
}

Error lastFileError(std::string_view op, std::string_view path) {
    return fileError(errno, op, path);
}

}  // namespace tu
