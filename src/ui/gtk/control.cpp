// What every GTK control does: its uiControl, showing, hiding, enabling, destroying.
#include "ui/gtk/uipriv.h"

uiControl* uiControlOf(uiWindow* w) {
    return reinterpret_cast<uiControl*>(w);
}
uiControl* uiControlOf(uiBox* b) {
    return reinterpret_cast<uiControl*>(b);
}
uiControl* uiControlOf(uiButton* b) {
    return reinterpret_cast<uiControl*>(b);
}
uiControl* uiControlOf(uiLabel* l) {
    return reinterpret_cast<uiControl*>(l);
}
uiControl* uiControlOf(uiProgressBar* p) {
    return reinterpret_cast<uiControl*>(p);
}

void uiControlShow(uiControl* c) {
    gtk_widget_show(c->widget);
}

void uiControlHide(uiControl* c) {
    gtk_widget_hide(c->widget);
}

void uiControlEnable(uiControl* c) {
    gtk_widget_set_sensitive(c->widget, TRUE);
}

void uiControlDisable(uiControl* c) {
    gtk_widget_set_sensitive(c->widget, FALSE);
}

void uiControlDestroy(uiControl* c) {
    gtk_widget_destroy(c->widget);
}
