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

}  // namespace

int uiMsgBoxChoose(uiWindow* parent, const char* title, const char* description, int n,
                   const char* const* choices, const char* ok, const char* cancel, int first) {
    GtkWindow* owner = parent ? GTK_WINDOW(parent->widget) : nullptr;
    GtkWidget* d = uipriv::alertDialog(owner, title);
    GtkWidget* cancelButton = gtk_dialog_add_button(GTK_DIALOG(d), cancel, GTK_RESPONSE_CANCEL);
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
    // Unless a line is given, nothing is chosen: Cancel has the focus and is the
    // default, so that a stray Enter or Space chooses nothing; Tab reaches the list.
    gtk_tree_selection_unselect_all(selection);
    if (first >= 0 && first < n) {
        // A line chosen for the user: the list has the focus, Enter takes it.
        GtkTreePath* path = gtk_tree_path_new_from_indices(first, -1);
        gtk_tree_view_set_cursor(GTK_TREE_VIEW(list), path, nullptr, FALSE);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_path_free(path);
    }
    onSelection(selection, GTK_DIALOG(d));
    gtk_widget_grab_focus(first >= 0 && first < n ? list : cancelButton);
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
