#include "main/commands.h"

#include <filesystem>
#include <optional>
#include <system_error>

namespace app {

namespace {

ui::FileDialogRequest workbookDialog(const char* title) {
    return {title, ".", {{"Excel files", {"xlsx"}}, {"All files", {"*"}}}};
}

// The dialog's path, or nothing when it was cancelled, failed or gave an empty name:
// the user sees no difference between these.
std::optional<std::string> chosenPath(const ui::FileDialogResult& r) {
    if (!r || !*r || (*r)->empty()) return std::nullopt;
    return **r;
}

// The last element of a path, after its last slash or backslash.
std::string baseName(const std::string& path) {
    size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

Box uploadOutcome(const tu::Result<void>& r) {
    if (!r) return {Box::Kind::error, "Program uploading error", r.error().text};
    return {Box::Kind::info, "", "Program uploading done"};
}

Box backupOutcome(const tu::Result<void>& r, const std::string& path) {
    if (!r) return {Box::Kind::error, "Program backup error", r.error().text};
    return {Box::Kind::info, "", "Programs seved to " + path};
}

}  // namespace

ui::FileDialogRequest uploadDialog() {
    return workbookDialog("Open");
}
ui::FileDialogRequest backupDialog() {
    return workbookDialog("Save As");
}

Box replaceQuestion(const std::string& path) {
    return {Box::Kind::question,
            "A file named \u201c" + baseName(path) +
                "\u201d already exists. Do you want to replace it?",
            "The backup is saved as " + path + ". Replacing the file overwrites its contents."};
}

void upload(const Env& env) {
    std::optional<std::string> path = chosenPath(env.openDialog(uploadDialog()));
    if (!path) return;
    env.show(uploadOutcome(env.setProgs(*path)));
}

void backup(const Env& env) {
    std::optional<std::string> entered = chosenPath(env.saveDialog(backupDialog()));
    if (!entered) return;
    std::string path = env.completeName(*entered);
    if (path != *entered && env.fileExists(path) && !env.show(replaceQuestion(path))) return;
    env.show(backupOutcome(env.getProgs(path), path));
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    std::u8string u8(path.begin(), path.end());
    return std::filesystem::exists(std::filesystem::path(u8), ec);
}

}  // namespace app
