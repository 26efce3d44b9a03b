// The Win32 message boxes: task dialogs, or plain message boxes where there are none;
// and the confirmation, a dialog of our own, since a task dialog's expanded text does
// not scroll.
//
// The confirmation's details are the lines of a list box. A read-only edit control would
// do, but Wine's lays out every line as the text is set: 9,000 lines took 0.5 to 1.2 s
// there, where a list box is filled, and every line measured for its width, in 20 to
// 40 ms.
#include <algorithm>
#include <string>

#include "base/utf.h"
#include "ui/win32/uipriv.h"

using namespace uipriv;

namespace {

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
        // A question's safe answer is the one Enter gives: No, as on GTK.
        if (kind == BoxKind::question) tdc.nDefaultButton = IDNO;
        if (kind == BoxKind::error) tdc.pszMainIcon = TD_ERROR_ICON;
        tdc.pszMainInstruction = heading.empty() ? nullptr : heading.c_str();
        tdc.pszContent = body.c_str();
        int button = 0;
        if (SUCCEEDED(td(&tdc, &button, nullptr, nullptr))) return button;
        // A log-off destroys the window that owns the box: no second box then.
        if (quitting) return IDCANCEL;
    }
    std::wstring text = heading.empty() ? body : heading + L"\n\n" + body;
    UINT type = kind == BoxKind::question ? MB_YESNO | MB_DEFBUTTON2 : MB_OK;
    if (kind == BoxKind::error) type |= MB_ICONERROR;
    return MessageBoxW(owner, text.c_str(), nullptr, type | MB_APPLMODAL);
}

// The confirmation's texts, for its dialog procedure.
struct Confirm {
    std::wstring title, summary, details, yes, no;
};

// The size of the details area, in 96-DPI units (pixels at 100 %).
constexpr int kDetailsWidth = 560;
constexpr int kDetailsHeight = 260;

// Fills the list box with the lines of `text`, and lets it scroll sideways as far as the
// longest line reaches.
void fillLines(HWND list, const std::wstring& text) {
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    HDC dc = GetDC(list);
    HGDIOBJ old = SelectObject(dc, messageFont);
    LONG widest = 0;
    std::wstring line;
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find(L'\n', start), text.size());
        line.assign(text, start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
        SIZE size{};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
        widest = std::max(widest, size.cx);
        start = end + 1;
    }
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + dluToX(2)), 0);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

HWND confirmChild(HWND dialog, const wchar_t* cls, const std::wstring& text, DWORD style,
                  DWORD exStyle, int id) {
    HWND hwnd = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                                0, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                instance, nullptr);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), FALSE);
    return hwnd;
}

int textWidth(HWND hwnd, const std::wstring& text) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, messageFont);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return size.cx;
}

// The summary's height when its lines are broken at `width`.
int textHeight(HWND hwnd, const std::wstring& text, int width) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, messageFont);
    RECT r{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return r.bottom;
}

