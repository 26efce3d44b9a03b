#include "records/history_os.h"
#include "records/texts.h"
// The history's folder listings and its refusal of a name, written once over the OS
// backends' hooks (records/history_os.h).

namespace progs::os {

tu::Result<std::vector<FileEntry>> files(const std::string& folder) {
    return listing(folder, Entries::files);
}

tu::Result<std::vector<std::string>> folderNames(const std::string& folder) {
    auto entries = listing(folder, Entries::folders);
    if (!entries) return tu::fail(entries.error());
    std::vector<std::string> names;
    for (auto& e : *entries) names.push_back(std::move(e.name));
    return names;
}

tu::Error notPlain(const std::string& folder, std::string_view name) {
    return tu::Error{text::notInFolder(name, folder)};
}

}  // namespace progs::os
