/*
 * Gives tests throwaway folders and whole-file access by UTF-8 name. Both kinds of folder come
 * from freshFolder: a TempDir removes its own when destroyed, while those from tempDir collect in
 * a mutex-guarded list until the process exits.
 */
#include "support/files.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

// A new folder under the system's temporary folder. The random part keeps parallel
// test processes apart, the counter the folders of one process.
fs::path freshFolder() {
    static std::atomic<int> n{0};
    std::random_device rd;
    fs::path p = fs::temp_directory_path() /
                 ("talven-test-" + std::to_string(rd()) + "-" + std::to_string(n++));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

}  // namespace

std::string u8(const fs::path& p) {
    auto s = p.u8string();
    return std::string(s.begin(), s.end());
}

fs::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

TempDir::TempDir() : path_(freshFolder()) {}

TempDir::~TempDir() {
    // With an error code a failed removal is ignored; an exception leaving a destructor would end
    // the process.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string tempDir() {
    static std::mutex mu;
    static std::vector<fs::path> all;
    fs::path p = freshFolder();
    std::lock_guard lock(mu);
    // Registered once, with the first folder. The list is already constructed by then, so the
    // handler runs before the list is destroyed.
    if (all.empty()) {
        std::atexit([] {
            std::error_code ec;
            for (auto& d : all) fs::remove_all(d, ec);
        });
    }
    all.push_back(p);
    return u8(p);
}

std::string readFile(const std::string& path) {
    std::ifstream in(pathOf(path), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream out(pathOf(path), std::ios::binary);
    out << data;
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(pathOf(path), ec);
}

}  // namespace testsupport
