/*
 * Stores one folder path as a line of UTF-8 text in the state folder and gives it back while that
 * folder still exists. Reading treats a failure as nothing remembered; writing reports its
 * failures as a Result. Strings are UTF-8 outside and become paths through the two helpers.
 */
#include "window/folders.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace window {

namespace {

// The char8_t string makes path read the bytes as UTF-8; from a plain std::string Windows would
// take the active code page.
std::filesystem::path pathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path& p) {
    const std::u8string u8 = p.u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace

std::string lastFolder(const std::string& state) {
    if (state.empty()) return {};
    std::ifstream in(pathOf(state) / kLastFolderFile, std::ios::binary);
    std::string folder;
    if (!in || !std::getline(in, folder)) return {};
    // Binary mode keeps the CR of a CRLF line end, and getline strips only the LF.
    if (!folder.empty() && folder.back() == '\r') folder.pop_back();
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(pathOf(folder), ec)) return {};
    return folder;
}

tu::Result<void> rememberFolder(const std::string& state, const std::string& path) {
    std::error_code ec;
    // Absolute first, because a bare "a.txt" has an empty parent_path().
    const std::filesystem::path folder = std::filesystem::absolute(pathOf(path), ec).parent_path();
    if (ec) return tu::fail("the folder of " + path + ": " + ec.message());
    const std::filesystem::path dir = pathOf(state);
    std::filesystem::create_directories(dir, ec);
    if (ec) return tu::fail("create folder " + state + ": " + ec.message());
    const std::filesystem::path file = dir / kLastFolderFile;
    std::filesystem::path part = file;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << utf8Of(folder) << '\n';
        // Buffered output may fail only when flushed, so the check comes after flush().
        if (!out.flush()) {
            out.close();
            std::filesystem::remove(part, ec);
            return tu::fail("write " + utf8Of(part) + ": the file could not be written");
        }
    }
    std::filesystem::rename(part, file, ec);
    if (ec) {
        // A second code keeps ec, the rename's reason, for the message.
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        return tu::fail("write " + utf8Of(file) + ": " + ec.message());
    }
    return {};
}

}  // namespace window
