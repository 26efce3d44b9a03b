// The GTK message boxes: modal message dialogs.
#include "ui/gtk/uipriv.h"

namespace {

int msgBox(uiWindow* parent, const char* title, const char* description, GtkMessageType type,
           GtkButtonsType buttons, const char* iconName) {
    GtkWindow* owner = parent ? GTK_WINDOW(parent->c.widget) : nullptr;
    const bool heading = title != nullptr && title[0] != '\0';
    GtkWidget* d = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, type, buttons, "%s",
                                          heading ? title : description);
    if (heading) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", description);
    if (iconName != nullptr) {
        // GTK 3 message dialogs show no icon of their own any more.
        GtkWidget* image = gtk_image_new_from_icon_name(iconName, GTK_ICON_SIZE_DIALOG);
        gtk_widget_show(image);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(d), image);
        G_GNUC_END_IGNORE_DEPRECATIONS
    }
    gint r = uipriv::runDialog(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return r;
}

}  // namespace

void uiMsgBox(uiWindow* parent, const char* title, const char* description) {
    msgBox(parent, title, description, GTK_MESSAGE_OTHER, GTK_BUTTONS_OK, nullptr);
}

void uiMsgBoxError(uiWindow* parent, const char* title, const char* description) {
    msgBox(parent, title, description, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "dialog-error");
}

int uiMsgBoxQuestion(uiWindow* parent, const char* title, const char* description) {
    return msgBox(parent, title, description, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, nullptr) ==
           GTK_RESPONSE_YES;
}
