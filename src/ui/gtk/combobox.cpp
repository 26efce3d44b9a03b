// The GTK drop-down list: a combo box of texts.
#include "ui/gtk/uipriv.h"

namespace {

void onChanged(GtkComboBox*, uiCombobox* c) {
    if (!c->setting && c->onSelected != nullptr) c->onSelected(c, c->onSelectedData);
}

}  // namespace

uiCombobox* uiNewCombobox(void) {
    auto* c = new uiCombobox{};
    c->widget = gtk_combo_box_text_new();
    g_signal_connect(c->widget, "changed", G_CALLBACK(onChanged), c);
    gtk_widget_show(c->widget);
    uipriv::freeOnDestroy(c);
    return c;
}

void uiComboboxAppend(uiCombobox* c, const char* text) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c->widget), text);
}

void uiComboboxClear(uiCombobox* c) {
    c->setting = true;
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(c->widget));
    c->setting = false;
}

int uiComboboxSelected(uiCombobox* c) {
    return gtk_combo_box_get_active(GTK_COMBO_BOX(c->widget));
}

void uiComboboxSetSelected(uiCombobox* c, int item) {
    c->setting = true;
    gtk_combo_box_set_active(GTK_COMBO_BOX(c->widget), item);
    c->setting = false;
}

void uiComboboxOnSelected(uiCombobox* c, void (*f)(uiCombobox* c, void* data), void* data) {
    c->onSelected = f;
    c->onSelectedData = data;
}
