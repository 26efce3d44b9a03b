// Between the shared file code (fs.cpp) and each system's backend (fs_<os>.cpp): what
// the backend supplies, and the policy written once above it.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"

namespace xlsx {

// This process's id, in the names of its temporary files.
unsigned long processId();

// How one try at creating a new temporary file went.
enum class TempOpen { made, taken, failed };

// Creates a new temporary file for a save at `path`: `tryOpen` tries to create the file
// whose name is the target's followed by the suffix it is given, and says how it went.
// A name already taken is tried again with the next one, up to a hundred times; a
// failure carries the system's message for `path`.
tu::Result<void> createTemp(const std::string& path,
                            const std::function<TempOpen(const std::string& suffix)>& tryOpen);

}  // namespace xlsx
