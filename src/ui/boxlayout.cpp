#include "ui/boxlayout.h"

#include <algorithm>

namespace ui {

// Two passes: the first sums padding and fixed sizes, the second places the items. With length
// 101, padding 6, a fixed 20 and two stretchy items, each share is (101 - 32) / 2 = 34, at offsets
// 26 and 66, leaving one pixel over.
std::vector<BoxSpan> layoutBox(int length, int padding, std::span<const BoxItem> items) {
    std::vector<BoxSpan> spans;
    if (items.empty()) return spans;
    int fixed = padding * static_cast<int>(items.size() - 1);
    int stretchy = 0;
    for (const BoxItem& it : items) {
        if (it.stretchy) {
            ++stretchy;
        } else {
            fixed += it.minimum;
        }
    }
    const int share = stretchy == 0 ? 0 : std::max(0, (length - fixed) / stretchy);
    int offset = 0;
    for (const BoxItem& it : items) {
        int size = it.stretchy ? share : it.minimum;
        spans.push_back({offset, size});
        offset += size + padding;
    }
    return spans;
}

int boxMinimum(int padding, std::span<const BoxItem> items) {
    // Without this return, size() - 1 would wrap around for an empty list.
    if (items.empty()) return 0;
    int total = padding * static_cast<int>(items.size() - 1);
    for (const BoxItem& it : items) total += it.minimum;
    return total;
}

}  // namespace ui
