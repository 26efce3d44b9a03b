// The keepers a job hands the device's programs to: the safety copy before an upload.

#include "jobs/keepers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "jobs/openport.h"
#include "program/program.h"
#include "support/files.h"

namespace progs {
namespace {

// The history folder of the test's own, in TALVEN_UNIT_HISTORY while it lives.
class OwnHistory {
  public:
    explicit OwnHistory(const std::string& folder) {
        if (const char* was = std::getenv("TALVEN_UNIT_HISTORY")) saved_ = was;
        set(folder);
    }
    ~OwnHistory() { set(saved_.value_or("")); }

  private:
    static void set(const std::string& v) {
#ifdef _WIN32
        _putenv_s("TALVEN_UNIT_HISTORY", v.c_str());
#else
        ::setenv("TALVEN_UNIT_HISTORY", v.c_str(), 1);
#endif
    }
    std::optional<std::string> saved_;
};

DeviceProg deviceProg(const std::string& number, const std::string& comp1) {
    return {number, {comp1, "20", "30", "40", "50", "60"}, "0", "15"};
}

// Each upload cancelled at its question keeps its safety copy: one equal to the device's
// newest version is that version, so ten of them keep nothing new and push no version
// out; a device that changed gets a copy of its own.
TEST(SafetyCopyKeeper, ACopyEqualToTheNewestVersionIsThatVersion) {
    testsupport::TempDir dir;
    OwnHistory own(dir.file("h"));
    PortChoice pc;
    pc.chosen = "ttyUSB7";
    pc.lister = [] { return Result<std::vector<serial::PortEntry>>(); };
    auto keep = safetyCopyKeeper(pc);
    const std::vector<DeviceProg> listing = {deviceProg("1", "10"), deviceProg("2", "11")};
    auto first = keep(listing);
    ASSERT_TRUE(first) << first.error().text;
    for (int i = 0; i < 10; ++i) {
        auto again = keep(listing);
        ASSERT_TRUE(again) << again.error().text;
        EXPECT_EQ(*again, *first);
    }
    auto changed = keep({deviceProg("1", "12")});
    ASSERT_TRUE(changed) << changed.error().text;
    EXPECT_NE(*changed, *first);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path() / "h" / "ttyUSB7")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace progs
