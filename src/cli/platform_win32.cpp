#include <windows.h>
// after windows.h, which they need
#include <io.h>
#include <lm.h>
#include <shellapi.h>
#define SECURITY_WIN32
#include <security.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>

#include "base/syserr.h"
#include "base/utf.h"
#include "cli/cli.h"
#include "serial/sysfs.h"

namespace cli {

namespace {

std::atomic<bool> gInterrupted{false};

// Runs on a thread the console starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (!gInterrupted.exchange(true)) return TRUE;
    // The second one goes on to the default handler, which ends the process.
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), kInterruptedTwice.data(),
                static_cast<DWORD>(kInterruptedTwice.size()), &written, nullptr);
    return FALSE;
}

}  // namespace

// argv holds the ANSI code page's idea of the arguments, which loses any file name
// outside it; the wide command line has them whole.
std::string personName(std::string_view login) {
    // The login the process runs as: the display name the system gives it (that of a
    // domain account too); another local account: its full name.
    wchar_t self[UNLEN + 1];
    DWORD n = UNLEN + 1;
    const std::wstring wide = tu::toWide(login);
    if (GetUserNameW(self, &n) && _wcsicmp(self, wide.c_str()) == 0) {
        wchar_t display[512];
        ULONG size = 512;
        if (GetUserNameExW(NameDisplay, display, &size)) return tu::toUtf8(display);
    }
    USER_INFO_10* info = nullptr;
    if (NetUserGetInfo(nullptr, wide.c_str(), 10, reinterpret_cast<BYTE**>(&info)) != NERR_Success)
        return "";
    std::string full = info->usri10_full_name ? tu::toUtf8(info->usri10_full_name) : "";
    NetApiBufferFree(info);
    return full;
}

std::vector<std::string> commandLine(int argc, char** argv) {
    int n = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    for (int i = 0; i < n; ++i) args.push_back(tu::toUtf8(wide[i]));
    ::LocalFree(wide);
    return args;
}

void writeText(std::FILE* stream, const std::string& text) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (text.empty() || h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode)) {
        // A file or a pipe: UTF-8, as a script reading it expects.
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    std::fflush(stream);
    const std::wstring wide = tu::toWide(text);
    // In pieces: older consoles refuse a single write of much more than 26000 units.
    size_t at = 0;
    while (at < wide.size()) {
        size_t n = std::min<size_t>(wide.size() - at, 8192);
        if (at + n < wide.size() && IS_HIGH_SURROGATE(wide[at + n - 1])) --n;  // keep pairs whole
        DWORD written = 0;
        if (!::WriteConsoleW(h, wide.data() + at, static_cast<DWORD>(n), &written, nullptr) ||
            written == 0) {
            return;
        }
        at += written;
    }
}

// Windows has no sysfs: there the options only fail, so the help does not offer them.
std::string sysfsOptionsUsage() {
    return "";
}

std::string lowerLatencyHint() {
    return "A latency timer above 1 ms slows uploads; set it to 1 in the port's properties "
           "in the Device Manager: Port Settings, Advanced, Latency Timer (msec)";
}

bool stderrIsTerminal() {
    return ::_isatty(::_fileno(stderr)) != 0;
}

void catchInterrupt() {
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

namespace {

// Closes a handle when it goes.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    }
};

// A command's input, written to its pipe on a thread of its own, which closes the pipe
// when it is done: the end of the command's input.
struct Feed {
    HANDLE pipe;
    const std::string* input;
    std::atomic<bool> stop{false};
    std::atomic<size_t> written{0};
    static DWORD WINAPI run(void* self) {
        Feed& f = *static_cast<Feed*>(self);
        const std::string& in = *f.input;
        while (!f.stop && f.written < in.size()) {
            DWORD n = 0;
            const DWORD want = static_cast<DWORD>(std::min<size_t>(in.size() - f.written, 65536));
            if (!::WriteFile(f.pipe, in.data() + f.written, want, &n, nullptr) || n == 0) break;
            f.written += n;
        }
        ::CloseHandle(f.pipe);
        return 0;
    }
};

}  // namespace

tu::Result<CommandEnd> runShell(const std::string& command, const std::string& input,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                std::chrono::milliseconds limit) {
    // Inherited by the command: set in this process, which ends soon after.
    for (const auto& [name, value] : env)
        ::SetEnvironmentVariableW(tu::toWide(name).c_str(), tu::toWide(value).c_str());
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE rdRaw = nullptr, wrRaw = nullptr;
    if (!::CreatePipe(&rdRaw, &wrRaw, &sa, 0)) return tu::fail(tu::lastSysError());
    Handle rd(rdRaw), wr(wrRaw);
    ::SetHandleInformation(wr.h, HANDLE_FLAG_INHERIT, 0);
    // Every process the command starts is in its job, which its limit ends as a whole.
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = rd.h;
    si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    // /s: the quotes around the command are taken off and the rest left as it is.
    std::wstring line = L"cmd.exe /d /s /c \"" + tu::toWide(command) + L"\"";
    PROCESS_INFORMATION pi{};
    // Suspended until it is in its job, so that nothing it starts escapes it.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                          nullptr, &si, &pi)) {
        return tu::fail(tu::lastSysError());
    }
    Handle process(pi.hProcess), thread(pi.hThread);
    // Without a job (none could be made, or talven-cli's own does not allow another) the
    // limit ends the shell alone.
    const bool inJob = job.h != nullptr && ::AssignProcessToJobObject(job.h, process.h);
    ::ResumeThread(thread.h);

    // Written on a thread of its own: a write to a pipe waits while the pipe is full,
    // and the command may never read.
    Feed feed{wr.h, &input};
    wr.h = nullptr;  // the feed's now
    Handle writer(::CreateThread(nullptr, 0, Feed::run, &feed, 0, nullptr));
    if (writer.h == nullptr) feed.run(&feed);  // no thread: as the pipe takes it
    const DWORD ms = static_cast<DWORD>(std::min<long long>(limit.count(), INFINITE - 1));
    CommandEnd end;
    if (::WaitForSingleObject(process.h, ms) == WAIT_TIMEOUT) {
        end.how = CommandEnd::How::timedOut;
        if (!inJob || !::TerminateJobObject(job.h, 1)) ::TerminateProcess(process.h, 1);
        ::WaitForSingleObject(process.h, INFINITE);
        if (inJob) ::TerminateJobObject(job.h, 1);
    } else {
        DWORD code = 0;
        ::GetExitCodeProcess(process.h, &code);
        end.code = static_cast<int>(code);
    }
    // What is still in the pipe is what the command did not read. Then the writer is
    // let go: with every reader gone its write fails, and one that still waits (a
    // process the command left running holds the pipe) is cancelled.
    feed.stop = true;
    DWORD held = 0;
    if (!::PeekNamedPipe(rd.h, nullptr, 0, nullptr, &held, nullptr)) held = 0;
    ::CloseHandle(rd.h);
    rd.h = nullptr;
    while (writer.h != nullptr && ::WaitForSingleObject(writer.h, 10) == WAIT_TIMEOUT)
        ::CancelSynchronousIo(writer.h);
    end.unread = held + (input.size() - feed.written);
    return end;
}

bool interrupted() {
    return gInterrupted.load();
}

Lister sysfsLister(const std::string& sysRoot, const std::string& devRoot) {
    return [sysRoot, devRoot] { return serial::listPortsIn(sysRoot, devRoot); };
}

}  // namespace cli
