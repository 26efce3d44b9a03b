/*
 * Decodes the embedded PNGs into pixbufs and hands them to the window as one icon list, leaving
 * out images that fail to decode.
 */
#include "ui/gtk/icon.h"

namespace ui {

void setWindowIcon(GtkWindow* window) {
    GList* icons = nullptr;
    for (size_t i = 0; i < kWindowIconCount; ++i) {
        GInputStream* in = g_memory_input_stream_new_from_data(
            kWindowIcons[i].data, static_cast<gssize>(kWindowIcons[i].size), nullptr);
        GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
        g_object_unref(in);
        if (icon != nullptr) icons = g_list_append(icons, icon);
    }
    gtk_window_set_icon_list(window, icons);
    // The window holds its own references; these are ours.
    g_list_free_full(icons, g_object_unref);
}

}  // namespace ui
