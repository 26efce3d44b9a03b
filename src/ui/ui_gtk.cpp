// GTK 3 backend of the GUI layer and of the file dialogs.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "ui/filedialog.h"
#include "ui/icon_gtk.h"
#include "ui/ui.h"

// Each control's struct starts with its uiControl, so a pointer to the struct and a
// pointer to that first member are interchangeable (all of them stay standard-layout).
struct uiControl {
    GtkWidget* widget;
};

struct uiWindow {
    uiControl c;
    GtkWidget* holder;  // holds the child below the menu bar; carries the margin
    int width, height;  // of the content area, as created
    GtkWidget* child;
    int (*onClosing)(uiWindow* w, void* data);
    void* onClosingData;
};

struct uiBox {
    uiControl c;
    GtkSizeGroup* stretchy;  // stretchy children get equal heights
};

struct uiButton {
    uiControl c;
    void (*onClicked)(uiButton* b, void* data);
    void* onClickedData;
};

struct uiLabel {
    uiControl c;
};

struct uiProgressBar {
    uiControl c;
    guint pulser;  // the timer that moves an indeterminate bar; 0 for none
};

namespace {

// The spacing of libui's GTK port.
constexpr int kMargin = 12;
constexpr int kPadding = 6;

int (*shouldQuit)(void* data) = nullptr;
void* shouldQuitData = nullptr;

// Set once the program has agreed to end: dialogs still open are closed, and no new
// one is shown, so that a handler waiting in one returns to the loop, which then ends.
bool quitting = false;
std::vector<GtkDialog*> runningDialogs;

gint runDialog(GtkDialog* d) {
    if (quitting) return GTK_RESPONSE_DELETE_EVENT;
    runningDialogs.push_back(d);
    gint r = gtk_dialog_run(d);
    std::erase(runningDialogs, d);
    return r;
}

gboolean quitLoop(gpointer) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

// Log-off and shut-down reach the program as SIGTERM or SIGHUP.
gboolean onQuitSignal(gpointer) {
    if (quitting) return G_SOURCE_CONTINUE;
    if (shouldQuit != nullptr && shouldQuit(shouldQuitData) == 0) return G_SOURCE_CONTINUE;
    quitting = true;
    for (GtkDialog* d : std::vector<GtkDialog*>(runningDialogs)) {
        gtk_dialog_response(d, GTK_RESPONSE_DELETE_EVENT);
    }
    uiQuit();
    return G_SOURCE_CONTINUE;
}

// The tool writes no file but the user's workbook, so the file chooser keeps its
// remembered state (last folder, size, sort order) in memory instead of the user's
// settings store, and nothing is added to the recently used files. The file chooser
// looks its settings object up under this key on GtkSettings before creating one.
void keepDialogStateInMemory() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return;
    g_object_set(settings, "gtk-recent-files-enabled", FALSE, nullptr);
    GSettingsSchemaSource* src = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        src ? g_settings_schema_source_lookup(src, "org.gtk.Settings.FileChooser", TRUE) : nullptr;
    if (schema == nullptr) return;
    g_settings_schema_unref(schema);
    GSettingsBackend* backend = g_memory_settings_backend_new();
    GSettings* fc = g_settings_new_with_backend("org.gtk.Settings.FileChooser", backend);
    g_object_unref(backend);
    g_settings_delay(fc);
    g_object_set_qdata_full(G_OBJECT(settings),
                            g_quark_from_static_string("-gtk-file-chooser-settings"), fc,
                            g_object_unref);
}

template <class T>
void freeOnDestroy(T* control) {
    g_signal_connect_swapped(control->c.widget, "destroy", G_CALLBACK(+[](T* t) { delete t; }),
                             control);
}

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
    gtk_window_get_size(GTK_WINDOW(w->c.widget), &ww, &wh);
    gtk_window_resize(GTK_WINDOW(w->c.widget), ww + dw, wh + dh);
}

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, uiWindow* w) {
    if (w->onClosing != nullptr && w->onClosing(w, w->onClosingData) != 0) {
        uiControlDestroy(uiControl(w));
    }
    return TRUE;  // the window goes only through uiControlDestroy
}

void onClicked(GtkButton*, uiButton* b) {
    if (b->onClicked != nullptr) b->onClicked(b, b->onClickedData);
}

struct QueuedTask {
    void (*f)(void*);
    void* data;
};

