// The GTK list view: a tree view over a list store of texts in a scrolled window, one
// line selected at a time.
#include <vector>

#include "ui/gtk/uipriv.h"

namespace {

void onSelectionChanged(GtkTreeSelection*, uiListView* l) {
    if (!l->setting && l->onChanged != nullptr) l->onChanged(l, l->onChangedData);
}

}  // namespace

uiListView* uiNewListView(const char* name, int columns, const char* const* headings) {
    auto* l = new uiListView{};
    l->columns = columns;
    std::vector<GType> types(static_cast<size_t>(columns), G_TYPE_STRING);
    l->store = gtk_list_store_newv(columns, types.data());
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(l->store));
    g_object_unref(l->store);  // the view holds it
    l->view = GTK_TREE_VIEW(view);
    for (int c = 0; c < columns; ++c) {
        GtkCellRenderer* text = gtk_cell_renderer_text_new();
        GtkTreeViewColumn* column =
            gtk_tree_view_column_new_with_attributes(headings[c], text, "text", c, nullptr);
        gtk_tree_view_column_set_resizable(column, TRUE);
        // The last column takes what the others leave.
        gtk_tree_view_column_set_expand(column, c + 1 == columns);
        gtk_tree_view_append_column(l->view, column);
    }
    GtkTreeSelection* sel = gtk_tree_view_get_selection(l->view);
    gtk_tree_selection_set_mode(sel, GTK_SELECTION_SINGLE);
    g_signal_connect(sel, "changed", G_CALLBACK(onSelectionChanged), l);
    atk_object_set_name(gtk_widget_get_accessible(view), name);

    l->widget = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(l->widget), GTK_SHADOW_IN);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(l->widget), 80);
    gtk_container_add(GTK_CONTAINER(l->widget), view);
    gtk_widget_show_all(l->widget);
    uipriv::freeOnDestroy(l);
    return l;
}

void uiListViewSetRows(uiListView* l, int rows, const char* const* cells) {
    l->setting = true;
    // Filled away from the view: a view (and its accessible) that watched each line
    // go in would take seconds over a hundred thousand of them.
    g_object_ref(l->store);
    gtk_tree_view_set_model(l->view, nullptr);
    gtk_list_store_clear(l->store);
    std::vector<gint> order(static_cast<size_t>(l->columns));
    for (int c = 0; c < l->columns; ++c) order[static_cast<size_t>(c)] = c;
    std::vector<GValue> values(static_cast<size_t>(l->columns));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < l->columns; ++c) {
            GValue& v = values[static_cast<size_t>(c)];
            v = G_VALUE_INIT;
            g_value_init(&v, G_TYPE_STRING);
            g_value_set_string(&v, cells[static_cast<size_t>(r) * l->columns + c]);
        }
        gtk_list_store_insert_with_valuesv(l->store, nullptr, -1, order.data(), values.data(),
                                           l->columns);
        for (GValue& v : values) g_value_unset(&v);
    }
    gtk_tree_view_set_model(l->view, GTK_TREE_MODEL(l->store));
    g_object_unref(l->store);
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(l->view));
    l->setting = false;
}

int uiListViewSelected(uiListView* l) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter at;
    if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(l->view), &model, &at))
        return -1;
    GtkTreePath* path = gtk_tree_model_get_path(model, &at);
    const int row = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
    return row;
}

void uiListViewSetSelected(uiListView* l, int row) {
    l->setting = true;
    GtkTreeSelection* sel = gtk_tree_view_get_selection(l->view);
    if (row < 0) {
        gtk_tree_selection_unselect_all(sel);
    } else {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        // The cursor too, so that the arrow keys go on from the line.
        gtk_tree_view_set_cursor(l->view, path, nullptr, FALSE);
        gtk_tree_selection_select_path(sel, path);
        gtk_tree_path_free(path);
    }
    l->setting = false;
}

void uiListViewOnSelectionChanged(uiListView* l, void (*f)(uiListView* l, void* data), void* data) {
    l->onChanged = f;
    l->onChangedData = data;
}
