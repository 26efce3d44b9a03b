/*
 * Turns file filters into the two forms the Windows dialogs take, one zero-separated string or a
 * list of name and pattern pairs, and reads the chosen path back out of a fixed buffer.
 */
#include "ui/filedialog_text.h"

#include <algorithm>

#include "base/utf.h"

namespace ui {

std::wstring filterString(std::span<const FileFilter> filters) {
    std::wstring s;
    for (const FileFilter& f : filters) {
        s += tu::toWide(f.name);
        // Added as a single character, because appending the literal L"\0" would stop at its zero
        // and add nothing.
        s += L'\0';
        for (const std::string& ext : f.extensions) {
            s += L"*.";
            s += tu::toWide(ext);
            s += L';';
        }
        s += L'\0';
    }
    s += L'\0';
    return s;
}

std::vector<FilterSpec> filterSpecs(std::span<const FileFilter> filters) {
    std::vector<FilterSpec> specs;
    for (const FileFilter& f : filters) {
        FilterSpec s{tu::toWide(f.name), {}};
        for (const std::string& ext : f.extensions) {
            // The separator goes only between patterns: "xls" and "xlsx" give "*.xls;*.xlsx".
            if (!s.patterns.empty()) s.patterns += L';';
            s.patterns += L"*.";
            s.patterns += tu::toWide(ext);
        }
        specs.push_back(std::move(s));
    }
    return specs;
}

std::optional<std::wstring> pathInBuffer(std::span<const wchar_t> buffer) {
    auto end = std::find(buffer.begin(), buffer.end(), L'\0');
    if (end == buffer.end()) return std::nullopt;
    return std::wstring(buffer.begin(), end);
}

}  // namespace ui
