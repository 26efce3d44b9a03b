// The GTK message boxes: modal message dialogs, and the confirmation, a dialog with a
// table under its summary.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ui/gtk/uipriv.h"

namespace {

int msgBox(uiWindow* parent, const char* title, const char* description, GtkMessageType type,
           GtkButtonsType buttons, const char* iconName) {
    GtkWindow* owner = parent ? GTK_WINDOW(parent->widget) : nullptr;
    const bool heading = title != nullptr && title[0] != '\0';
    GtkWidget* d = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, type, buttons, "%s",
                                          heading ? title : description);
    if (heading) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(d), "%s", description);
    // Titled as the program's window is: the box may belong to one of its other windows.
    GtkWindow* top = owner;
    while (top != nullptr && gtk_window_get_transient_for(top) != nullptr)
        top = gtk_window_get_transient_for(top);
    if (top != nullptr && gtk_window_get_title(top) != nullptr)
        gtk_window_set_title(GTK_WINDOW(d), gtk_window_get_title(top));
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

namespace {

// A size that fits the screen the dialog opens on: up to 900 x 640, at most nine tenths
// of the monitor's work area.
void fitScreen(GtkWindow* w, GtkWindow* owner) {
    int width = 900, height = 640;
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* at = owner ? gtk_widget_get_window(GTK_WIDGET(owner)) : nullptr;
    GdkMonitor* monitor = at ? gdk_display_get_monitor_at_window(display, at)
                             : gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
    if (monitor != nullptr) {
        GdkRectangle work;
        gdk_monitor_get_workarea(monitor, &work);
        width = std::min(width, work.width * 9 / 10);
        height = std::min(height, work.height * 9 / 10);
    }
    gtk_window_set_default_size(w, width, height);
}

// A cell that holds a change from one value to another ("10 → 12").
bool isChange(const char* text) {
    return text != nullptr && std::strstr(text, "\u2192") != nullptr;
}

// Shows a cell bold where it holds a change.
void markChange(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter,
                gpointer column) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, iter, GPOINTER_TO_INT(column), &text, -1);
    g_object_set(cell, "text", text, "weight",
                 isChange(text) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL, nullptr);
    g_free(text);
}

// The chosen line's last cell (a note that its column may cut off), in full in the
// label under the table; empty while no line is chosen.
void showNote(GtkTreeSelection* selection, GtkLabel* note) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter it;
    gchar* text = nullptr;
    if (gtk_tree_selection_get_selected(selection, &model, &it))
        gtk_tree_model_get(model, &it, gtk_tree_model_get_n_columns(model) - 1, &text, -1);
    gtk_label_set_text(note, text != nullptr ? text : "");
    g_free(text);
}

// The table: one text column per heading, the cells as given, in a view that scrolls.
GtkWidget* tableView(int columns, const char* const* headings, int rows, const char* const* cells) {
    std::vector<GType> types(static_cast<size_t>(columns), G_TYPE_STRING);
    GtkListStore* store = gtk_list_store_newv(columns, types.data());
    std::vector<gint> order(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) order[static_cast<size_t>(c)] = c;
    std::vector<GValue> values(static_cast<size_t>(columns));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            GValue& v = values[static_cast<size_t>(c)];
            v = G_VALUE_INIT;
            g_value_init(&v, G_TYPE_STRING);
            g_value_set_static_string(&v, cells[static_cast<size_t>(r) * columns + c]);
        }
        gtk_list_store_insert_with_valuesv(store, nullptr, -1, order.data(), values.data(),
                                           columns);
        for (GValue& v : values) g_value_unset(&v);
    }
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    g_object_unref(store);
    // Columns of a fixed width that the user may drag, every line as high as the first:
    // no line is measured as it shows, so thousands open as fast as a few. Each is as
    // wide as its heading and the texts of its first lines; the last takes the rest.
    constexpr int kMeasured = 300, kMinWidth = 40, kMaxWidth = 360, kExtra = 16;
    PangoLayout* layout = gtk_widget_create_pango_layout(view, nullptr);
    PangoLayout* bold = gtk_widget_create_pango_layout(view, nullptr);
    PangoAttrList* boldAttrs = pango_attr_list_new();
    pango_attr_list_insert(boldAttrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    pango_layout_set_attributes(bold, boldAttrs);
    pango_attr_list_unref(boldAttrs);
    for (int c = 0; c < columns; ++c) {
        // The headings are bold, as the changed cells are.
        auto widthOf = [&](const char* text, bool heading = false) {
            PangoLayout* l = heading || isChange(text) ? bold : layout;
            pango_layout_set_text(l, text, -1);
            int w = 0;
            pango_layout_get_pixel_size(l, &w, nullptr);
            return w;
        };
        int width = widthOf(headings[c], true);
        for (int r = 0; r < std::min(rows, kMeasured); ++r)
            width = std::max(width, widthOf(cells[static_cast<size_t>(r) * columns + c]));
        width = std::clamp(width + kExtra, kMinWidth, kMaxWidth);
        GtkCellRenderer* text = gtk_cell_renderer_text_new();
        GtkTreeViewColumn* column =
            gtk_tree_view_column_new_with_attributes(headings[c], text, "text", c, nullptr);
        // A changed value ("old → new") stands out.
        gtk_tree_view_column_set_cell_data_func(column, text, markChange, GINT_TO_POINTER(c),
                                                nullptr);
        gtk_tree_view_column_set_resizable(column, TRUE);
        gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(column, width);
        gtk_tree_view_column_set_expand(column, c + 1 == columns);
        gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    }
    g_object_unref(layout);
    g_object_unref(bold);
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(view), TRUE);
    atk_object_set_name(gtk_widget_get_accessible(view), "Details");
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(scrolled), 120);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    gtk_widget_set_vexpand(scrolled, TRUE);
    gtk_widget_set_hexpand(scrolled, TRUE);
    return scrolled;
}

}  // namespace