// Lays the dialog out in the spacing of the main window: the summary on top, the
// details below it, and the two buttons at the bottom right, yes before no.
void buildConfirm(HWND dialog, const Confirm& c) {
    SetWindowTextW(dialog, c.title.c_str());
    HWND owner = GetWindow(dialog, GW_OWNER);
    // The message font is at the DPI of the owner, the main window.
    const int dpi = windowDpi(owner != nullptr ? owner : dialog);
    const int margin = dluToX(kMarginDlu), marginY = dluToY(kMarginDlu);
    const int padding = dluToY(kPaddingDlu), gap = dluToX(kPaddingDlu);
    const int width = MulDiv(kDetailsWidth, dpi, 96);
    int y = marginY;

    HWND summary = confirmChild(dialog, L"STATIC", c.summary, SS_LEFT | SS_NOPREFIX, 0, -1);
    const int summaryHeight = textHeight(dialog, c.summary, width);
    MoveWindow(summary, margin, y, width, summaryHeight, FALSE);
    y += summaryHeight + padding;

    if (!c.details.empty()) {
        HWND details = confirmChild(dialog, L"LISTBOX", L"",
                                    LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP,
                                    WS_EX_CLIENTEDGE, -1);
        const int height = MulDiv(kDetailsHeight, dpi, 96);
        MoveWindow(details, margin, y, width, height, FALSE);
        fillLines(details, c.details);
        y += height + padding;
    }

    const int buttonHeight = dluToY(kButtonHeightDlu);
    const int extra = 2 * dluToX(kPaddingDlu);
    const int buttonWidth = std::max({dluToX(kButtonMinWidthDlu), textWidth(dialog, c.yes) + extra,
                                      textWidth(dialog, c.no) + extra});
    y += padding;
    HWND yes = confirmChild(dialog, L"BUTTON", c.yes, BS_PUSHBUTTON | WS_TABSTOP, 0, IDYES);
    HWND no = confirmChild(dialog, L"BUTTON", c.no, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, IDCANCEL);
    MoveWindow(no, margin + width - buttonWidth, y, buttonWidth, buttonHeight, FALSE);
    MoveWindow(yes, margin + width - 2 * buttonWidth - gap, y, buttonWidth, buttonHeight, FALSE);
    y += buttonHeight + marginY;

    // The window around that content, centred on its owner (or on the screen).
    const DWORD style = static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE));
    RECT frame{0, 0, width + 2 * margin, y};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    RECT around;
    if (owner == nullptr || !GetWindowRect(owner, &around)) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    }
    HMONITOR monitor = MonitorFromRect(&around, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(monitor, &mi);
    const RECT& work = mi.rcWork;
    int x = (around.left + around.right - w) / 2, top = (around.top + around.bottom - h) / 2;
    x = std::clamp(x, static_cast<int>(work.left), std::max<int>(work.left, work.right - w));
    top = std::clamp(top, static_cast<int>(work.top), std::max<int>(work.top, work.bottom - h));
    SetWindowPos(dialog, nullptr, x, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);

    // The safe answer is the default button and has the focus.
    SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
    SetFocus(no);
}

INT_PTR CALLBACK confirmProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_INITDIALOG:
            buildConfirm(dialog, *reinterpret_cast<const Confirm*>(lParam));
            return FALSE;  // the focus is set
        case WM_COMMAND:
            // Escape and the close box come as IDCANCEL, as the no button does.
            if (LOWORD(wParam) == IDYES || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            break;
    }
    return FALSE;
}

// An empty dialog template: the controls are made in code, at the message font.
struct alignas(4) ConfirmTemplate {
    DLGTEMPLATE dialog;
    WORD menu = 0, windowClass = 0, title = 0;
};

}  // namespace

void uiMsgBox(uiWindow* parent, const char* title, const char* description) {
    msgBox(parent, title, description, BoxKind::info);
}

void uiMsgBoxError(uiWindow* parent, const char* title, const char* description) {
    msgBox(parent, title, description, BoxKind::error);
}

int uiMsgBoxQuestion(uiWindow* parent, const char* title, const char* description) {
    return msgBox(parent, title, description, BoxKind::question) == IDYES;
}

int uiMsgBoxConfirm(uiWindow* parent, const char* title, const char* summary, const char* details,
                    const char* yes, const char* no) {
    if (quitting) return 0;
    Confirm c{tu::toWide(title != nullptr ? title : ""),
              tu::toWide(summary != nullptr ? summary : ""),
              tu::toWide(details != nullptr ? details : ""), tu::toWide(yes), tu::toWide(no)};
    ConfirmTemplate t{};
    t.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.dialog.dwExtendedStyle = WS_EX_DLGMODALFRAME;
    // A log-off ends the dialog's loop (WM_QUIT) with no answer: no.
    INT_PTR r =
        DialogBoxIndirectParamW(instance, &t.dialog, parent != nullptr ? parent->hwnd : nullptr,
                                confirmProc, reinterpret_cast<LPARAM>(&c));
    return r == IDYES;
}
