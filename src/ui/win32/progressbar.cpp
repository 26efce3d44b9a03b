// The Win32 progress bar; an indeterminate bar is a marquee.
#include <algorithm>

#include "ui/win32/uipriv.h"

using namespace uipriv;

SIZE uiProgressBar::minimum() {
    return {dluToX(kButtonMinWidthDlu), dluToY(kProgressBarHeightDlu)};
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