gboolean runQueued(gpointer p) {
    auto* t = static_cast<QueuedTask*>(p);
    t->f(t->data);
    delete t;
    return G_SOURCE_REMOVE;
}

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
    gint r = runDialog(GTK_DIALOG(d));
    gtk_widget_destroy(d);
    return r;
}

}  // namespace

const char* uiInit(uiInitOptions*) {
    // No command line for GTK: the program's only option is its own -p.
    if (!gtk_init_check(nullptr, nullptr)) return g_strdup("cannot open the display");
    keepDialogStateInMemory();
    g_unix_signal_add(SIGTERM, onQuitSignal, nullptr);
    g_unix_signal_add(SIGHUP, onQuitSignal, nullptr);
    return nullptr;
}

void uiFreeInitError(const char* err) {
    g_free(const_cast<char*>(err));
}

void uiMain(void) {
    gtk_main();
}

void uiQuit(void) {
    g_idle_add(quitLoop, nullptr);
}

void uiQueueMain(void (*f)(void* data), void* data) {
    g_idle_add(runQueued, new QueuedTask{f, data});
}

void uiOnShouldQuit(int (*f)(void* data), void* data) {
    shouldQuit = f;
    shouldQuitData = data;
}

uiControl* uiControlOf(uiWindow* w) {
    return reinterpret_cast<uiControl*>(w);
}
uiControl* uiControlOf(uiBox* b) {
    return reinterpret_cast<uiControl*>(b);
}
uiControl* uiControlOf(uiButton* b) {
    return reinterpret_cast<uiControl*>(b);
}
uiControl* uiControlOf(uiLabel* l) {
    return reinterpret_cast<uiControl*>(l);
}
uiControl* uiControlOf(uiProgressBar* p) {
    return reinterpret_cast<uiControl*>(p);
}

void uiControlShow(uiControl* c) {
    gtk_widget_show(c->widget);
}

void uiControlHide(uiControl* c) {
    gtk_widget_hide(c->widget);
}

void uiControlEnable(uiControl* c) {
    gtk_widget_set_sensitive(c->widget, TRUE);
}

void uiControlDisable(uiControl* c) {
    gtk_widget_set_sensitive(c->widget, FALSE);
}

void uiControlDestroy(uiControl* c) {
    gtk_widget_destroy(c->widget);
}

