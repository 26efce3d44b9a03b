// Portable test helpers, built for the native and the Windows tests alike: temporary
// folders, whole-file reading and writing with UTF-8 names, elapsed time.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace testsupport {

// A filesystem path and its UTF-8 form (a plain std::string path is not UTF-8 on
// Windows).
std::string u8(const std::filesystem::path& p);
std::filesystem::path pathOf(const std::string& utf8);

// A fresh folder, removed with its content when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return u8(path_ / pathOf(name)); }

  private:
    std::filesystem::path path_;
};

// A fresh empty folder that lives until the process ends.
std::string tempDir();

// The whole content of a file ("" when it cannot be read), and a file made of `data`.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& data);
bool fileExists(const std::string& path);

// Seconds on the steady clock since `t`.
inline double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace testsupport
