// The Win32 vertical box: a container window whose children are placed by the portable
// box layout (ui/boxlayout.h).
#include <algorithm>

#include "ui/win32/uipriv.h"

using namespace uipriv;

namespace uipriv {

LRESULT CALLBACK containerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && forwardCommand(wParam, lParam)) return 0;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace uipriv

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
