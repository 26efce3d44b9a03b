// The Win32 push button.
#include <algorithm>
#include <string>

#include "base/utf.h"
#include "ui/mnemonic.h"
#include "ui/win32/uipriv.h"

using namespace uipriv;

// Makes push buttons, sizes them by their text, marks a letter in it and can record a button as
// its window's escape button. The text is read back from the native window, both to measure it and
// to mark it. uiButtonSetEscape looks for the window above the button, so it does nothing while
// the button is still under the utility window.
SIZE uiButton::minimum() {
    SIZE ideal{0, 0};
    // The text's width with the button's own edges (common controls 6).
    if (!SendMessageW(hwnd, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal))) {
        int n = GetWindowTextLengthW(hwnd);
        std::wstring text(static_cast<size_t>(n) + 1, L'\0');
        GetWindowTextW(hwnd, text.data(), n + 1);
        HDC dc = GetDC(hwnd);
        // A fresh DC holds the system font, so the message font is selected before measuring.
        HGDIOBJ old = SelectObject(dc, messageFont);
        GetTextExtentPoint32W(dc, text.c_str(), n, &ideal);
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
        ideal.cx += 2 * dluToX(kPaddingDlu);
    }
    return {std::max<LONG>(ideal.cx, dluToX(kButtonMinWidthDlu)), dluToY(kButtonHeightDlu)};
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

void uiButtonSetMnemonic(uiButton* b, char key) {
    const int n = GetWindowTextLengthW(b->hwnd);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    GetWindowTextW(b->hwnd, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    const std::string utf8 = tu::toUtf8(text);
    const size_t at = ui::mnemonicAt(utf8, key);
    if (at == std::string::npos) return;
    // The index counts UTF-8 bytes, so the mark goes in before the text is widened. With "A&B" and
    // index 2 the result is "A&&&B", drawn as A&B with the B underlined.
    std::string marked;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (i == at) marked += '&';
        if (utf8[i] == '&') marked += '&';  // a letter of its own, not a mark
        marked += utf8[i];
    }
    SetWindowTextW(b->hwnd, tu::toWide(marked).c_str());
}

void uiButtonSetEscape(uiButton* b) {
    HWND root = GetAncestor(b->hwnd, GA_ROOT);
    auto* w = root != nullptr ? reinterpret_cast<uiWindow*>(GetWindowLongPtrW(root, GWLP_USERDATA))
                              : nullptr;
    if (w == nullptr || root == uipriv::utility) return;
    w->escape = b->hwnd;
    w->lastFocus = b->hwnd;
    // In a window that is not active, only lastFocus is set.
    if (GetActiveWindow() == root) SetFocus(b->hwnd);
}
