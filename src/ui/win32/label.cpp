// The Win32 label: a static control of one line.
#include <algorithm>
#include <string>

#include "base/utf.h"
#include "ui/win32/uipriv.h"

using namespace uipriv;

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

void uiLabel::place(const RECT& r) {
    // A stretchy label may get far more height than its line: the line goes to the
    // bottom, beside what follows it in the box (the status line above its bar),
    // rather than floating in the middle of a large window.
    RECT line = r;
    line.top = std::max(r.top, r.bottom - dluToY(kLabelHeightDlu));
    uiControl::place(line);
}

uiLabel* uiNewLabel(const char* text) {
    auto* l = new uiLabel;
    // Vertically centred in its line; cut short with an ellipsis when too long.
    l->hwnd = newChild(L"STATIC", tu::toWide(text),
                       SS_LEFTNOWORDWRAP | SS_NOPREFIX | SS_CENTERIMAGE | SS_ENDELLIPSIS, 0, l);
    return l;
}

void uiLabelSetText(uiLabel* l, const char* text) {
    SetWindowTextW(l->hwnd, tu::toWide(text).c_str());
    // The minimum width follows the text.
    l->relayout();
}
