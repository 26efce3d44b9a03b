// The file policy both systems share; the backends supply the hooks of fs_os.h.
#include <atomic>
#include <string>

#include "base/syserr.h"
#include "xlsx/fs_os.h"

namespace xlsx {

tu::Result<void> createTemp(const std::string& path,
                            const std::function<TempOpen(const std::string& suffix)>& tryOpen) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0;; ++attempt) {
        std::string suffix = ".tmp" + std::to_string(processId()) + "-" + std::to_string(counter++);
        TempOpen r = tryOpen(suffix);
        if (r == TempOpen::made) return {};
        if (r == TempOpen::failed || attempt > 100) {
            return tu::fail(tu::lastFileError("open", path));
        }
    }
}

}  // namespace xlsx
