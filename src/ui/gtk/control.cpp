// What every GTK control does: its uiControl, showing, hiding, enabling, destroying.
#include "ui/gtk/uipriv.h"

// The structs derive from uiControl, so each overload returns the same object through an implicit
// upcast, with no allocation or new owner.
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

// Emits "destroy", whose freeOnDestroy handler deletes the struct, so a control registered there
// leaves c dangling on return.
void uiControlDestroy(uiControl* c) {
    gtk_widget_destroy(c->widget);
}
