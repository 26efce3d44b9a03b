// The Win32 choice of one line: a dialog of our own with a list box under its
// description.
#include <algorithm>
#include <string>
#include <vector>

#include "base/utf.h"
#include "ui/win32/uipriv.h"

using namespace uipriv;

namespace {

constexpr int kListId = 100;
// The description's width and the most lines the list shows before it scrolls.
constexpr int kWidthDlu = 220;
constexpr int kListLinesMax = 10;

struct Choose {
    std::wstring title, description, ok, cancel;
    std::vector<std::wstring> choices;
    int first = -1;  // chosen as the dialog opens, where it is a line
    int chosen = -1;
    HWND okButton = nullptr;
};

HWND child(HWND dialog, const wchar_t* cls, const std::wstring& text, DWORD style, DWORD exStyle,
           int id, int x, int y, int w, int h) {
    HWND hwnd = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, x, y, w,
                                h, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                instance, nullptr);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), FALSE);
    return hwnd;
}

// OK takes the chosen line, and Enter with it, once one is chosen; until then OK is
// greyed and Enter does nothing.
void chosenChanged(Choose& c, HWND list) {
    const LRESULT sel = SendMessageW(list, LB_GETCURSEL, 0, 0);
    c.chosen = sel == LB_ERR ? -1 : static_cast<int>(sel);
    EnableWindow(c.okButton, c.chosen >= 0);
}

void build(HWND dialog, Choose& c) {
    SetWindowTextW(dialog, c.title.c_str());
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&c));
    const int margin = dluToX(kMarginDlu), marginY = dluToY(kMarginDlu);
    const int padding = dluToY(kPaddingDlu), gap = dluToX(kPaddingDlu);
    const int width = dluToX(kWidthDlu);
    const int lineHeight = dluToY(kButtonHeightDlu);
    const int buttonWidth = dluToX(kButtonMinWidthDlu);

    int y = marginY;
    const int textH = uipriv::textHeight(dialog, c.description, width);
    child(dialog, L"STATIC", c.description, SS_LEFT | SS_NOPREFIX, 0, -1, margin, y, width, textH);
    y += textH + padding;
    // The list is named by the title, as the label before it names it for a reader.
    HWND list =
        child(dialog, L"LISTBOX", c.title,
              LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_WANTKEYBOARDINPUT | WS_VSCROLL | WS_TABSTOP,
              WS_EX_CLIENTEDGE, kListId, margin, y, width, 0);
    for (const std::wstring& s : c.choices)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
    const int itemH = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    const int shown = std::clamp(static_cast<int>(c.choices.size()), 2, kListLinesMax);
    const int listH = itemH * shown + 2 * GetSystemMetrics(SM_CYEDGE) + 2;
    MoveWindow(list, margin, y, width, listH, FALSE);
    y += listH + 2 * padding;
    c.okButton = child(dialog, L"BUTTON", c.ok, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, IDOK,
                       margin + width - 2 * buttonWidth - gap, y, buttonWidth, lineHeight);
    child(dialog, L"BUTTON", c.cancel, BS_PUSHBUTTON | WS_TABSTOP, 0, IDCANCEL,
          margin + width - buttonWidth, y, buttonWidth, lineHeight);
    y += lineHeight + marginY;

    // The window around it, centred on its owner, within the work area of its screen.
    const DWORD style = static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE));
    RECT frame{0, 0, width + 2 * margin, y};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    HWND owner = GetWindow(dialog, GW_OWNER);
    RECT around;
    if (owner == nullptr || !GetWindowRect(owner, &around)) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    }
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(MonitorFromRect(&around, MONITOR_DEFAULTTONEAREST), &mi);
    const RECT& work = mi.rcWork;
    const int x = std::clamp(static_cast<int>(around.left + around.right - w) / 2,
                             static_cast<int>(work.left), std::max<int>(work.left, work.right - w));
    const int top =
        std::clamp(static_cast<int>(around.top + around.bottom - h) / 2, static_cast<int>(work.top),
                   std::max<int>(work.top, work.bottom - h));
    SetWindowPos(dialog, nullptr, x, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    // The list has the focus, with nothing chosen unless a line is given.
    SendMessageW(dialog, DM_SETDEFID, IDOK, 0);
    if (c.first >= 0 && c.first < static_cast<int>(c.choices.size()))
        SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(c.first), 0);
    chosenChanged(c, list);
    SetFocus(list);
}

INT_PTR CALLBACK chooseProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* c = reinterpret_cast<Choose*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG:
            build(dialog, *reinterpret_cast<Choose*>(lParam));
            return FALSE;  // the focus is set
        case WM_COMMAND:
            if (c == nullptr) break;
            if (LOWORD(wParam) == kListId) {
                if (HIWORD(wParam) == LBN_SELCHANGE)
                    chosenChanged(*c, reinterpret_cast<HWND>(lParam));
                if (HIWORD(wParam) == LBN_DBLCLK && c->chosen >= 0) EndDialog(dialog, IDOK);
                return TRUE;
            }
            // Escape and the close box come as IDCANCEL, as the Cancel button does.
            if (LOWORD(wParam) == IDCANCEL || (LOWORD(wParam) == IDOK && c->chosen >= 0)) {
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            break;
        case WM_VKEYTOITEM: {
            // While no line is chosen, the list's caret is not a choice: Down or Up
            // chooses the first line (the list would move on from the caret).
            if (c == nullptr || c->chosen >= 0) return -1;
            const WORD key = LOWORD(wParam);
            if (key != VK_DOWN && key != VK_UP) return -1;
            HWND list = reinterpret_cast<HWND>(lParam);
            SendMessageW(list, LB_SETCURSEL, 0, 0);
            chosenChanged(*c, list);
            return -2;
        }
    }
    return FALSE;
}

}  // namespace

int uiMsgBoxChoose(uiWindow* parent, const char* title, const char* description, int n,
                   const char* const* choices, const char* ok, const char* cancel, int first) {
    if (quitting) return -1;
    Choose c;
    c.first = first;
    c.title = tu::toWide(title != nullptr ? title : "");
    c.description = tu::toWide(description != nullptr ? description : "");
    c.ok = tu::toWide(ok);
    c.cancel = tu::toWide(cancel);
    for (int i = 0; i < n; ++i) c.choices.push_back(tu::toWide(choices[i]));
    // A log-off ends the dialog's loop (WM_QUIT) with no answer: none chosen.
    const INT_PTR r = uipriv::codeDialog(parent, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                         chooseProc, reinterpret_cast<LPARAM>(&c));
    return r == IDOK ? c.chosen : -1;
}
