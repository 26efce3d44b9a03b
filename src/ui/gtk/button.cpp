// The GTK push button.
#include "ui/gtk/uipriv.h"

namespace {

void onClicked(GtkButton*, uiButton* b) {
    if (b->onClicked != nullptr) b->onClicked(b, b->onClickedData);
}

}  // namespace

uiButton* uiNewButton(const char* text) {
    auto* b = new uiButton{};
    b->c.widget = gtk_button_new_with_label(text);
    gtk_widget_show(b->c.widget);
    g_signal_connect(b->c.widget, "clicked", G_CALLBACK(onClicked), b);
    uipriv::freeOnDestroy(b);
    return b;
}

void uiButtonOnClicked(uiButton* b, void (*f)(uiButton* b, void* data), void* data) {
    b->onClicked = f;
    b->onClickedData = data;
}
