// The Win32 drop-down list: a combo box of the CBS_DROPDOWNLIST style.
#include <algorithm>

#include "base/utf.h"
#include "ui/win32/uipriv.h"

using namespace uipriv;

namespace {

// How far the list drops below the field, in dialog units.
constexpr int kDropDlu = 100;

}  // namespace

SIZE uiCombobox::minimum() {
    // The field's own height, which the control keeps whatever it is given.
    const LONG field = static_cast<LONG>(SendMessageW(hwnd, CB_GETITEMHEIGHT, WPARAM(-1), 0)) + 8;
    return {dluToX(kButtonMinWidthDlu * 2), std::max<LONG>(field, dluToY(kButtonHeightDlu))};
}

void uiCombobox::place(const RECT& r) {
    MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top + dluToY(kDropDlu), TRUE);
}

uiCombobox* uiNewCombobox(void) {
    auto* c = new uiCombobox;
    c->hwnd = newChild(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, c);
    return c;
}

void uiComboboxAppend(uiCombobox* c, const char* text) {
    SendMessageW(c->hwnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(tu::toWide(text).c_str()));
}

void uiComboboxClear(uiCombobox* c) {
    SendMessageW(c->hwnd, CB_RESETCONTENT, 0, 0);
}

int uiComboboxSelected(uiCombobox* c) {
    return static_cast<int>(SendMessageW(c->hwnd, CB_GETCURSEL, 0, 0));
}

void uiComboboxSetSelected(uiCombobox* c, int item) {
    // CB_SETCURSEL sends no CBN_SELCHANGE.
    SendMessageW(c->hwnd, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
}

void uiComboboxOnSelected(uiCombobox* c, void (*f)(uiCombobox* c, void* data), void* data) {
    c->onSelected = f;
    c->onSelectedData = data;
}
