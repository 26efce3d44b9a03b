// The Win32 main loop: start-up (the window classes and the utility window), the
// message loop, queued tasks and the program's end at log-off or shut-down.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/format.h"
#include "base/syserr.h"
#include "base/utf.h"
#include "ui/taskqueue.h"
#include "ui/win32/uipriv.h"

namespace uipriv {

HINSTANCE instance = nullptr;
HWND utility = nullptr;
bool quitting = false;

}  // namespace uipriv

using namespace uipriv;

namespace {

constexpr wchar_t kUtilityClass[] = L"TalvenUnitUtility";
constexpr UINT kRunQueued = WM_APP + 1;
// The program's icon, by the resource number the executable gives it.
constexpr WORD kIconResource = 1;

int (*shouldQuit)(void* data) = nullptr;
void* shouldQuitData = nullptr;

HICON loadIcon(int size) {
    HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size, size,
                             LR_DEFAULTCOLOR | LR_SHARED);
    if (icon == nullptr) icon = LoadIconW(nullptr, IDI_APPLICATION);
    return static_cast<HICON>(icon);
}

// Log-off or shut-down: the handler decides, once.
bool agreeToEnd() {
    if (quitting) return true;
    if (shouldQuit != nullptr && shouldQuit(shouldQuitData) == 0) return false;
    quitting = true;
    uiQuit();
    return true;
}

ui::TaskQueue queued;
// Runs the queued tasks whose wake-up message could not be posted.
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollMs = 200;

LRESULT CALLBACK utilityProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case kRunQueued:
            queued.runAll();
            return 0;
        case WM_TIMER:
            if (wParam == kPollTimer && !queued.empty()) queued.runAll();
            return 0;
        case WM_COMMAND:
            if (forwardCommand(wParam, lParam)) return 0;
            break;
        case WM_NOTIFY:
            // A list view tells the parent it was made in, this window, whatever its
            // parent is now.
            if (forwardNotify(lParam)) return 0;
            break;
        case WM_QUERYENDSESSION:
            return agreeToEnd() ? TRUE : FALSE;
        case WM_ENDSESSION:
            // A session that ends without having asked (a forced log-off) ends the
            // program all the same; the system may stop the process once we return.
            if (wParam != FALSE) agreeToEnd();
            return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

ATOM registerClass(const wchar_t* name, WNDPROC proc, bool withIcon) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = name;
    if (withIcon) {
        wc.hIcon = loadIcon(GetSystemMetrics(SM_CXICON));
        wc.hIconSm = loadIcon(GetSystemMetrics(SM_CXSMICON));
    }
    return RegisterClassExW(&wc);
}

const char* initError(const char* what) {
    std::string text = tu::fmt("%s: %v", what, tu::lastSysError());
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

const char* uiInit(uiInitOptions*) {
    instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX icc{sizeof icc,
                             ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
    if (!InitCommonControlsEx(&icc)) return initError("cannot load the common controls");
    loadMessageFont();
    if (registerClass(kWindowClass, windowProc, true) == 0 ||
        registerClass(kContainerClass, containerProc, false) == 0 ||
        registerClass(kUtilityClass, utilityProc, false) == 0) {
        return initError("cannot register the window classes");
    }
    utility = CreateWindowExW(0, kUtilityClass, L"", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, instance, nullptr);
    if (utility == nullptr) return initError("cannot create the utility window");
    SetTimer(utility, kPollTimer, kPollMs, nullptr);
    return nullptr;
}

void uiFreeInitError(const char* err) {
    delete[] err;
}

void uiShowInitError(const char* err) {
    std::fprintf(stderr, "%s\n", err);
    std::fflush(stderr);
    MessageBoxW(nullptr, tu::toWide(err).c_str(), nullptr, MB_OK | MB_ICONERROR);
}

void uiMain(void) {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Tab, the arrow keys and the space bar move between and press the buttons,
        // as in a dialog.
        HWND root = msg.hwnd != nullptr ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
        if (root != nullptr && root != utility && IsDialogMessageW(root, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    queued.clear();
}

void uiQuit(void) {
    PostQuitMessage(0);
}

void uiQueueMain(void (*f)(void* data), void* data) {
    if (queued.push(f, data) && !PostMessageW(utility, kRunQueued, 0, 0)) queued.wakeLost();
}

void uiOnShouldQuit(int (*f)(void* data), void* data) {
    shouldQuit = f;
    shouldQuitData = data;
}
