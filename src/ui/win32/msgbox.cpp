// The Win32 message boxes: task dialogs, or plain message boxes where there are none;
// and the confirmation, a dialog of our own, since a task dialog's expanded text does
// not scroll.
//
// The confirmation's table is a list view in report mode that asks for the text of
// each cell it shows (LVS_OWNERDATA). A read-only edit control took 0.5 to 1.2 s under
// Wine to take 9,000 lines, and a filled list box or list view measures or copies every
// line before it shows; a virtual list view shows a screenful only.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    // Titled as the program's window is: the box may belong to one of its other windows.
    std::wstring caption;
    if (HWND top = owner != nullptr ? GetAncestor(owner, GA_ROOTOWNER) : nullptr) {
        const int n = GetWindowTextLengthW(top);
        caption.assign(static_cast<size_t>(n) + 1, L'\0');
        caption.resize(static_cast<size_t>(GetWindowTextW(top, caption.data(), n + 1)));
    }
    const wchar_t* windowTitle = caption.empty() ? nullptr : caption.c_str();

    if (TaskDialogIndirectFn td = taskDialog()) {
        TASKDIALOGCONFIG tdc{};
        tdc.cbSize = sizeof tdc;
        tdc.hwndParent = owner;
        tdc.hInstance = instance;
        tdc.dwCommonButtons =
            kind == BoxKind::question ? TDCBF_YES_BUTTON | TDCBF_NO_BUTTON : TDCBF_OK_BUTTON;
        // A question's safe answer is the one Enter gives: No, as on GTK.
        if (kind == BoxKind::question) tdc.nDefaultButton = IDNO;
        tdc.pszWindowTitle = windowTitle;
        if (kind == BoxKind::error) tdc.pszMainIcon = TD_ERROR_ICON;
        if (kind == BoxKind::info) tdc.pszMainIcon = TD_INFORMATION_ICON;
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
    if (kind == BoxKind::info) type |= MB_ICONINFORMATION;
    return MessageBoxW(owner, text.c_str(), windowTitle, type | MB_APPLMODAL);
}

// The confirmation: its texts, its table (cells line by line) and its controls.
struct Confirm {
    std::wstring title, summary, yes, no;
    int columns = 0;
    std::vector<std::wstring> headings, cells;
    bool hasField = false, hasYes = true;  // without yes the box only shows
    std::wstring fieldName, fieldText;     // the one-line field's label; its first text, its
                                           // text on yes
    HWND summaryLabel = nullptr, table = nullptr, yesButton = nullptr, noButton = nullptr;
    HWND note = nullptr;  // under the table: the chosen line's last cell in full
    HWND fieldLabel = nullptr, field = nullptr;
    WNDPROC fieldProc = nullptr;  // the edit control's own
    HFONT boldFont = nullptr;     // for a changed cell; made with the table
    int summaryHeight = 0;        // at the width it was measured for
    int measuredWidth = -1;
};

// The table's first width and height, in 96-DPI units (pixels at 100 %), and the bounds
// of a column's width, which is that of its heading and the texts of its first lines;
// the last takes the rest.
constexpr int kTableWidth = 860;
constexpr int kTableHeight = 520;
constexpr int kMinColumn = 40, kMaxColumn = 300, kLastColumn = 160, kColumnExtra = 16;
constexpr size_t kMeasuredLines = 300;

// A cell that holds a change from one value to another ("10 → 12").
bool isChange(const std::wstring& cell) {
    return cell.find(L'\u2192') != std::wstring::npos;
}

// The reason field: Enter in it answers nothing (the dialog would take it as its default
// button, Cancel, and the reason typed would be lost); every other key as the edit
// control has it.
LRESULT CALLBACK fieldProc(HWND field, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* c = reinterpret_cast<Confirm*>(GetWindowLongPtrW(field, GWLP_USERDATA));
    const bool enter =
        (msg == WM_KEYDOWN && wParam == VK_RETURN) || (msg == WM_CHAR && wParam == L'\r');
    if (msg == WM_GETDLGCODE) {
        const auto* m = reinterpret_cast<const MSG*>(lParam);
        LRESULT code = CallWindowProcW(c->fieldProc, field, msg, wParam, lParam);
        if (m != nullptr && m->message == WM_KEYDOWN && m->wParam == VK_RETURN)
            code |= DLGC_WANTALLKEYS;
        return code;
    }
    if (enter) return 0;
    return CallWindowProcW(c->fieldProc, field, msg, wParam, lParam);
}

