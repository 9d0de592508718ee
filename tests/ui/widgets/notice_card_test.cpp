#include "ui/widgets/notice_card.hpp"

#include <gtest/gtest.h>

namespace morvel::ui {
namespace {

TEST(NoticeCard, WidthAndHeightLimits) {
    struct Case {
        float area_width;
        float requested;
        float width;
    };
    const Case cases[] = {
        {36.0f, 420.0f, 1.0f},  // narrower than 37 points: 1 point, never negative
        {10.0f, 420.0f, 1.0f},    {37.0f, 420.0f, 1.0f},
        {500.0f, 236.0f, 236.0f},                            // W below R.width − 36: exactly W
        {456.0f, 420.0f, 420.0f}, {400.0f, 420.0f, 364.0f},  // a wider W is cut to R.width − 36
        {800.0f, 0.0f, 1.0f},                                // W is at least 1
    };
    for (const Case& c : cases)
        EXPECT_EQ(notice_card_width(c.area_width, c.requested), c.width) << c.area_width;

    EXPECT_EQ(notice_card_max_height(55.0f), 32.0f);  // content area under 56 points high
    EXPECT_EQ(notice_card_max_height(56.0f), 32.0f);
    EXPECT_EQ(notice_card_max_height(57.0f), 33.0f);
    EXPECT_EQ(notice_card_max_height(700.0f), 676.0f);

    // The scroll area: never over 420 points nor over 54 % of R's height.
    EXPECT_FLOAT_EQ(notice_scroll_max_height(500.0f), 270.0f);
    EXPECT_FLOAT_EQ(notice_scroll_max_height(777.0f), 419.58f);
    EXPECT_FLOAT_EQ(notice_scroll_max_height(2000.0f), 420.0f);
}

NoticeCardPlacementInputs line_in_side_panel(float window_right, bool open) {
    NoticeCardPlacementInputs in;
    in.area = {ImVec2(0, 0), ImVec2(window_right, 800)};
    in.panel_edge = 256.0f;
    in.line = {ImVec2(20, 100), ImVec2(200, 124)};
    in.side_panel = true;
    in.open = open;
    return in;
}

TEST(NoticeCard, SidePanelCardDocksOnlyWithRoom) {
    // room = R.max.x − (edge + 16) − 28; 219 points of room is one short.
    const float docking_right = 256.0f + 16.0f + 28.0f + 220.0f;
    NoticeCardPlacement p = place_notice_card(line_in_side_panel(docking_right - 1.0f, true), 14);
    EXPECT_EQ(p.kind, NoticeCardKind::Popup);
    EXPECT_EQ(p.requested_width, 420.0f);
    EXPECT_FALSE(p.compact);

    p = place_notice_card(line_in_side_panel(docking_right, true), 14);
    EXPECT_EQ(p.kind, NoticeCardKind::Docked);
    EXPECT_EQ(p.requested_width, 220.0f);
    EXPECT_EQ(p.position.x, 256.0f + 16.0f);
    EXPECT_EQ(p.position.y, 100.0f);  // level with the top of the line

    p = place_notice_card(line_in_side_panel(1600.0f, true), 14);
    EXPECT_EQ(p.kind, NoticeCardKind::Docked);
    EXPECT_EQ(p.requested_width, 376.0f);  // never wider

    // Closed: the compact tooltip, 236 points.
    p = place_notice_card(line_in_side_panel(1600.0f, false), 14);
    EXPECT_EQ(p.kind, NoticeCardKind::Tooltip);
    EXPECT_TRUE(p.compact);
    EXPECT_EQ(p.requested_width, 236.0f);
}

TEST(NoticeCard, OtherCardsNeverDockAndOpenTowardsTheRoom) {
    NoticeCardPlacementInputs in = line_in_side_panel(1600.0f, true);
    in.side_panel = false;
    NoticeCardPlacement p = place_notice_card(in, 14);
    EXPECT_EQ(p.kind, NoticeCardKind::Popup);
    EXPECT_EQ(p.requested_width, 420.0f);
    EXPECT_TRUE(p.below);
    EXPECT_EQ(p.position.x, 20.0f);   // the line's left edge
    EXPECT_EQ(p.position.y, 124.0f);  // below it
    EXPECT_EQ(p.min_width, 180.0f - 28.0f);

    // A line whose centre is exactly the area's middle still opens below; past it, above.
    in.line = {ImVec2(20, 388), ImVec2(200, 412)};
    EXPECT_TRUE(place_notice_card(in, 14).below);
    in.line = {ImVec2(20, 389), ImVec2(200, 413)};
    p = place_notice_card(in, 14);
    EXPECT_FALSE(p.below);
    EXPECT_EQ(p.position.y, 389.0f);

    // A line narrower than the popup's margins asks for no width.
    in.line = {ImVec2(20, 100), ImVec2(40, 124)};
    EXPECT_EQ(place_notice_card(in, 14).min_width, 0.0f);

    in.open = false;
    p = place_notice_card(in, 14);
    EXPECT_EQ(p.kind, NoticeCardKind::Tooltip);
    EXPECT_FALSE(p.compact);
    EXPECT_EQ(p.requested_width, 420.0f);
}

TEST(NoticeCard, ADockedCardStaysInsideTheWindow) {
    const NoticeArea area{ImVec2(0, 0), ImVec2(800, 600)};
    EXPECT_EQ(keep_docked_card_inside(ImVec2(300, 100), ImVec2(200, 100), area).x, 300.0f);
    const ImVec2 moved = keep_docked_card_inside(ImVec2(700, 550), ImVec2(200, 100), area);
    EXPECT_EQ(moved.x, 596.0f);
    EXPECT_EQ(moved.y, 496.0f);
    // Too big to fit: its start stays 4 points in.
    EXPECT_EQ(keep_docked_card_inside(ImVec2(300, 100), ImVec2(900, 100), area).x, 4.0f);
}

}  // namespace
}  // namespace morvel::ui
