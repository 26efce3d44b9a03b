// Placing a box's children along its main axis: the part of the Win32 layout that
// needs no window, so it can be checked without a display.
#pragma once

#include <span>
#include <vector>

namespace ui {

struct BoxItem {
    int minimum;  // the child's smallest size along the axis
    bool stretchy;
};

struct BoxSpan {
    int offset;
    int size;
};

// Lays the items out one after another in `length` pixels with `padding` pixels
// between neighbours. Fixed items get their minimum; stretchy items share what is
// left in equal parts (never below zero). Equal parts may leave a few pixels unused
// at the end: equal sizes matter more than the last pixel, as in libui.
std::vector<BoxSpan> layoutBox(int length, int padding, std::span<const BoxItem> items);

// The smallest length that holds every item at its minimum, padding included.
int boxMinimum(int padding, std::span<const BoxItem> items);

}  // namespace ui