uiWindow* uiNewWindow(const char* title, int width, int height, int hasMenubar) {
    auto* w = new uiWindow{};
    w->c.widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* win = GTK_WINDOW(w->c.widget);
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
    freeOnDestroy(w);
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

uiBox* uiNewVerticalBox(void) {
    auto* b = new uiBox{};
    b->c.widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    b->stretchy = gtk_size_group_new(GTK_SIZE_GROUP_VERTICAL);
    gtk_widget_show(b->c.widget);
    // Released with the box's last reference, after its children have left the group.
    g_object_set_data_full(G_OBJECT(b->c.widget), "tu-stretchy", b->stretchy, g_object_unref);
    freeOnDestroy(b);
    return b;
}

void uiBoxAppend(uiBox* b, uiControl* child, int stretchy) {
    gtk_box_pack_start(GTK_BOX(b->c.widget), child->widget, stretchy != 0, TRUE, 0);
    if (stretchy != 0) gtk_size_group_add_widget(b->stretchy, child->widget);
}

void uiBoxSetPadded(uiBox* b, int padded) {
    gtk_box_set_spacing(GTK_BOX(b->c.widget), padded ? kPadding : 0);
}

uiButton* uiNewButton(const char* text) {
    auto* b = new uiButton{};
    b->c.widget = gtk_button_new_with_label(text);
    gtk_widget_show(b->c.widget);
    g_signal_connect(b->c.widget, "clicked", G_CALLBACK(onClicked), b);
    freeOnDestroy(b);
    return b;
}

void uiButtonOnClicked(uiButton* b, void (*f)(uiButton* b, void* data), void* data) {
    b->onClicked = f;
    b->onClickedData = data;
}

uiLabel* uiNewLabel(const char* text) {
    auto* l = new uiLabel{};
    l->c.widget = gtk_label_new(text);
    GtkLabel* label = GTK_LABEL(l->c.widget);
    gtk_label_set_xalign(label, 0.0f);
    // A long text (a port's name) is cut short rather than widening the window.
    gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
    gtk_widget_show(l->c.widget);
    freeOnDestroy(l);
    return l;
}

void uiLabelSetText(uiLabel* l, const char* text) {
    gtk_label_set_text(GTK_LABEL(l->c.widget), text);
}

uiProgressBar* uiNewProgressBar(void) {
    auto* p = new uiProgressBar{};
    p->c.widget = gtk_progress_bar_new();
    gtk_widget_set_valign(p->c.widget, GTK_ALIGN_CENTER);
    gtk_widget_show(p->c.widget);
    g_signal_connect_swapped(p->c.widget, "destroy", G_CALLBACK(+[](uiProgressBar* bar) {
                                 if (bar->pulser != 0) g_source_remove(bar->pulser);
                                 bar->pulser = 0;
                             }),
                             p);
    freeOnDestroy(p);
    return p;
}

void uiProgressBarSetValue(uiProgressBar* p, int value) {
    GtkProgressBar* bar = GTK_PROGRESS_BAR(p->c.widget);
    if (value < 0) {
        // GTK moves an indeterminate bar one step per pulse.
        if (p->pulser == 0) {
            gtk_progress_bar_pulse(bar);
            p->pulser = g_timeout_add(
                100,
                +[](gpointer data) -> gboolean {
                    gtk_progress_bar_pulse(GTK_PROGRESS_BAR(data));
                    return G_SOURCE_CONTINUE;
                },
                bar);
        }
        return;
    }
    if (p->pulser != 0) {
        g_source_remove(p->pulser);
        p->pulser = 0;
    }
    gtk_progress_bar_set_fraction(bar, std::min(value, 100) / 100.0);
}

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

namespace ui {

namespace {

// GTK's patterns are case-sensitive; the dialogs of other systems match extensions
// without regard to case, so "xlsx" becomes "*.[xX][lL][sS][xX]".
std::string extensionPattern(const std::string& ext) {
    if (ext == "*") return "*";
    std::string p = "*.";
    for (char ch : ext) {
        char lo = g_ascii_tolower(ch), up = g_ascii_toupper(ch);
        if (lo == up) {
            p += ch;
        } else {
            p += {'[', lo, up, ']'};
        }
    }
    return p;
}

FileDialogResult runFileDialog(const FileDialogRequest& req, GtkFileChooserAction action) {
    // runDialog would refuse to show it too, but building a file chooser already lists
    // the start folder and watches the volumes, which the ending program can skip.
    if (quitting) return std::nullopt;
    const bool open = action == GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* d = gtk_file_chooser_dialog_new(req.title.c_str(), nullptr, action, "_Cancel",
                                               GTK_RESPONSE_CANCEL, open ? "_Open" : "_Save",
                                               GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(fc, TRUE);
    gtk_file_chooser_set_do_overwrite_confirmation(fc, !open);
    if (!req.startDir.empty()) {
        gchar* dir = g_canonicalize_filename(req.startDir.c_str(), nullptr);
        gtk_file_chooser_set_current_folder(fc, dir);
        g_free(dir);
    }
    for (size_t i = 0; i < req.filters.size(); ++i) {
        GtkFileFilter* f = gtk_file_filter_new();
        gtk_file_filter_set_name(f, req.filters[i].name.c_str());
        for (const std::string& ext : req.filters[i].extensions) {
            gtk_file_filter_add_pattern(f, extensionPattern(ext).c_str());
        }
        gtk_file_chooser_add_filter(fc, f);
        if (i == 0) gtk_file_chooser_set_filter(fc, f);
    }

    FileDialogResult result = std::nullopt;
    while (runDialog(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(fc);
        if (name == nullptr) {
            result = tu::fail("the chosen file is not on a local disk");
            break;
        }
        std::string path = name;
        g_free(name);
        // The open dialog takes only an existing file; a typed name of a missing one
        // leaves it open.
        if (open && !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) continue;
        result = std::optional<std::string>(std::move(path));
        break;
    }
    gtk_widget_destroy(d);
    return result;
}

}  // namespace

FileDialogResult openFileDialog(const FileDialogRequest& req) {
    return runFileDialog(req, GTK_FILE_CHOOSER_ACTION_OPEN);
}

FileDialogResult saveFileDialog(const FileDialogRequest& req) {
    return runFileDialog(req, GTK_FILE_CHOOSER_ACTION_SAVE);
}

}  // namespace ui
