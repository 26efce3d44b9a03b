// The texts the Win32 file dialogs exchange with the system, kept apart from the
// dialog calls so they can be checked without showing a dialog.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/filedialog.h"

namespace ui {

// The dialog's result buffer in UTF-16 units, the terminating zero included: a path
// of at most 259 units can come back. A longer choice makes the dialog fail.
inline constexpr size_t kPathBufferUnits = 260;

// The lpstrFilter string: for each filter its name and its patterns, each followed by
// a zero, and one more zero at the end. Every extension becomes "*.<ext>;" and the
// patterns of one filter follow each other without separator ("*" gives "*.*;").
std::wstring filterString(std::span<const FileFilter> filters);

// The file types of the dialog that offers places (IFileDialog::SetFileTypes): for
// each filter its name and its patterns, "*.<ext>" each, joined by ";" ("*" gives "*.*").
struct FilterSpec {
    std::wstring name, patterns;
    bool operator==(const FilterSpec&) const = default;
};
std::vector<FilterSpec> filterSpecs(std::span<const FileFilter> filters);

// The path in a result buffer: the units before the first zero, or nothing when the
// buffer holds no zero, so that no path is cut off silently.
std::optional<std::wstring> pathInBuffer(std::span<const wchar_t> buffer);

}  // namespace ui
