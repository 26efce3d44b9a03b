// The GTK push button.
#include <string>

#include "ui/gtk/uipriv.h"
#include "ui/mnemonic.h"

namespace {

void onClicked(GtkButton*, uiButton* b) {
    // A click before a handler is set does nothing.
    if (b->onClicked != nullptr) b->onClicked(b, b->onClickedData);
}

gboolean onKeyPress(GtkWidget*, GdkEventKey* e, GtkWidget* button) {
    // FALSE passes the key on to the window's normal handling, so typing still works, and Escape
    // does nothing here while the button is insensitive.
    if (e->keyval != GDK_KEY_Escape || !gtk_widget_is_sensitive(button)) return FALSE;
    gtk_button_clicked(GTK_BUTTON(button));
    return TRUE;
}

}  // namespace

uiButton* uiNewButton(const char* text) {
    auto* b = new uiButton{};
    b->widget = gtk_button_new_with_label(text);
    gtk_widget_show(b->widget);
    g_signal_connect(b->widget, "clicked", G_CALLBACK(onClicked), b);
    uipriv::freeOnDestroy(b);
    return b;
}

void uiButtonOnClicked(uiButton* b, void (*f)(uiButton* b, void* data), void* data) {
    b->onClicked = f;
    // One handler is kept; a second call replaces the first.
    b->onClickedData = data;
}

void uiButtonSetMnemonic(uiButton* b, char key) {
    const std::string text = gtk_button_get_label(GTK_BUTTON(b->widget));
    const size_t at = ui::mnemonicAt(text, key);
    if (at == std::string::npos) return;
    std::string label;
    for (size_t i = 0; i < text.size(); ++i) {
        if (i == at) label += '_';
        if (text[i] == '_') label += '_';  // a letter of its own, not a mark
        label += text[i];
    }
    gtk_button_set_label(GTK_BUTTON(b->widget), label.c_str());
    gtk_button_set_use_underline(GTK_BUTTON(b->widget), TRUE);
}

void uiButtonSetEscape(uiButton* b) {
    // Needs the button to be inside its window already; before that the topmost widget is no
    // toplevel, and the call returns without effect.
    GtkWidget* top = gtk_widget_get_toplevel(b->widget);
    if (!gtk_widget_is_toplevel(top)) return;
    // Disconnected by GLib when the button goes.
    g_signal_connect_object(top, "key-press-event", G_CALLBACK(onKeyPress), b->widget,
                            static_cast<GConnectFlags>(0));
    gtk_widget_grab_focus(b->widget);
}
