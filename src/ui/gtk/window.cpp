// The GTK top-level window: a column of an optional empty menu bar and the holder of
// the child, which carries the margin.
#include "ui/gtk/icon.h"
#include "ui/gtk/uipriv.h"

namespace {

// The margin of libui's GTK port.
constexpr int kMargin = 12;

// The size asked for is that of the content area, below the menu bar. What the menu
// bar takes is known only once the window is laid out (GTK gives even an empty bar a
// line), so the first layout of the content corrects the window's size once.
void onFirstContentLayout(GtkWidget* holder, GdkRectangle*, uiWindow* w) {
    g_signal_handlers_disconnect_by_func(holder, (gpointer)onFirstContentLayout, w);
    // GtkBox's allocation leaves out its border, which is the window's margin.
    GtkAllocation got;
    gtk_widget_get_allocation(holder, &got);
    const int border = 2 * static_cast<int>(gtk_container_get_border_width(GTK_CONTAINER(holder)));
    int dw = w->width - (got.width + border), dh = w->height - (got.height + border);
    if (dw == 0 && dh == 0) return;
    int ww = 0, wh = 0;
    gtk_window_get_size(GTK_WINDOW(w->widget), &ww, &wh);
    gtk_window_resize(GTK_WINDOW(w->widget), ww + dw, wh + dh);
}

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, uiWindow* w) {
    if (w->onClosing != nullptr && w->onClosing(w, w->onClosingData) != 0) {
        uiControlDestroy(uiControl(w));
    }
    return TRUE;  // the window goes only through uiControlDestroy
}

}  // namespace

uiWindow* uiNewWindow(const char* title, int width, int height, int hasMenubar) {
    auto* w = new uiWindow{};
    w->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->widget);
    gtk_window_set_title(win, title);
    ui::setWindowIcon(win);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(win), column);
    gtk_widget_show(column);
    if (hasMenubar != 0) {
        GtkWidget* menubar = gtk_menu_bar_new();
        gtk_box_pack_start(GTK_BOX(column), menubar, FALSE, FALSE, 0);
        gtk_widget_show(menubar);
    }
    w->holder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), w->holder, TRUE, TRUE, 0);
    gtk_widget_show(w->holder);

    w->width = width;
    w->height = height;
    gtk_window_set_default_size(win, width, height);
    g_signal_connect(w->holder, "size-allocate", G_CALLBACK(onFirstContentLayout), w);
    g_signal_connect(win, "delete-event", G_CALLBACK(onDeleteEvent), w);
    uipriv::freeOnDestroy(w);
    return w;
}

void uiWindowOnClosing(uiWindow* w, int (*f)(uiWindow* w, void* data), void* data) {
    w->onClosing = f;
    w->onClosingData = data;
}

void uiWindowSetChild(uiWindow* w, uiControl* child) {
    if (w->child != nullptr) gtk_container_remove(GTK_CONTAINER(w->holder), w->child);
    w->child = child ? child->widget : nullptr;
    if (w->child != nullptr) gtk_box_pack_start(GTK_BOX(w->holder), w->child, TRUE, TRUE, 0);
}

void uiWindowSetMargined(uiWindow* w, int margined) {
    gtk_container_set_border_width(GTK_CONTAINER(w->holder), margined ? kMargin : 0);
}

void uiWindowSetBeside(uiWindow* w, uiWindow* owner) {
    GtkWindow* win = GTK_WINDOW(w->widget);
    GtkWindow* own = GTK_WINDOW(owner->widget);
    gtk_window_set_transient_for(win, own);
    // A window of its own, not a dialog centred on the owner.
    gtk_window_set_position(win, GTK_WIN_POS_NONE);
    int ox = 0, oy = 0, ow = 0, oh = 0, width = 0, height = 0;
    gtk_window_get_position(own, &ox, &oy);
    gtk_window_get_size(own, &ow, &oh);
    gtk_window_get_size(win, &width, &height);
    GdkRectangle area{0, 0, 0, 0};
    GdkWindow* at = gtk_widget_get_window(owner->widget);
    GdkDisplay* display = gtk_widget_get_display(owner->widget);
    GdkMonitor* monitor = at != nullptr ? gdk_display_get_monitor_at_window(display, at)
                                        : gdk_display_get_primary_monitor(display);
    if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
    // The frame the window manager adds is not in these sizes: a gap of a margin.
    int x = ox + ow + kMargin;
    if (area.width > 0 && x + width > area.x + area.width && ox - width - kMargin >= area.x)
        x = ox - width - kMargin;
    gtk_window_move(win, x, oy);
}
