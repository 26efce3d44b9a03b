// Texts of the operating system's errors.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tu {

// The system's message for an error code: strerror on POSIX; on Windows the
// FormatMessage text in US English where the system has it, else in its default
// language, without trailing line breaks, or "winapi error #N" where it has none.
std::string sysMessage(long code);

// The last error of the calling thread (errno / GetLastError) as an Error. With an
// operation and a subject (a file or port name) the text reads "<op> <subject>:
// <message>" on every system, so that a message names the port it is about
// ("open COM5: File not found."); without them, the system's message alone.
Error lastSysError(std::string_view op = {}, std::string_view subject = {});
Error sysError(long code, std::string_view op = {}, std::string_view subject = {});

// A failed operation on a file, as "<op> <path>: <message>": the workbook's messages
// name the file they are about.
Error lastFileError(std::string_view op, std::string_view path);
Error fileError(long code, std::string_view op, std::string_view path);

// What a reader refuses to read, since it could wait for ever or read without end:
// "<path> is not a regular file (a FIFO)". `kind`: "a FIFO", "a folder", "a socket",
// "a device", "a pipe".
inline Error notARegularFile(std::string_view path, std::string_view kind) {
    return Error{std::string(path) + " is not a regular file (" + std::string(kind) + ")"};
}

}  // namespace tu
