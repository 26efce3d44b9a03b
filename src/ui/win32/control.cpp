// What every Win32 control does: the message font and its dialog units, the way from
// the utility window to the parent, the layout going up to the window, showing,
// hiding, enabling, destroying.
#include <algorithm>
#include <string>

#include "ui/win32/uipriv.h"

namespace uipriv {

// Ties each control to its native window and keeps the font and units they are measured in.
// newChild makes the window under the utility window and stores the control's pointer in it, which
// the forward functions use to find the control a message came from. adopt moves it to its real
// parent, and relayout climbs the parent links to the window that lays everything out.
// loadMessageFont sets the font and base units together, so sizes worked out earlier are stale
// after it.
HFONT messageFont = nullptr;
SIZE baseUnits{4, 8};

// MulDiv rounds to the nearest pixel: with a base width of 7, 50 units give 350 / 4 = 87.5, so 88.
int dluToX(int dlu) {
    return MulDiv(dlu, baseUnits.cx, 4);
}
int dluToY(int dlu) {
    return MulDiv(dlu, baseUnits.cy, 8);
}

namespace {

int systemDpi() {
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);

uiControl* controlOf(HWND hwnd) {
    return reinterpret_cast<uiControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

}  // namespace

int windowDpi(HWND hwnd) {
    // Looked up once at run time, since older Windows lacks it and a direct import would keep the
    // program from loading there.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr && hwnd != nullptr) {
        if (UINT dpi = getDpiForWindow(hwnd); dpi > 0) return static_cast<int>(dpi);
    }
    return systemDpi();
}

bool loadMessageFont(int dpi) {
    HFONT made = nullptr;
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) {
        // The height is reported for the system DPI, so it is scaled: -12 at 96 becomes -18 at
        // 144.
        if (dpi > 0)
            ncm.lfMessageFont.lfHeight = MulDiv(ncm.lfMessageFont.lfHeight, dpi, systemDpi());
        made = CreateFontIndirectW(&ncm.lfMessageFont);
    }
    if (made == nullptr) {
        // A failed reload keeps the font and units in use; the stock font serves only when there
        // is none yet.
        if (messageFont != nullptr) return false;
        made = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    messageFont = made;
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, messageFont);
    TEXTMETRICW tm{};
    SIZE extent{};
    static constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (GetTextMetricsW(dc, &tm) && GetTextExtentPoint32W(dc, kAlphabet, 52, &extent)) {
        // The mean letter width, rounded: 400 pixels give 400 / 26 = 15, then 16 / 2 = 8, where
        // 400 / 52 would cut to 7.
        baseUnits = {(extent.cx / 26 + 1) / 2, tm.tmHeight};
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return true;
}

bool forwardCommand(WPARAM wParam, LPARAM lParam) {
    HWND from = reinterpret_cast<HWND>(lParam);
    // Menus and accelerators send no window handle, so they are left to the caller.
    if (from == nullptr) return false;
    uiControl* c = controlOf(from);
    if (c == nullptr) return false;
    c->command(HIWORD(wParam));
    return true;
}

bool forwardNotify(LPARAM lParam) {
    auto* h = reinterpret_cast<NMHDR*>(lParam);
    if (h == nullptr || h->hwndFrom == nullptr) return false;
    uiControl* c = controlOf(h->hwndFrom);
    return c != nullptr && c->notify(h);
}

HWND newChild(const wchar_t* cls, const std::wstring& text, DWORD style, DWORD exStyle,
              uiControl* c) {
    HWND hwnd = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                                0, utility, nullptr, instance, nullptr);
    // Until this is set, controlOf finds null, so notifications sent during creation are not
    // forwarded.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c));
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), FALSE);
    return hwnd;
}

void adopt(uiControl* parent, uiControl* child) {
    child->parent = parent;
    SetParent(child->hwnd, parent->hwnd);
    // Tab follows the order of siblings from the top, so placing each new child at the bottom
    // makes it follow the order of adoption.
    SetWindowPos(child->hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

}  // namespace uipriv

void uiControl::relayout() {
    // Without a window above, as before the tree is attached, nothing is laid out.
    for (uiControl* p = parent; p != nullptr; p = p->parent) {
        if (auto* w = dynamic_cast<uiWindow*>(p)) {
            w->layout();
            return;
        }
    }
}

void uiControlShow(uiControl* c) {
    // The style must change before the layout, since a box skips children without WS_VISIBLE.
    ShowWindow(c->hwnd, SW_SHOW);
    if (dynamic_cast<uiWindow*>(c) != nullptr) {
        UpdateWindow(c->hwnd);
    } else {
        c->relayout();
    }
}

void uiControlHide(uiControl* c) {
    ShowWindow(c->hwnd, SW_HIDE);
    if (dynamic_cast<uiWindow*>(c) == nullptr) c->relayout();
}

void uiControlEnable(uiControl* c) {
    EnableWindow(c->hwnd, TRUE);
}

void uiControlDisable(uiControl* c) {
    EnableWindow(c->hwnd, FALSE);
}

void uiControlDestroy(uiControl* c) {
    uiBox* box = dynamic_cast<uiBox*>(c->parent);
    if (box != nullptr) {
        // The parent lets go of the control first, so no later layout reaches a destroyed one.
        std::erase_if(box->children, [c](const uiBox::Child& ch) { return ch.control == c; });
    } else if (auto* w = dynamic_cast<uiWindow*>(c->parent)) {
        w->child = nullptr;
    }
    c->destroy();
    // The box's other children share the room it had.
    if (box != nullptr) box->relayout();
}