HWND confirmChild(HWND dialog, const wchar_t* cls, const std::wstring& text, DWORD style,
                  DWORD exStyle, int id) {
    HWND hwnd = CreateWindowExW(exStyle, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                                0, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                instance, nullptr);
    SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(messageFont), FALSE);
    return hwnd;
}

int textWidth(HWND hwnd, const std::wstring& text, HFONT font = messageFont) {
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    return size.cx;
}

// The note under the table: three lines, wrapped.
int noteHeight() {
    return 3 * dluToY(kLabelHeightDlu);
}

int buttonWidth(HWND dialog, const Confirm& c) {
    const int extra = 2 * dluToX(kPaddingDlu);
    return std::max({dluToX(kButtonMinWidthDlu), textWidth(dialog, c.yes) + extra,
                     textWidth(dialog, c.no) + extra});
}

// Lays the controls out in the client area, in the spacing of the main window and with
// its box layout (ui/boxlayout.h): down the dialog the summary, the table taking what is
// left, the reason's line and the buttons' line; across the reason's line its label and
// the field taking the rest, across the buttons' line room first, then yes and no.
void layoutConfirm(HWND dialog, Confirm& c) {
    RECT client;
    GetClientRect(dialog, &client);
    const int margin = dluToX(kMarginDlu), marginY = dluToY(kMarginDlu);
    const int padding = dluToY(kPaddingDlu), gap = dluToX(kPaddingDlu);
    const int width = std::max(0, static_cast<int>(client.right) - 2 * margin);
    const int height = std::max(0, static_cast<int>(client.bottom) - 2 * marginY);
    if (width != c.measuredWidth) {
        c.summaryHeight = uipriv::textHeight(dialog, c.summary, width);
        c.measuredWidth = width;
    }
    const int lineHeight = dluToY(kButtonHeightDlu), bw = buttonWidth(dialog, c);

    std::vector<HWND> rows = {c.summaryLabel};
    std::vector<ui::BoxItem> down = {{c.summaryHeight, false}};
    if (c.table != nullptr) {
        rows.push_back(c.table);
        down.push_back({0, true});
        rows.push_back(c.note);
        down.push_back({noteHeight(), false});
    }
    if (c.field != nullptr) {
        rows.push_back(c.field);
        down.push_back({lineHeight, false});
    }
    rows.push_back(c.yesButton);  // the buttons' line
    down.push_back({lineHeight, false});
    const auto spans = ui::layoutBox(height, padding, down);
    auto top = [&](HWND h) {
        const size_t k = static_cast<size_t>(std::find(rows.begin(), rows.end(), h) - rows.begin());
        return marginY + spans[k].offset;
    };
    MoveWindow(c.summaryLabel, margin, top(c.summaryLabel), width, c.summaryHeight, TRUE);
    if (c.table != nullptr) {
        MoveWindow(c.table, margin, top(c.table), width, spans[1].size, TRUE);
        MoveWindow(c.note, margin, top(c.note), width, noteHeight(), TRUE);
    }
    if (c.field != nullptr) {
        const ui::BoxItem across[] = {{std::min(width, textWidth(dialog, c.fieldName)), false},
                                      {0, true}};
        const auto cols = ui::layoutBox(width, gap, across);
        const int labelHeight = dluToY(kLabelHeightDlu), y = top(c.field);
        MoveWindow(c.fieldLabel, margin + cols[0].offset, y + (lineHeight - labelHeight) / 2,
                   cols[0].size, labelHeight, TRUE);
        MoveWindow(c.field, margin + cols[1].offset, y, cols[1].size, lineHeight, TRUE);
    }
    const ui::BoxItem buttons[] = {{0, true}, {bw, false}, {bw, false}};
    const auto cols = ui::layoutBox(width, gap, buttons);
    const int y = top(c.yesButton);
    MoveWindow(c.yesButton, margin + cols[1].offset, y, bw, lineHeight, TRUE);
    MoveWindow(c.noButton, margin + cols[2].offset, y, bw, lineHeight, TRUE);
}

