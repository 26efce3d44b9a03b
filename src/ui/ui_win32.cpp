// Win32 backend of the GUI layer and of the file dialogs.
//
// Controls are created as children of a hidden utility window and move to their real
// parent when they are appended. The utility window is an ordinary top-level window,
// not a message-only one, because only top-level windows are asked about log-off and
// shut-down (WM_QUERYENDSESSION); it also runs the tasks of uiQueueMain.
#include <windows.h>
// The common controls and dialogs headers need the types of windows.h first.
#include <cderr.h>
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/syserr.h"
#include "base/utf.h"
#include "ui/boxlayout.h"
#include "ui/filedialog.h"
#include "ui/filedialog_text.h"
#include "ui/ui.h"

struct uiControl {
    HWND hwnd = nullptr;
    uiControl* parent = nullptr;

// ui.h's uiControl(x) macro would take the destructor's name for a call.
#pragma push_macro("uiControl")
#undef uiControl
    virtual ~uiControl() = default;
#pragma pop_macro("uiControl")
    // The smallest size at which the control still shows all of itself.
    virtual SIZE minimum() = 0;
    // Moves the control to r, in its parent's client coordinates.
    virtual void place(const RECT& r) {
        MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
    // A WM_COMMAND notification the control sent to its parent.
    virtual void command(WORD) {}
    // Destroys the window and everything in it, then this object.
    virtual void destroy() {
        DestroyWindow(hwnd);
        delete this;
    }
    // The parent's layout is stale (a child was added or removed).
    void relayout();
};

struct uiWindow : uiControl {
    uiControl* child = nullptr;
    bool margined = false;
    HWND lastFocus = nullptr;  // given back when the window is activated again
    int (*onClosing)(uiWindow* w, void* data) = nullptr;
    void* onClosingData = nullptr;

    ~uiWindow() override { delete child; }
    SIZE minimum() override;
    // The object goes with its window, at WM_NCDESTROY.
    void destroy() override { DestroyWindow(hwnd); }
    void layout();
};

struct uiBox : uiControl {
    struct Child {
        uiControl* control;
        bool stretchy;
    };
    std::vector<Child> children;
    bool padded = false;

    ~uiBox() override {
        for (Child& c : children) delete c.control;
    }
    SIZE minimum() override;
    void place(const RECT& r) override;

  private:
    // Each child's minimum height and stretchiness, in order; when asked for, the
    // largest minimum width among the children goes to *width.
    std::vector<ui::BoxItem> items(LONG* width = nullptr);
    // The space between neighbouring children.
    int padding() const;
};

struct uiButton : uiControl {
    void (*onClicked)(uiButton* b, void* data) = nullptr;
    void* onClickedData = nullptr;

