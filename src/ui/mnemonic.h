// Where a button's access key goes in its text: shared by both backends, which mark it
// each in their own way (GTK "_", Win32 "&").
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace ui {

// The index of the first byte of `text` that is the ASCII letter `key` without regard
// to case; npos when there is none.
inline size_t mnemonicAt(std::string_view text, char key) {
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    for (size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) == lower(key)) return i;
    return std::string_view::npos;
}

}  // namespace ui
