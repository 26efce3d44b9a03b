// What every backend's control shares: each control is a uiControl, its native handle
// (a GTK widget, a Win32 window) held by the backend's own struct.
// uipriv.h is the backend's own, found in its folder (src/ui/CMakeLists.txt).
#include "uipriv.h"

uiControl* uiControlOf(uiWindow* w) {
    return w;
}
uiControl* uiControlOf(uiBox* b) {
    return b;
}
uiControl* uiControlOf(uiButton* b) {
    return b;
}
uiControl* uiControlOf(uiLabel* l) {
    return l;
}
uiControl* uiControlOf(uiProgressBar* p) {
    return p;
}
uiControl* uiControlOf(uiListView* l) {
    return l;
}
uiControl* uiControlOf(uiCombobox* c) {
    return c;
}