    SIZE minimum() override;
    void command(WORD code) override {
        if (code == BN_CLICKED && onClicked != nullptr) onClicked(this, onClickedData);
    }
};

struct uiLabel : uiControl {
    SIZE minimum() override;
};

struct uiProgressBar : uiControl {
    SIZE minimum() override;
};

namespace {

constexpr wchar_t kWindowClass[] = L"TalvenUnitWindow";
constexpr wchar_t kContainerClass[] = L"TalvenUnitContainer";
constexpr wchar_t kUtilityClass[] = L"TalvenUnitUtility";
constexpr UINT kRunQueued = WM_APP + 1;
// The program's icon, by the resource number the executable gives it.
constexpr WORD kIconResource = 1;

// libui's Windows spacing, in dialog units of the message font.
constexpr int kMarginDlu = 7;
constexpr int kPaddingDlu = 4;
constexpr int kButtonHeightDlu = 14;
constexpr int kButtonMinWidthDlu = 50;
constexpr int kLabelHeightDlu = 8;
constexpr int kProgressBarHeightDlu = 8;

HINSTANCE instance = nullptr;
HWND utility = nullptr;
HFONT messageFont = nullptr;
SIZE baseUnits{4, 8};  // the dialog base units of messageFont

int (*shouldQuit)(void* data) = nullptr;
void* shouldQuitData = nullptr;
// Set once the program has agreed to end: no dialog is shown any more, so a handler
// that would show one returns to the main loop, which then ends.
bool quitting = false;

int dluToX(int dlu) {
    return MulDiv(dlu, baseUnits.cx, 4);
}
int dluToY(int dlu) {
    return MulDiv(dlu, baseUnits.cy, 8);
}

int systemDpi() {
    HDC dc = GetDC(nullptr);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return dpi > 0 ? dpi : 96;
}

// The message font of the system, as dialogs use it, and its dialog base units; at
// `dpi` when given, else at the system's DPI.
void loadMessageFont(int dpi = 0) {
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof ncm;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0)) {
        if (dpi > 0)
            ncm.lfMessageFont.lfHeight = MulDiv(ncm.lfMessageFont.lfHeight, dpi, systemDpi());
        messageFont = CreateFontIndirectW(&ncm.lfMessageFont);
    }
    if (messageFont == nullptr) {
        messageFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, messageFont);
    TEXTMETRICW tm{};
    SIZE extent{};
    static constexpr wchar_t kAlphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    if (GetTextMetricsW(dc, &tm) && GetTextExtentPoint32W(dc, kAlphabet, 52, &extent)) {
        baseUnits = {(extent.cx / 26 + 1) / 2, tm.tmHeight};
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
}

// WM_DPICHANGED: the window is now on a monitor of another DPI (the manifest declares
// per-monitor awareness). Its controls get the message font at that DPI and the window
// the rectangle the system suggests; WM_SIZE then lays the controls out anew.
LRESULT onDpiChanged(HWND hwnd, WPARAM wParam, LPARAM lParam) {
    HFONT old = messageFont;
    loadMessageFont(HIWORD(wParam));
    EnumChildWindows(
        hwnd,
        [](HWND child, LPARAM) {
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), TRUE);
            return TRUE;
        },
        0);
    if (old != nullptr && old != GetStockObject(DEFAULT_GUI_FONT)) DeleteObject(old);
    const RECT* r = reinterpret_cast<const RECT*>(lParam);
    SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

HICON loadIcon(int size) {
    HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, size, size,
                             LR_DEFAULTCOLOR | LR_SHARED);
    if (icon == nullptr) icon = LoadIconW(nullptr, IDI_APPLICATION);
    return static_cast<HICON>(icon);
}

uiControl* controlOf(HWND hwnd) {
    return reinterpret_cast<uiControl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// A control's notifications arrive at its parent window; every window of ours passes
// them on to the control.
bool forwardCommand(WPARAM wParam, LPARAM lParam) {
    HWND from = reinterpret_cast<HWND>(lParam);
    if (from == nullptr) return false;
    uiControl* c = controlOf(from);
    if (c == nullptr) return false;
    c->command(HIWORD(wParam));
    return true;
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

// Log-off or shut-down: the handler decides, once.
bool agreeToEnd() {
    if (quitting) return true;
    if (shouldQuit != nullptr && shouldQuit(shouldQuitData) == 0) return false;
    quitting = true;
    uiQuit();
    return true;
}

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

LRESULT CALLBACK containerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && forwardCommand(wParam, lParam)) return 0;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

struct QueuedTask {
    void (*f)(void*);
    void* data;
};

LRESULT CALLBACK utilityProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case kRunQueued: {
            std::unique_ptr<QueuedTask> t(reinterpret_cast<QueuedTask*>(lParam));
            t->f(t->data);
            return 0;
        }
        case WM_COMMAND:
            if (forwardCommand(wParam, lParam)) return 0;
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

// A new child control waits in the utility window until it gets its parent.
HWND newChild(const wchar_t* cls, const std::wstring& text, DWORD style, DWORD exStyle,
              uiControl* c) {
    HWND hwnd = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                                0, utility, nullptr, instance, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c));
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), FALSE);
    return hwnd;
}