int uiMsgBoxConfirm(uiWindow* parent, const char* title, const char* summary, int columns,
                    const char* const* headings, int rows, const char* const* cells,
                    const char* yes, const char* no, const char* entry, const char* initial,
                    char** entered) {
    if (entered != nullptr) *entered = nullptr;
    GtkWindow* owner = parent ? GTK_WINDOW(parent->widget) : nullptr;
    GtkWidget* d = uipriv::alertDialog(owner, title);
    GtkWidget* noButton = gtk_dialog_add_button(GTK_DIALOG(d), no, GTK_RESPONSE_CANCEL);
    // Without a yes the box only shows, and has no field.
    if (yes != nullptr) gtk_dialog_add_button(GTK_DIALOG(d), yes, GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);

    uipriv::dialogText(GTK_DIALOG(d), summary, 80);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(d));
    if (rows > 0) {
        GtkWidget* scrolled = tableView(columns, headings, rows, cells);
        gtk_box_pack_start(GTK_BOX(area), scrolled, TRUE, TRUE, 0);
        GtkWidget* note = gtk_label_new("");
        gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
        gtk_label_set_xalign(GTK_LABEL(note), 0);
        gtk_label_set_selectable(GTK_LABEL(note), TRUE);
        gtk_label_set_width_chars(GTK_LABEL(note), 60);
        gtk_widget_set_can_focus(note, FALSE);
        gtk_box_pack_start(GTK_BOX(area), note, FALSE, FALSE, 0);
        GtkTreeView* view = GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(scrolled)));
        // Disconnected by GLib when the label goes.
        g_signal_connect_object(gtk_tree_view_get_selection(view), "changed", G_CALLBACK(showNote),
                                note, static_cast<GConnectFlags>(0));
        fitScreen(GTK_WINDOW(d), owner);
    }
    GtkWidget* field = nullptr;
    if (entry != nullptr && yes != nullptr) {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
        GtkWidget* name = gtk_label_new(entry);
        field = gtk_entry_new();
        // One line: text pasted with line breaks keeps its first line only.
        g_object_set(field, "truncate-multiline", TRUE, nullptr);
        // Enter in the field answers nothing: the reason typed stays for Upload.
        gtk_entry_set_activates_default(GTK_ENTRY(field), FALSE);
        if (initial != nullptr) gtk_entry_set_text(GTK_ENTRY(field), initial);
        gtk_widget_set_hexpand(field, TRUE);
        gtk_label_set_mnemonic_widget(GTK_LABEL(name), field);
        atk_object_set_name(gtk_widget_get_accessible(field), entry);
        gtk_box_pack_start(GTK_BOX(row), name, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(row), field, TRUE, TRUE, 0);
        gtk_box_pack_start(GTK_BOX(area), row, FALSE, FALSE, 0);
    }
    gtk_widget_show_all(area);
    // The safe answer has the focus, so that a stray Enter or Space gives no.
    gtk_widget_grab_focus(noButton);
    gint r = uipriv::runDialog(GTK_DIALOG(d));
    if (r == GTK_RESPONSE_ACCEPT && entered != nullptr) {
        *entered = g_strdup(field != nullptr ? gtk_entry_get_text(GTK_ENTRY(field)) : "");
    }
    gtk_widget_destroy(d);
    return r == GTK_RESPONSE_ACCEPT;
}

void uiFreeText(char* text) {
    g_free(text);
}
