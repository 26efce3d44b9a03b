// What every GTK control does: showing, hiding, enabling, destroying.
#include "ui/gtk/uipriv.h"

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
