// The GTK label: one line, left-aligned.
#include "ui/gtk/uipriv.h"

uiLabel* uiNewLabel(const char* text) {
    auto* l = new uiLabel{};
    l->widget = gtk_label_new(text);
    GtkLabel* label = GTK_LABEL(l->widget);
    gtk_label_set_xalign(label, 0.0f);
    // In a stretchy place the line stays at the bottom, beside what follows it.
    gtk_label_set_yalign(label, 1.0f);
    // A long text (a port's name) is cut short rather than widening the window.
    gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
    gtk_widget_show(l->widget);
    uipriv::freeOnDestroy(l);
    return l;
}

void uiLabelSetText(uiLabel* l, const char* text) {
    gtk_label_set_text(GTK_LABEL(l->widget), text);
}
