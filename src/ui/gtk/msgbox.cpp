// The GTK message boxes: modal message dialogs, the confirmation with a text view for
// its details.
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

int uiMsgBoxConfirm(uiWindow* parent, const char* title, const char* summary, const char* details,
                    const char* yes, const char* no) {
    GtkWindow* owner = parent ? GTK_WINDOW(parent->c.widget) : nullptr;
    GtkWidget* d = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "%s", summary);
    gtk_window_set_title(GTK_WINDOW(d), title);
    // A message dialog names itself after its type ("Question"); this one is named by
    // its title, as on Windows.
    atk_object_set_name(gtk_widget_get_accessible(d), title);
    GtkWidget* noButton = gtk_dialog_add_button(GTK_DIALOG(d), no, GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(d), yes, GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
    if (details != nullptr && details[0] != '\0') {
        // The view lays its lines out in the background, a screenful first, so that
        // thousands of lines open about as fast as a few. The buffer is filled before
        // the view is made, so that the text is not announced to the accessibility
        // bridge as an insertion into the view.
        GtkTextBuffer* buffer = gtk_text_buffer_new(nullptr);
        gtk_text_buffer_set_text(buffer, details, -1);
        GtkWidget* view = gtk_text_view_new_with_buffer(buffer);
        g_object_unref(buffer);
        // Read-only, but with its caret: the keyboard can select and copy lines.
        gtk_text_view_set_editable(GTK_TEXT_VIEW(view), FALSE);
        gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 4);
        gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 4);
        atk_object_set_name(gtk_widget_get_accessible(view), "Details");
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
        gtk_scrolled_window_set_min_content_width(GTK_SCROLLED_WINDOW(scrolled), 560);
        gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), 260);
        gtk_container_add(GTK_CONTAINER(scrolled), view);
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(d));
        gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
        gtk_widget_show_all(scrolled);
    }
    // The safe answer has the focus, so that a stray Enter or Space gives no.
    gtk_widget_grab_focus(noButton);
    gint r = uipriv::runDialog(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return r == GTK_RESPONSE_ACCEPT;
}
