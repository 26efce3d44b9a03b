// Placing a box's children along its main axis, as the Win32 box does it.
#include "ui/boxlayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace ui {
namespace {

// The length less the gaps and the fixed children is divided among the stretchy ones. For 137 with
// two gaps of 7 that is 123 / 3 = 41, and the second child starts at 41 + 7 = 48; for 139 the
// division leaves 2 over. A stretchy child's minimum plays no part: with length 5, 5 - 7 is
// negative, so both get 0 and the second still starts after its gap.
TEST(LayoutBox, StretchyChildrenShareEqually) {
    struct Case {
        const char* what;
        int length;
        int padding;
        std::vector<BoxItem> items;
        std::vector<int> sizes;
        std::vector<int> offsets;
    } cases[] = {
        {"the window's three buttons",
         137,
         7,
         {{23, true}, {23, true}, {23, true}},
         {41, 41, 41},
         {0, 48, 96}},
        {"a rest smaller than the count stays unused at the end",
         139,
         7,
         {{23, true}, {23, true}, {23, true}},
         {41, 41, 41},
         {0, 48, 96}},
        {"fixed children keep their minimum",
         100,
         5,
         {{20, false}, {10, true}, {10, true}},
         {20, 35, 35},
         {0, 25, 65}},
        {"without padding", 90, 0, {{1, true}, {1, true}, {1, true}}, {30, 30, 30}, {0, 30, 60}},
        {"too short: stretchy children shrink to nothing, not below",
         5,
         7,
         {{23, true}, {23, true}},
         {0, 0},
         {0, 7}},
        {"no children", 100, 7, {}, {}, {}},
    };
    for (const Case& c : cases) {
        auto spans = layoutBox(c.length, c.padding, c.items);
        std::vector<int> sizes, offsets;
        for (const BoxSpan& s : spans) {
            sizes.push_back(s.size);
            offsets.push_back(s.offset);
        }
        // Whole vectors are compared, so a wrong number of spans fails too.
        EXPECT_EQ(sizes, c.sizes) << c.what;
        EXPECT_EQ(offsets, c.offsets) << c.what;
    }
}

TEST(LayoutBox, MinimumHoldsEveryChild) {
    const std::vector<BoxItem> buttons{{23, true}, {23, true}, {23, true}};
    // Gaps lie between children only: three buttons have two.
    EXPECT_EQ(boxMinimum(7, buttons), 3 * 23 + 2 * 7);
    EXPECT_EQ(boxMinimum(7, {}), 0);
    // At its minimum the box gives every stretchy child at least its minimum.
    for (const BoxSpan& s : layoutBox(boxMinimum(7, buttons), 7, buttons)) EXPECT_GE(s.size, 23);
}

}  // namespace
}  // namespace ui
