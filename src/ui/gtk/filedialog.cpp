// The GTK file dialogs: file chooser dialogs, local files only.
#include "ui/filedialog.h"

#include <string>

#include "ui/gtk/uipriv.h"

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

FileDialogResult runFileDialog(const FileDialogRequest& req, uiWindow* owner,
                               GtkFileChooserAction action) {
    // runDialog would refuse to show it too, but building a file chooser already lists
    // the start folder and watches the volumes, which the ending program can skip.
    if (uipriv::quitting) return std::nullopt;
    const bool open = action == GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWindow* parent = owner != nullptr ? GTK_WINDOW(owner->widget) : nullptr;
    GtkWidget* d = gtk_file_chooser_dialog_new(req.title.c_str(), parent, action, "_Cancel",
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
    } else {
        const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
        const bool there = documents != nullptr && g_file_test(documents, G_FILE_TEST_IS_DIR);
        gtk_file_chooser_set_current_folder(fc, there ? documents : g_get_home_dir());
    }
    if (!open && !req.name.empty()) gtk_file_chooser_set_current_name(fc, req.name.c_str());
    // A place that cannot be added (a folder gone meanwhile) is left out: the dialog
    // works without it.
    if (req.place) {
        (void)gtk_file_chooser_add_shortcut_folder(fc, req.place->folder.c_str(), nullptr);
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
    while (uipriv::runDialog(GTK_DIALOG(d)) == GTK_RESPONSE_ACCEPT) {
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

FileDialogResult openFileDialog(const FileDialogRequest& req, uiWindow* owner) {
    return runFileDialog(req, owner, GTK_FILE_CHOOSER_ACTION_OPEN);
}

FileDialogResult saveFileDialog(const FileDialogRequest& req, uiWindow* owner) {
    return runFileDialog(req, owner, GTK_FILE_CHOOSER_ACTION_SAVE);
}

}  // namespace ui