// A list view in report mode that asks for each cell's text as it shows it
// (LVS_OWNERDATA): thousands of lines open as fast as a few.
HWND makeTable(HWND dialog, Confirm& c, int dpi) {
    HWND table =
        confirmChild(dialog, WC_LISTVIEWW, L"Details",
                     LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP,
                     WS_EX_CLIENTEDGE, -1);
    ListView_SetExtendedListViewStyle(table, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    LOGFONTW font{};
    GetObjectW(messageFont, sizeof font, &font);
    font.lfWeight = FW_BOLD;
    c.boldFont = CreateFontIndirectW(&font);
    const size_t lines = c.columns > 0 ? c.cells.size() / static_cast<size_t>(c.columns) : 0;
    const size_t columns = static_cast<size_t>(c.columns);
    const int extra = MulDiv(kColumnExtra, dpi, 96);
    int used = 0;
    for (int col = 0; col < c.columns; ++col) {
        const bool last = col + 1 == c.columns;
        const size_t k = static_cast<size_t>(col);
        int w = textWidth(dialog, c.headings[k]);
        for (size_t line = 0; line < std::min(lines, kMeasuredLines); ++line) {
            const std::wstring& cell = c.cells[line * columns + k];
            const bool bold = isChange(cell) && c.boldFont != nullptr;
            w = std::max(w, textWidth(dialog, cell, bold ? c.boldFont : messageFont));
        }
        w = std::clamp(w + extra, MulDiv(kMinColumn, dpi, 96), MulDiv(kMaxColumn, dpi, 96));
        if (last)
            w = std::max(
                {w, MulDiv(kLastColumn, dpi, 96), MulDiv(kTableWidth - 24, dpi, 96) - used});
        used += w;
        LVCOLUMNW lvc{};
        lvc.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        lvc.pszText = c.headings[k].data();
        lvc.cx = w;
        lvc.iSubItem = col;
        SendMessageW(table, LVM_INSERTCOLUMNW, static_cast<WPARAM>(col),
                     reinterpret_cast<LPARAM>(&lvc));
    }
    SendMessageW(table, LVM_SETITEMCOUNT, lines, LVSICF_NOINVALIDATEALL);
    return table;
}

void buildConfirm(HWND dialog, Confirm& c) {
    SetWindowTextW(dialog, c.title.c_str());
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&c));
    HWND owner = GetWindow(dialog, GW_OWNER);
    // The message font is at the DPI of the owner, the main window.
    const int dpi = windowDpi(owner != nullptr ? owner : dialog);
    c.summaryLabel = confirmChild(dialog, L"STATIC", c.summary, SS_LEFT | SS_NOPREFIX, 0, -1);
    if (!c.cells.empty()) {
        c.table = makeTable(dialog, c, dpi);
        c.note = confirmChild(dialog, L"STATIC", L"", SS_LEFT | SS_NOPREFIX, 0, -1);
    }
    if (c.hasField) {
        // The label comes right before the field, so that the field is read by its name.
        c.fieldLabel = confirmChild(dialog, L"STATIC", c.fieldName, SS_LEFT | SS_NOPREFIX, 0, -1);
        c.field = confirmChild(dialog, L"EDIT", c.fieldText, ES_LEFT | ES_AUTOHSCROLL | WS_TABSTOP,
                               WS_EX_CLIENTEDGE, -1);
        c.fieldText.clear();
        SetWindowLongPtrW(c.field, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&c));
        c.fieldProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(c.field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(fieldProc)));
    }
    // Alt and the yes button's first letter press it; no is Escape's.
    std::wstring yesText = L"&";
    for (wchar_t ch : c.yes) yesText += ch == L'&' ? std::wstring(L"&&") : std::wstring(1, ch);
    c.yesButton = confirmChild(dialog, L"BUTTON", yesText, BS_PUSHBUTTON | WS_TABSTOP, 0, IDYES);
    if (!c.hasYes) ShowWindow(c.yesButton, SW_HIDE);
    c.noButton = confirmChild(dialog, L"BUTTON", c.no, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, IDCANCEL);

    // The content's first size: the table's, or the summary's alone; then the window
    // around it, no larger than nine tenths of the work area, centred on its owner.
    const int margin = dluToX(kMarginDlu), marginY = dluToY(kMarginDlu);
    const int padding = dluToY(kPaddingDlu);
    const int width = MulDiv(c.table ? kTableWidth : 560, dpi, 96);
    int height = marginY + uipriv::textHeight(dialog, c.summary, width) + padding;
    if (c.table) height += MulDiv(kTableHeight, dpi, 96) + padding + noteHeight() + padding;
    if (c.field) height += dluToY(kButtonHeightDlu) + 2 * padding;
    height += padding + dluToY(kButtonHeightDlu) + marginY;
    const DWORD style = static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE));
    RECT frame{0, 0, width + 2 * margin, height};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    RECT around;
    if (owner == nullptr || !GetWindowRect(owner, &around)) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &around, 0);
    }
    HMONITOR monitor = MonitorFromRect(&around, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    GetMonitorInfoW(monitor, &mi);
    const RECT& work = mi.rcWork;
    const int w = std::min<int>(frame.right - frame.left, (work.right - work.left) * 9 / 10);
    const int h = std::min<int>(frame.bottom - frame.top, (work.bottom - work.top) * 9 / 10);
    int x = (around.left + around.right - w) / 2, top = (around.top + around.bottom - h) / 2;
    x = std::clamp(x, static_cast<int>(work.left), std::max<int>(work.left, work.right - w));
    top = std::clamp(top, static_cast<int>(work.top), std::max<int>(work.top, work.bottom - h));
    SetWindowPos(dialog, nullptr, x, top, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    layoutConfirm(dialog, c);

    // The safe answer is the default button and has the focus.
    SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
    SetFocus(c.noButton);
}

INT_PTR CALLBACK confirmProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* c = reinterpret_cast<Confirm*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG:
            buildConfirm(dialog, *reinterpret_cast<Confirm*>(lParam));
            return FALSE;  // the focus is set
        case WM_SIZE:
            if (c != nullptr) layoutConfirm(dialog, *c);
            return TRUE;
        case WM_GETMINMAXINFO: {
            // Room for the summary's first line, a few lines of the table, the field and
            // the buttons.
            auto* mm = reinterpret_cast<MINMAXINFO*>(lParam);
            mm->ptMinTrackSize.x = dluToX(200);
            mm->ptMinTrackSize.y = dluToY(c != nullptr && c->field != nullptr ? 142 : 120);
            return TRUE;
        }
        case WM_NOTIFY: {
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            if (c != nullptr && hdr->hwndFrom == c->table && hdr->code == NM_CUSTOMDRAW) {
                // A changed cell in bold: asked per line, then per cell.
                auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
                LRESULT r = CDRF_DODEFAULT;
                if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
                    r = CDRF_NOTIFYITEMDRAW;
                } else if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
                    r = CDRF_NOTIFYSUBITEMDRAW;
                } else if (cd->nmcd.dwDrawStage == (CDDS_ITEMPREPAINT | CDDS_SUBITEM)) {
                    const size_t at =
                        static_cast<size_t>(cd->nmcd.dwItemSpec) * static_cast<size_t>(c->columns) +
                        static_cast<size_t>(cd->iSubItem);
                    const bool bold =
                        at < c->cells.size() && isChange(c->cells[at]) && c->boldFont != nullptr;
                    SelectObject(cd->nmcd.hdc, bold ? c->boldFont : messageFont);
                    r = CDRF_NEWFONT;
                }
                SetWindowLongPtrW(dialog, DWLP_MSGRESULT, r);
                return TRUE;
            }
            if (c != nullptr && hdr->hwndFrom == c->table && hdr->code == LVN_ITEMCHANGED) {
                // The chosen line's last cell (a note its column may cut off), in full.
                const auto* change = reinterpret_cast<NMLISTVIEW*>(lParam);
                if ((change->uChanged & LVIF_STATE) != 0 &&
                    (change->uNewState & LVIS_SELECTED) != 0 && change->iItem >= 0) {
                    const size_t at =
                        (static_cast<size_t>(change->iItem) + 1) * static_cast<size_t>(c->columns) -
                        1;
                    SetWindowTextW(c->note, at < c->cells.size() ? c->cells[at].c_str() : L"");
                }
                return TRUE;
            }
            if (c == nullptr || hdr->hwndFrom != c->table || hdr->code != LVN_GETDISPINFOW) break;
            LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(lParam)->item;
            if ((item.mask & LVIF_TEXT) == 0 || item.cchTextMax <= 0) return TRUE;
            const size_t at = static_cast<size_t>(item.iItem) * static_cast<size_t>(c->columns) +
                              static_cast<size_t>(item.iSubItem);
            const std::wstring& text = at < c->cells.size() ? c->cells[at] : std::wstring();
            const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
            text.copy(item.pszText, n);
            item.pszText[n] = L'\0';
            return TRUE;
        }
        case WM_COMMAND:
            // Escape and the close box come as IDCANCEL, as the no button does.
            if (LOWORD(wParam) == IDYES || LOWORD(wParam) == IDCANCEL) {
                if (LOWORD(wParam) == IDYES && c != nullptr && c->field != nullptr) {
                    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(c->field)) + 1,
                                      L'\0');
                    text.resize(static_cast<size_t>(
                        GetWindowTextW(c->field, text.data(), static_cast<int>(text.size()))));
                    c->fieldText = std::move(text);
                }
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

