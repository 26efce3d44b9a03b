// The GTK main loop: start-up, the end of the loop, queued tasks and the program's
// end at log-off or shut-down.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <vector>

#include "ui/gtk/uipriv.h"
#include "ui/taskqueue.h"

namespace {

int (*shouldQuit)(void* data) = nullptr;
void* shouldQuitData = nullptr;

std::vector<GtkDialog*> runningDialogs;

}  // namespace

namespace uipriv {

bool quitting = false;

GtkWidget* alertDialog(GtkWindow* owner, const char* title) {
    GtkWidget* d = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(d), title);
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    if (owner) gtk_window_set_transient_for(GTK_WINDOW(d), owner);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(d), TRUE);
    AtkObject* acc = gtk_widget_get_accessible(d);
    atk_object_set_role(acc, ATK_ROLE_ALERT);
    atk_object_set_name(acc, title);
    return d;
}

GtkWidget* dialogText(GtkDialog* d, const char* text, int widthChars) {
    GtkWidget* area = gtk_dialog_get_content_area(d);
    gtk_container_set_border_width(GTK_CONTAINER(area), 12);
    gtk_box_set_spacing(GTK_BOX(area), 12);
    GtkWidget* label = gtk_label_new(text);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    // A word longer than a line (a long name, a device's reply) breaks too, so that it
    // cannot make the dialog wider than its text's width.
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_max_width_chars(GTK_LABEL(label), widthChars);
    gtk_box_pack_start(GTK_BOX(area), label, FALSE, FALSE, 0);
    return label;
}

gint runDialog(GtkDialog* d) {
    if (quitting) return GTK_RESPONSE_DELETE_EVENT;
    runningDialogs.push_back(d);
    gint r = gtk_dialog_run(d);
    std::erase(runningDialogs, d);
    return r;
}

}  // namespace uipriv

namespace {

using uipriv::quitting;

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

ui::TaskQueue queued;

gboolean runQueued(gpointer) {
    queued.runAll();
    return G_SOURCE_REMOVE;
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

void uiShowInitError(const char*) {}

void uiMain(void) {
    gtk_main();
    queued.clear();
}

void uiQuit(void) {
    g_idle_add(quitLoop, nullptr);
}

void uiQueueMain(void (*f)(void* data), void* data) {
    if (queued.push(f, data)) g_idle_add(runQueued, nullptr);
}

void uiOnShouldQuit(int (*f)(void* data), void* data) {
    shouldQuit = f;
    shouldQuitData = data;
}