// The control goes last among its siblings, so that the Tab key visits the controls
// in the order they were added.
void adopt(uiControl* parent, uiControl* child) {
    child->parent = parent;
    SetParent(child->hwnd, parent->hwnd);
    SetWindowPos(child->hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Task dialogs come with version 6 of the common controls, which the program's
// manifest asks for; without them the plain message box stands in.
TaskDialogIndirectFn taskDialog() {
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    if (comctl == nullptr) return nullptr;
    return reinterpret_cast<TaskDialogIndirectFn>(
        reinterpret_cast<void*>(GetProcAddress(comctl, "TaskDialogIndirect")));
}

enum class BoxKind { info, error, question };

// Returns the button pressed: IDOK, IDYES, IDNO or IDCANCEL.
int msgBox(uiWindow* parent, const char* title, const char* description, BoxKind kind) {
    if (quitting) return IDCANCEL;
    HWND owner = parent != nullptr ? parent->hwnd : nullptr;
    std::wstring heading = tu::toWide(title != nullptr ? title : "");
    std::wstring body = tu::toWide(description != nullptr ? description : "");

    if (TaskDialogIndirectFn td = taskDialog()) {
        TASKDIALOGCONFIG tdc{};
        tdc.cbSize = sizeof tdc;
        tdc.hwndParent = owner;
        tdc.hInstance = instance;
        tdc.dwCommonButtons =
            kind == BoxKind::question ? TDCBF_YES_BUTTON | TDCBF_NO_BUTTON : TDCBF_OK_BUTTON;
        if (kind == BoxKind::error) tdc.pszMainIcon = TD_ERROR_ICON;
        tdc.pszMainInstruction = heading.empty() ? nullptr : heading.c_str();
        tdc.pszContent = body.c_str();
        int button = 0;
        if (SUCCEEDED(td(&tdc, &button, nullptr, nullptr))) return button;
        // A log-off destroys the window that owns the box: no second box then.
        if (quitting) return IDCANCEL;
    }
    std::wstring text = heading.empty() ? body : heading + L"\n\n" + body;
    UINT type = kind == BoxKind::question ? MB_YESNO : MB_OK;
    if (kind == BoxKind::error) type |= MB_ICONERROR;
    return MessageBoxW(owner, text.c_str(), nullptr, type | MB_APPLMODAL);
}

}  // namespace

void uiControl::relayout() {
    for (uiControl* p = parent; p != nullptr; p = p->parent) {
        if (auto* w = dynamic_cast<uiWindow*>(p)) {
            w->layout();
            return;
        }
    }
}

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
}