namespace uipriv {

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

INT_PTR codeDialog(uiWindow* parent, DWORD style, DLGPROC proc, LPARAM data) {
    // An empty dialog template: the controls are made in code, at the message font.
    struct alignas(4) Template {
        DLGTEMPLATE dialog;
        WORD menu = 0, windowClass = 0, title = 0;
    } t{};
    t.dialog.style = style;
    t.dialog.dwExtendedStyle = WS_EX_DLGMODALFRAME;
    return DialogBoxIndirectParamW(instance, &t.dialog, parent != nullptr ? parent->hwnd : nullptr,
                                   proc, data);
}

}  // namespace uipriv

void uiMsgBox(uiWindow* parent, const char* title, const char* description) {
    msgBox(parent, title, description, BoxKind::info);
}

void uiMsgBoxError(uiWindow* parent, const char* title, const char* description) {
    msgBox(parent, title, description, BoxKind::error);
}

int uiMsgBoxQuestion(uiWindow* parent, const char* title, const char* description) {
    return msgBox(parent, title, description, BoxKind::question) == IDYES;
}

int uiMsgBoxConfirm(uiWindow* parent, const char* title, const char* summary, int columns,
                    const char* const* headings, int rows, const char* const* cells,
                    const char* yes, const char* no, const char* entry, const char* initial,
                    char** entered) {
    if (entered != nullptr) *entered = nullptr;
    if (quitting) return 0;
    Confirm c;
    c.hasYes = yes != nullptr;
    if (entry != nullptr && c.hasYes) {
        c.hasField = true;
        c.fieldName = tu::toWide(entry);
        c.fieldText = tu::toWide(initial != nullptr ? initial : "");
    }
    c.title = tu::toWide(title != nullptr ? title : "");
    c.summary = tu::toWide(summary != nullptr ? summary : "");
    c.yes = tu::toWide(c.hasYes ? yes : "");
    c.no = tu::toWide(no);
    if (rows > 0 && columns > 0) {
        c.columns = columns;
        for (int col = 0; col < columns; ++col) c.headings.push_back(tu::toWide(headings[col]));
        const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(columns);
        c.cells.reserve(n);
        for (size_t i = 0; i < n; ++i) c.cells.push_back(tu::toWide(cells[i]));
    }
    // A log-off ends the dialog's loop (WM_QUIT) with no answer: no.
    INT_PTR r = uipriv::codeDialog(
        parent, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME, confirmProc,
        reinterpret_cast<LPARAM>(&c));
    if (c.boldFont != nullptr) DeleteObject(c.boldFont);
    if (r != IDYES) return 0;
    if (entered != nullptr) {
        const std::string text = tu::toUtf8(c.fieldText);
        *entered = static_cast<char*>(std::malloc(text.size() + 1));
        if (*entered != nullptr) std::memcpy(*entered, text.c_str(), text.size() + 1);
    }
    return 1;
}

void uiFreeText(char* text) {
    std::free(text);
}
