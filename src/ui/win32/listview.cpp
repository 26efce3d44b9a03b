// The Win32 list view: a list view control in report mode, one line selected at a time,
// the whole line shown as selected.
#include <algorithm>
#include <string>

#include "base/utf.h"
#include "ui/win32/uipriv.h"

using namespace uipriv;

SIZE uiListView::minimum() {
    return {dluToX(120), dluToY(48)};
}

// The control is resized first because the header-based autosize of the last column fills whatever
// width the control then has.
void uiListView::place(const RECT& r) {
    uiControl::place(r);
    // The last column takes what the others leave.
    if (columns > 0) ListView_SetColumnWidth(hwnd, columns - 1, LVSCW_AUTOSIZE_USEHEADER);
}

// Returns true for every item change, even one that calls no handler; other codes are left to the
// caller.
bool uiListView::notify(NMHDR* h) {
    if (h->code != LVN_ITEMCHANGED) return false;
    const auto* nm = reinterpret_cast<NMLISTVIEW*>(h);
    // The XOR keeps only changes of the selected bit, so a move of the focus alone is not
    // reported. Moving the selection deselects one row and selects another, so the handler can run
    // twice for one click.
    const bool selection =
        (nm->uChanged & LVIF_STATE) != 0 && ((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED) != 0;
    if (selection && !setting && onChanged != nullptr) onChanged(this, onChangedData);
    return true;
}

uiListView* uiNewListView(const char* name, int columns, const char* const* headings) {
    auto* l = new uiListView;
    l->columns = columns;
    l->hwnd =
        newChild(WC_LISTVIEWW, tu::toWide(name),
                 LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP,
                 WS_EX_CLIENTEDGE, l);
    // Extended list view styles are set by message after creation; CreateWindowExW does not take
    // them.
    ListView_SetExtendedListViewStyle(l->hwnd, LVS_EX_FULLROWSELECT);
    for (int c = 0; c < columns; ++c) {
        std::wstring heading = tu::toWide(headings[c]);
        LVCOLUMNW lvc{};
        lvc.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        lvc.pszText = heading.data();
        lvc.cx = dluToX(60);
        lvc.iSubItem = c;
        SendMessageW(l->hwnd, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c),
                     reinterpret_cast<LPARAM>(&lvc));
    }
    return l;
}

// Replaces all rows. The cells lie row by row: with 3 columns, row 2, column 1 is cells[7]. While
// setting is true, notify keeps the resulting item changes from the handler.
void uiListViewSetRows(uiListView* l, int rows, const char* const* cells) {
    l->setting = true;
    SendMessageW(l->hwnd, WM_SETREDRAW, FALSE, 0);
    SendMessageW(l->hwnd, LVM_DELETEALLITEMS, 0, 0);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < l->columns; ++c) {
            std::wstring text = tu::toWide(cells[static_cast<size_t>(r) * l->columns + c]);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = r;
            item.iSubItem = c;
            item.pszText = text.data();
            // Column 0 must come first: it inserts the row whose other cells are then filled in.
            SendMessageW(l->hwnd, c == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW,
                         static_cast<WPARAM>(r), reinterpret_cast<LPARAM>(&item));
        }
    }
    // Each column as wide as its widest text or heading; the last takes the rest.
    for (int c = 0; c < l->columns; ++c) {
        ListView_SetColumnWidth(l->hwnd, c, rows > 0 ? LVSCW_AUTOSIZE : LVSCW_AUTOSIZE_USEHEADER);
        const int fit = ListView_GetColumnWidth(l->hwnd, c);
        ListView_SetColumnWidth(l->hwnd, c, LVSCW_AUTOSIZE_USEHEADER);
        // If the texts need 90 pixels and the heading 60, the width goes back to 90.
        if (ListView_GetColumnWidth(l->hwnd, c) < fit) ListView_SetColumnWidth(l->hwnd, c, fit);
    }
    SendMessageW(l->hwnd, WM_SETREDRAW, TRUE, 0);
    // Turning redrawing on again does not itself repaint what changed meanwhile.
    InvalidateRect(l->hwnd, nullptr, TRUE);
    l->setting = false;
}

// Returns -1 when no row is selected.
int uiListViewSelected(uiListView* l) {
    return static_cast<int>(ListView_GetNextItem(l->hwnd, -1, LVNI_SELECTED));
}

// A negative row just clears the selection. The handler is not called for either change.
void uiListViewSetSelected(uiListView* l, int row) {
    l->setting = true;
    ListView_SetItemState(l->hwnd, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (row >= 0) {
        ListView_SetItemState(l->hwnd, row, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(l->hwnd, row, FALSE);
    }
    l->setting = false;
}

// Holds one handler: a later call replaces it, and null turns reporting off.
void uiListViewOnSelectionChanged(uiListView* l, void (*f)(uiListView* l, void* data), void* data) {
    l->onChanged = f;
    l->onChangedData = data;
}
