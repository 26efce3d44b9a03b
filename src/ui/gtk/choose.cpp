// The GTK choice of one line: a dialog with a list under its description.
#include "ui/gtk/uipriv.h"

namespace {

// OK takes the chosen line, and Enter with it, once one is chosen.
void onSelection(GtkTreeSelection* selection, GtkDialog* d) {
    const bool chosen = gtk_tree_selection_count_selected_rows(selection) > 0;
    gtk_dialog_set_response_sensitive(d, GTK_RESPONSE_OK, chosen);
    gtk_dialog_set_default_response(d, chosen ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
}

// Enter on a line, or a double click, answers with it.
void onActivated(GtkTreeView*, GtkTreePath*, GtkTreeViewColumn*, GtkDialog* d) {
    gtk_dialog_response(d, GTK_RESPONSE_OK);
}

// While no line is chosen, the list's cursor is not a choice: Down or Up chooses the
// first line, and Enter answers nothing. Escape is the dialog's: it cancels.
gboolean onKey(GtkWidget* list, GdkEventKey* e, gpointer) {
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
    if (gtk_tree_selection_count_selected_rows(selection) > 0) return FALSE;
    switch (e->keyval) {
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up: {
            GtkTreePath* first = gtk_tree_path_new_first();
            gtk_tree_view_set_cursor(GTK_TREE_VIEW(list), first, nullptr, FALSE);
            gtk_tree_path_free(first);
            return TRUE;
        }
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
        case GDK_KEY_space:
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

int uiMsgBoxChoose(uiWindow* parent, const char* title, const char* description, int n,
                   const char* const* choices, const char* ok, const char* cancel, int first) {
    GtkWindow* owner = parent ? GTK_WINDOW(parent->widget) : nullptr;
    GtkWidget* d = uipriv::alertDialog(owner, title);
    gtk_dialog_add_button(GTK_DIALOG(d), cancel, GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(d), ok, GTK_RESPONSE_OK);

    GtkWidget* label = uipriv::dialogText(GTK_DIALOG(d), description, 60);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));

    GtkListStore* store = gtk_list_store_new(1, G_TYPE_STRING);
    for (int i = 0; i < n; ++i)
        gtk_list_store_insert_with_values(store, nullptr, -1, 0, choices[i], -1);
    GtkWidget* list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    gtk_tree_view_append_column(GTK_TREE_VIEW(list),
                                gtk_tree_view_column_new_with_attributes(
                                    "", gtk_cell_renderer_text_new(), "text", 0, nullptr));
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(list), FALSE);
    atk_object_set_name(gtk_widget_get_accessible(list), title);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), list);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
    g_signal_connect(selection, "changed", G_CALLBACK(onSelection), d);
    g_signal_connect(list, "row-activated", G_CALLBACK(onActivated), d);
    g_signal_connect(list, "key-press-event", G_CALLBACK(onKey), nullptr);
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(list), FALSE);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scrolled), TRUE);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scrolled), 300);
    gtk_container_add(GTK_CONTAINER(scrolled), list);
    gtk_widget_set_vexpand(scrolled, TRUE);
    gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);

    gtk_widget_show_all(area);
    // The list has the focus, with nothing chosen unless a line is given. Taking the
    // focus puts the list's cursor on its first line and, in a single choice, chooses
    // it: the focus is taken as a multiple choice, which only moves the cursor.
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_MULTIPLE);
    gtk_widget_grab_focus(list);
    gtk_tree_selection_unselect_all(selection);
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
    if (first >= 0 && first < n) {
        // A line chosen for the user: Enter takes it.
        GtkTreePath* path = gtk_tree_path_new_from_indices(first, -1);
        gtk_tree_view_set_cursor(GTK_TREE_VIEW(list), path, nullptr, FALSE);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
    }
    onSelection(selection, GTK_DIALOG(d));
    int chosen = -1;
    if (uipriv::runDialog(GTK_DIALOG(d)) == GTK_RESPONSE_OK) {
        GtkTreeModel* model = nullptr;
        GtkTreeIter it;
        if (gtk_tree_selection_get_selected(selection, &model, &it)) {
            GtkTreePath* path = gtk_tree_model_get_path(model, &it);
            chosen = gtk_tree_path_get_indices(path)[0];
            gtk_tree_path_free(path);
        }
    }
    g_signal_handlers_disconnect_by_data(selection, d);
    gtk_widget_destroy(d);
    return chosen;
}
