// The Win32 boxes: a container window whose children are placed by the portable box
// layout (ui/boxlayout.h), down the box or across it.
#include <algorithm>

#include "ui/win32/uipriv.h"

using namespace uipriv;

namespace uipriv {

// Passes the messages of a box's children to the controls they come from, and measures and places
// those children along one axis. minimum and place both take the shown children from items, so the
// size asked for and the size given rest on the same list. Appending a child or changing the
// padding starts a new layout from the window down.
LRESULT CALLBACK containerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_COMMAND && forwardCommand(wParam, lParam)) return 0;
    if (msg == WM_NOTIFY && forwardNotify(lParam)) return 0;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace uipriv

namespace {

// A hidden child takes no room: it is laid out with no height and no padding.
bool shown(const uiControl* c) {
    // The child's own style bit is read, not IsWindowVisible, which is also false while a parent
    // is hidden.
    return (GetWindowLongW(c->hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

}  // namespace

std::vector<ui::BoxItem> uiBox::items(LONG* across) {
    std::vector<ui::BoxItem> result;
    for (const Child& c : children) {
        if (!shown(c.control)) continue;
        SIZE m = c.control->minimum();
        result.push_back({static_cast<int>(vertical ? m.cy : m.cx), c.stretchy});
        // This only grows, so the caller starts it at zero.
        if (across != nullptr) *across = std::max(*across, vertical ? m.cx : m.cy);
    }
    return result;
}

int uiBox::padding() const {
    if (!padded) return 0;
    return vertical ? dluToY(kPaddingDlu) : dluToX(kPaddingDlu);
}

SIZE uiBox::minimum() {
    SIZE s{0, 0};
    if (vertical) {
        s.cy = ui::boxMinimum(padding(), items(&s.cx));
    } else {
        s.cx = ui::boxMinimum(padding(), items(&s.cy));
    }
    return s;
}

void uiBox::place(const RECT& r) {
    uiControl::place(r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    auto spans = ui::layoutBox(vertical ? height : width, padding(), items());
    size_t i = 0;
    for (const Child& c : children) {
        // spans has entries for shown children only, so this test must match the one in items or
        // later children take the wrong span.
        if (!shown(c.control)) continue;
        const ui::BoxSpan& s = spans[i];
        RECT cr = vertical ? RECT{0, s.offset, width, s.offset + s.size}
                           : RECT{s.offset, 0, s.offset + s.size, height};
        c.control->place(cr);
        ++i;
    }
}

namespace {

uiBox* newBox(bool vertical) {
    auto* b = new uiBox;
    b->vertical = vertical;
    b->hwnd = newChild(kContainerClass, L"", 0, WS_EX_CONTROLPARENT, b);
    return b;
}

}  // namespace

uiBox* uiNewVerticalBox(void) {
    return newBox(true);
}

uiBox* uiNewHorizontalBox(void) {
    return newBox(false);
}

void uiBoxAppend(uiBox* b, uiControl* child, int stretchy) {
    b->children.push_back({child, stretchy != 0});
    adopt(b, child);
    // This climbs from the parent that adopt has just set, so it comes last.
    child->relayout();
}

void uiBoxSetPadded(uiBox* b, int padded) {
    b->padded = padded != 0;
    b->relayout();
}
