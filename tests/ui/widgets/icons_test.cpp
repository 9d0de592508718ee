#include "ui/widgets/icons.hpp"

#include <gtest/gtest.h>

#include "ui/theme/palette.hpp"

#include <cmath>

namespace morvel::ui {
namespace {

IconKind kind_at(int i) {
    return static_cast<IconKind>(i);
}

// Every point of every shape, including circle extents.
void bounds(const std::vector<IconShape>& shapes, ImVec2& lo, ImVec2& hi) {
    lo = ImVec2(1e9f, 1e9f);
    hi = ImVec2(-1e9f, -1e9f);
    for (const IconShape& s : shapes) {
        const bool round = s.kind == IconShape::Kind::Circle || s.kind == IconShape::Kind::Dot;
        for (const ImVec2& p : s.points) {
            const float r = round ? s.radius : 0.0f;
            lo.x = std::min(lo.x, p.x - r);
            lo.y = std::min(lo.y, p.y - r);
            hi.x = std::max(hi.x, p.x + r);
            hi.y = std::max(hi.y, p.y + r);
        }
    }
}

TEST(Icons, EveryIconFitsItsSquareAndIsCentred) {
    for (int i = 0; i < kIconKindCount; ++i) {
        SCOPED_TRACE(i);
        const auto shapes = icon_shapes(kind_at(i), ImVec2(100, 200), ImVec2(132, 232));
        ASSERT_FALSE(shapes.empty());
        ImVec2 lo, hi;
        bounds(shapes, lo, hi);
        // The Cloud's control points reach a little past the grid; the curve itself stays in.
        const float slack = kind_at(i) == IconKind::Cloud ? 2.0f : 0.01f;
        EXPECT_GE(lo.x, 100 - slack);
        EXPECT_GE(lo.y, 200 - slack);
        EXPECT_LE(hi.x, 132 + slack);
        EXPECT_LE(hi.y, 232 + slack);
    }
}

TEST(Icons, GridFollowsTheSmallerSideWhileCirclesFollowTheWidth) {
    // 64 × 16: u = 1; the Add sign spans grid 3..13 = 10 points around the centre.
    const auto add = icon_shapes(IconKind::Add, ImVec2(0, 0), ImVec2(64, 16));
    EXPECT_FLOAT_EQ(add[0].points[0].x, 32 - 5);
    EXPECT_FLOAT_EQ(add[0].points[1].x, 32 + 5);
    // The Profile ring is 0.43 · 64 in radius: larger than the 16-point grid.
    const auto profile = icon_shapes(IconKind::Profile, ImVec2(0, 0), ImVec2(64, 16));
    EXPECT_FLOAT_EQ(profile[0].radius, 0.43f * 64);
    // A height that is not a number uses the width.
    const auto nan_high = icon_shapes(IconKind::Minimize, ImVec2(0, 0), ImVec2(32, NAN));
    EXPECT_FLOAT_EQ(nan_high[0].points[0].x, 16 + (3 - 8) * 2.0f);
}

TEST(Icons, HelpDotIsFixedWhileTheNoticeDotScales) {
    for (float size : {14.0f, 28.0f, 56.0f}) {
        const auto help = icon_shapes(IconKind::Help, ImVec2(0, 0), ImVec2(size, size));
        EXPECT_EQ(help.back().kind, IconShape::Kind::Dot);
        EXPECT_FLOAT_EQ(help.back().radius, 0.8f);
        const auto notice = icon_shapes(IconKind::Notice, ImVec2(0, 0), ImVec2(size, size));
        EXPECT_FLOAT_EQ(notice[1].radius, 0.055f * size);
    }
    // The Follow arc: 17 points from the upper right through the bottom to the top.
    const auto follow = icon_shapes(IconKind::Follow, ImVec2(0, 0), ImVec2(16, 16));
    ASSERT_EQ(follow[0].points.size(), 17u);
    EXPECT_GT(follow[0].points[0].x, 8);
    EXPECT_LT(follow[0].points[0].y, 8);
    EXPECT_GT(follow[0].points[6].y, 8);  // past the bottom
}

TEST(IconButton, LookOfEachState) {
    const ImU32 green = IM_COL32(83, 180, 126, 255);
    const ImU32 light = IM_COL32(231, 231, 231, 255);
    const ImU32 grey = IM_COL32(183, 183, 183, 255);
    struct Case {
        IconKind kind;
        bool hovered, selected, enabled;
        ImU32 icon;
        bool selected_fill, hover_fill;
    };
    for (const Case& c : {
             Case{IconKind::Copy, false, false, true, grey, false, false},
             Case{IconKind::Copy, true, false, true, light, false, true},
             Case{IconKind::Follow, true, true, true, green, true, true},  // stays green hovered
             Case{IconKind::Follow, false, true, true, green, true, false},
             Case{IconKind::Back, false, false, true, light, false, false},
             Case{IconKind::Forward, false, false, false, grey, false, false},
             Case{IconKind::Close, false, false, false, grey, false, false},
         }) {
        const IconButtonLook look = icon_button_look(c.kind, c.hovered, c.selected, c.enabled);
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(look.selected_fill, c.selected_fill);
        EXPECT_EQ(look.hover_fill, c.hover_fill);
    }
}

}  // namespace
}  // namespace morvel::ui