namespace {

// A hidden child takes no room: it is laid out with no height and no padding.
bool shown(const uiControl* c) {
    return (GetWindowLongW(c->hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

}  // namespace

std::vector<ui::BoxItem> uiBox::items(LONG* width) {
    std::vector<ui::BoxItem> result;
    for (const Child& c : children) {
        if (!shown(c.control)) continue;
        SIZE m = c.control->minimum();
        result.push_back({static_cast<int>(m.cy), c.stretchy});
        if (width != nullptr) *width = std::max(*width, m.cx);
    }
    return result;
}

int uiBox::padding() const {
    return padded ? dluToY(kPaddingDlu) : 0;
}

SIZE uiBox::minimum() {
    SIZE s{0, 0};
    s.cy = ui::boxMinimum(padding(), items(&s.cx));
    return s;
}

void uiBox::place(const RECT& r) {
    uiControl::place(r);
    const int width = r.right - r.left;
    auto spans = ui::layoutBox(r.bottom - r.top, padding(), items());
    size_t i = 0;
    for (const Child& c : children) {
        if (!shown(c.control)) continue;
        RECT cr{0, spans[i].offset, width, spans[i].offset + spans[i].size};
        c.control->place(cr);
        ++i;
    }
}

SIZE uiButton::minimum() {
    SIZE ideal{0, 0};
    // The text's width with the button's own edges (common controls 6).
    if (!SendMessageW(hwnd, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal))) {
        int n = GetWindowTextLengthW(hwnd);
        std::wstring text(static_cast<size_t>(n) + 1, L'\0');
        GetWindowTextW(hwnd, text.data(), n + 1);
        HDC dc = GetDC(hwnd);
        HGDIOBJ old = SelectObject(dc, messageFont);
        GetTextExtentPoint32W(dc, text.c_str(), n, &ideal);
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
        ideal.cx += 2 * dluToX(kPaddingDlu);
    }
    return {std::max<LONG>(ideal.cx, dluToX(kButtonMinWidthDlu)), dluToY(kButtonHeightDlu)};
}

SIZE uiLabel::minimum() {
    int n = GetWindowTextLengthW(hwnd);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(hwnd, text.data(), n + 1);
    SIZE extent{0, 0};
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, messageFont);
    GetTextExtentPoint32W(dc, text.c_str(), n, &extent);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    // A long text is cut short with an ellipsis rather than widening the window.
    return {std::min<LONG>(extent.cx, dluToX(kButtonMinWidthDlu)), dluToY(kLabelHeightDlu)};
}

SIZE uiProgressBar::minimum() {
    return {dluToX(kButtonMinWidthDlu), dluToY(kProgressBarHeightDlu)};
}

const char* uiInit(uiInitOptions*) {
    instance = GetModuleHandleW(nullptr);
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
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
    return nullptr;
}

void uiFreeInitError(const char* err) {
    delete[] err;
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
}

void uiQuit(void) {
    PostQuitMessage(0);
}

void uiQueueMain(void (*f)(void* data), void* data) {
    PostMessageW(utility, kRunQueued, 0, reinterpret_cast<LPARAM>(new QueuedTask{f, data}));
}

void uiOnShouldQuit(int (*f)(void* data), void* data) {
    shouldQuit = f;
    shouldQuitData = data;
}

uiControl* uiControlOf(uiWindow* w) {
    return w;
}
uiControl* uiControlOf(uiBox* b) {
    return b;
}
uiControl* uiControlOf(uiButton* b) {
    return b;
}
uiControl* uiControlOf(uiLabel* l) {
    return l;
}
uiControl* uiControlOf(uiProgressBar* p) {
    return p;
}

void uiControlShow(uiControl* c) {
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
        std::erase_if(box->children, [c](const uiBox::Child& ch) { return ch.control == c; });
    } else if (auto* w = dynamic_cast<uiWindow*>(c->parent)) {
        w->child = nullptr;
    }
    c->destroy();
    // The box's other children share the room it had.
    if (box != nullptr) box->relayout();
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
    // AdjustWindowRectEx assumes a menu bar of one line in the default height; correct
    // by what the window really got.
    RECT client;
    GetClientRect(w->hwnd, &client);
    int dx = width - (client.right - client.left), dy = height - (client.bottom - client.top);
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

uiBox* uiNewVerticalBox(void) {
    auto* b = new uiBox;
    b->hwnd = newChild(kContainerClass, L"", 0, WS_EX_CONTROLPARENT, b);
    return b;
}

void uiBoxAppend(uiBox* b, uiControl* child, int stretchy) {
    b->children.push_back({child, stretchy != 0});
    adopt(b, child);
    child->relayout();
}

void uiBoxSetPadded(uiBox* b, int padded) {
    b->padded = padded != 0;
    b->relayout();
}

uiButton* uiNewButton(const char* text) {
    auto* b = new uiButton;
    b->hwnd = newChild(L"BUTTON", tu::toWide(text), WS_TABSTOP | BS_PUSHBUTTON, 0, b);
    return b;
}

void uiButtonOnClicked(uiButton* b, void (*f)(uiButton* b, void* data), void* data) {
    b->onClicked = f;
    b->onClickedData = data;
}

uiLabel* uiNewLabel(const char* text) {
    auto* l = new uiLabel;
    // Vertically centred in its room; cut short with an ellipsis when too long.
    l->hwnd = newChild(L"STATIC", tu::toWide(text),
                       SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_CENTERIMAGE | SS_ENDELLIPSIS, 0, l);
    return l;
}

void uiLabelSetText(uiLabel* l, const char* text) {
    SetWindowTextW(l->hwnd, tu::toWide(text).c_str());
    // The minimum width follows the text.
    l->relayout();
}

uiProgressBar* uiNewProgressBar(void) {
    auto* p = new uiProgressBar;
    p->hwnd = newChild(PROGRESS_CLASSW, L"", 0, 0, p);
    SendMessageW(p->hwnd, PBM_SETRANGE32, 0, 100);
    return p;
}

void uiProgressBarSetValue(uiProgressBar* p, int value) {
    const LONG style = GetWindowLongW(p->hwnd, GWL_STYLE);
    if (value < 0) {
        // An indeterminate bar is a marquee (common controls 6).
        if ((style & PBS_MARQUEE) == 0) {
            SetWindowLongW(p->hwnd, GWL_STYLE, style | PBS_MARQUEE);
            SendMessageW(p->hwnd, PBM_SETMARQUEE, TRUE, 0);
        }
        return;
    }
    if ((style & PBS_MARQUEE) != 0) {
        SendMessageW(p->hwnd, PBM_SETMARQUEE, FALSE, 0);
        SetWindowLongW(p->hwnd, GWL_STYLE, style & ~PBS_MARQUEE);
    }
    value = std::min(value, 100);
    // The bar animates up to a new position and lags behind; going past it and back
    // shows the position at once.
    if (value < 100) {
        SendMessageW(p->hwnd, PBM_SETPOS, value + 1, 0);
        SendMessageW(p->hwnd, PBM_SETPOS, value, 0);
    } else {
        SendMessageW(p->hwnd, PBM_SETRANGE32, 0, 101);
        SendMessageW(p->hwnd, PBM_SETPOS, 101, 0);
        SendMessageW(p->hwnd, PBM_SETPOS, 100, 0);
        SendMessageW(p->hwnd, PBM_SETRANGE32, 0, 100);
    }
}

void uiMsgBox(uiWindow* parent, const char* title, const char* description) {
    msgBox(parent, title, description, BoxKind::info);
}

void uiMsgBoxError(uiWindow* parent, const char* title, const char* description) {
    msgBox(parent, title, description, BoxKind::error);
}

int uiMsgBoxQuestion(uiWindow* parent, const char* title, const char* description) {
    return msgBox(parent, title, description, BoxKind::question) == IDYES;
}

namespace ui {

namespace {

FileDialogResult runFileDialog(const FileDialogRequest& req, bool open) {
    if (quitting) return std::nullopt;
    const std::wstring title = tu::toWide(req.title);
    const std::wstring dir = tu::toWide(req.startDir);
    const std::wstring filter = filterString(req.filters);
    std::array<wchar_t, kPathBufferUnits> buffer{};  // no preset name

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = nullptr;  // the main window stays usable
    ofn.lpstrFilter = req.filters.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(buffer.size());
    ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
    ofn.lpstrTitle = title.c_str();
    // The process keeps its current folder: a folder the user picked once (a USB
    // stick, say) is not held open for the rest of the run.
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    ofn.Flags |= open ? OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST : OFN_OVERWRITEPROMPT;

    if (!(open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn))) {
        DWORD err = CommDlgExtendedError();
        if (err == 0) return std::nullopt;  // cancelled
        if (err == FNERR_BUFFERTOOSMALL) return tu::fail("the chosen path is too long");
        return tu::fail(tu::fmt("the file dialog failed with error %d", static_cast<int>(err)));
    }
    std::optional<std::wstring> path = pathInBuffer(buffer);
    if (!path) return tu::fail("the chosen path is too long");
    return std::optional<std::string>(tu::toUtf8(*path));
}

}  // namespace

FileDialogResult openFileDialog(const FileDialogRequest& req) {
    return runFileDialog(req, true);
}

FileDialogResult saveFileDialog(const FileDialogRequest& req) {
    return runFileDialog(req, false);
}

}  // namespace ui
