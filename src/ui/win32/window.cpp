// The Win32 top-level window: its window procedure, the minimum size and layout of its
// child, the focus it gives back, and the move to a monitor of another DPI.
#include "base/utf.h"
#include "ui/win32/uipriv.h"

using namespace uipriv;

namespace {

// WM_DPICHANGED: the window is now on a monitor of another DPI (the manifest declares
// per-monitor awareness). Its controls get the message font at that DPI and the window
// the rectangle the system suggests; WM_SIZE then lays the controls out anew.
LRESULT onDpiChanged(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    HFONT old = messageFont;
    // A font that cannot be made at the new DPI leaves the controls with the one they have.
    if (loadMessageFont(HIWORD(wParam))) {
        EnumChildWindows(
            hwnd,
            [](HWND child, LPARAM) {
                SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), TRUE);
                return TRUE;
            },
            0);
        if (old != nullptr && old != GetStockObject(DEFAULT_GUI_FONT)) DeleteObject(old);
    }
    const RECT* r = reinterpret_cast<const RECT*>(lParam);
    SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

// The first control, top to bottom, that the Tab key would stop at.
HWND firstTabStop(HWND window) {
    HWND found = nullptr;
    EnumChildWindows(
        window,
        [](HWND hwnd, LPARAM p) -> BOOL {
            const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
            if ((style & WS_TABSTOP) == 0 || !IsWindowVisible(hwnd) || !IsWindowEnabled(hwnd)) {
                return TRUE;
            }
            *reinterpret_cast<HWND*>(p) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace

namespace uipriv {

LRESULT CALLBACK windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* w = reinterpret_cast<uiWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    if (w == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
        case WM_COMMAND:
            if (forwardCommand(wParam, lParam)) return 0;
            // Escape, as the main loop's IsDialogMessage reports it: no control sent it.
            if (LOWORD(wParam) == IDCANCEL && lParam == 0 && w->escape != nullptr &&
                IsChild(hwnd, w->escape) && IsWindowEnabled(w->escape)) {
                SendMessageW(w->escape, BM_CLICK, 0, 0);
                return 0;
            }
            break;
        case WM_NOTIFY:
            if (forwardNotify(lParam)) return 0;
            break;
        case WM_SIZE:
            w->layout();
            return 0;
        case WM_DPICHANGED:
            return onDpiChanged(hwnd, wParam, lParam);
        case WM_GETMINMAXINFO: {
            auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
            SIZE min = w->minimum();
            RECT r{0, 0, min.cx, min.cy};
            AdjustWindowRectEx(&r, GetWindowLongW(hwnd, GWL_STYLE), GetMenu(hwnd) != nullptr,
                               GetWindowLongW(hwnd, GWL_EXSTYLE));
            mmi->ptMinTrackSize.x = r.right - r.left;
            mmi->ptMinTrackSize.y = r.bottom - r.top;
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus != nullptr && IsChild(hwnd, focus)) w->lastFocus = focus;
            }
            break;
        case WM_SETFOCUS: {
            HWND to = w->lastFocus != nullptr && IsChild(hwnd, w->lastFocus) ? w->lastFocus
                                                                             : firstTabStop(hwnd);
            if (to != nullptr) SetFocus(to);
            return 0;
        }
        case WM_CLOSE:
            // The window goes only when the closing handler agrees.
            if (w->onClosing != nullptr && w->onClosing(w, w->onClosingData) != 0) {
                uiControlDestroy(uiControl(w));
            }
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            delete w;
            break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace uipriv

SIZE uiWindow::minimum() {
    SIZE s = child != nullptr ? child->minimum() : SIZE{0, 0};
    if (margined) {
        s.cx += 2 * dluToX(kMarginDlu);
        s.cy += 2 * dluToY(kMarginDlu);
    }
    return s;
}

void uiWindow::layout() {
    if (child == nullptr) return;
    RECT r;
    GetClientRect(hwnd, &r);
    if (margined) InflateRect(&r, -dluToX(kMarginDlu), -dluToY(kMarginDlu));
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    child->place(r);
    // Controls moved into room that others left (the buttons hidden for a transfer's
    // status line, say) are drawn anew there, with what changed in them.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

uiWindow* uiNewWindow(const char* title, int width, int height, int hasMenubar) {
    auto* w = new uiWindow;
    const DWORD style = WS_OVERLAPPEDWINDOW;
    const DWORD exStyle = WS_EX_CONTROLPARENT;
    // The menu bar is requested but never gets a menu: an empty bar.
    HMENU menu = hasMenubar != 0 ? CreateMenu() : nullptr;
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, style, menu != nullptr, exStyle);
    w->hwnd = CreateWindowExW(exStyle, kWindowClass, tu::toWide(title).c_str(), style,
                              CW_USEDEFAULT, CW_USEDEFAULT, r.right - r.left, r.bottom - r.top,
                              nullptr, menu, instance, w);
    if (w->hwnd == nullptr) {
        if (menu != nullptr) DestroyMenu(menu);
        delete w;
        return nullptr;
    }
    // The size asked for is in 96-DPI units, as a DPI-aware window counts: at 144 DPI
    // (150 %) the content area is 480 x 240 pixels, as its font is half as big again.
    // AdjustWindowRectEx also assumes a menu bar of one line in the default height:
    // correct by what the window really got.
    const int dpi = windowDpi(w->hwnd);
    RECT client;
    GetClientRect(w->hwnd, &client);
    int dx = MulDiv(width, dpi, 96) - (client.right - client.left);
    int dy = MulDiv(height, dpi, 96) - (client.bottom - client.top);
    if (dx != 0 || dy != 0) {
        SetWindowPos(w->hwnd, nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return w;
}

void uiWindowOnClosing(uiWindow* w, int (*f)(uiWindow* w, void* data), void* data) {
    w->onClosing = f;
    w->onClosingData = data;
}

void uiWindowSetChild(uiWindow* w, uiControl* child) {
    if (w->child != nullptr) uiControlDestroy(w->child);
    w->child = child;
    if (child != nullptr) adopt(w, child);
    w->layout();
}

void uiWindowSetMargined(uiWindow* w, int margined) {
    w->margined = margined != 0;
    w->layout();
}

void uiWindowSetBeside(uiWindow* w, uiWindow* owner) {
    // An owned window stays in front of its owner, whichever of the two is active.
    SetWindowLongPtrW(w->hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner->hwnd));
    RECT o, r;
    GetWindowRect(owner->hwnd, &o);
    GetWindowRect(w->hwnd, &r);
    const int width = r.right - r.left;
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromWindow(owner->hwnd, MONITOR_DEFAULTTONEAREST), &mi);
    const RECT& area = mi.rcWork;
    const int gap = dluToX(kMarginDlu);
    int x = o.right + gap;
    if (x + width > area.right && o.left - gap - width >= area.left) x = o.left - gap - width;
    SetWindowPos(w->hwnd, nullptr, x, o.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
