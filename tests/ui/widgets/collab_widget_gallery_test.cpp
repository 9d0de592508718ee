// The layout helpers of the collaboration screens (rows, cards, bounded scroll areas, the
// secondary window's place) and the gallery of the collaboration widgets, enabled and
// disabled, with its screenshot.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <imgui_internal.h>

#include "app/collaboration/collaboration_view_state.hpp"
#include "ui/at_each_scale.hpp"
#include "ui/frame_driver.hpp"
#include "ui/headless_gui.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/menu_button.hpp"
#include "ui/widgets/secondary_window.hpp"
#include "ui/widgets/text_elide.hpp"

namespace morvel::ui {
namespace {

using testing::FrameDriver;
using testing::HeadlessGui;
using testing::quiet_creation;

// The window's x is the centre of the dialog, its y the dialog's top plus 8, and its width the
// dialog's width less 32, held between the minimum and the maximum.
TEST(LayoutHelpers, ASecondaryWindowHangsBelowTheDialogRectanglesTopCentre) {
    struct Case {
        ScreenRect rect;
        float max_width;
        float min_width;
        SecondaryWindowPlacement placement;
    };
    // In the first case the dialog is 800 wide, so 768 would be left and the cap of 680 wins. In
    // the third, 20 - 32 is negative and the minimum of 1 takes over; in the last, 50 - 32 = 18
    // rises to 80. The centre (100 + 900) / 2 = 500 depends on the dialog alone, not on the width
    // chosen.
    const Case cases[] = {
        {{100, 50, 900, 650}, 680, 1, {500, 58, 680}},  // capped
        {{100, 50, 500, 650}, 680, 1, {300, 58, 368}},  // rectangle width − 32
        {{100, 50, 120, 650}, 680, 1, {110, 58, 1}},    // never below 1
        {{100, 50, 300, 650}, 680, 80, {200, 58, 168}},
        {{100, 50, 150, 650}, 680, 80, {125, 58, 80}},  // a window's own minimum
    };
    for (const Case& c : cases)
        EXPECT_EQ(secondary_window_placement(c.rect, c.max_width, c.min_width), c.placement);
}

// The arguments are the content's height, the limit and the minimum. Content within the limit
// keeps its own height even below the minimum, as 40 does under 64; the minimum counts only once
// the content has to scroll. Empty content still gives 1, not 0.
TEST(LayoutHelpers, ABoundedScrollAreaShrinksToItsContentUpToItsLimit) {
    EXPECT_FLOAT_EQ(bounded_scroll_height(40, 100, 64), 40);
    EXPECT_FLOAT_EQ(bounded_scroll_height(100, 100, 64), 100);
    EXPECT_FLOAT_EQ(bounded_scroll_height(300, 100, 64), 100);
    EXPECT_FLOAT_EQ(bounded_scroll_height(300, 40, 64), 64);  // scrolled: at least its minimum
    EXPECT_FLOAT_EQ(bounded_scroll_height(0, 40, 64), 1);

    // In frames the area is sized from the content measured in the frame before, so it starts at
    // its limit of 100 and shrinks to two rows and the one spacing between them in the second
    // frame.
    HeadlessGui gui;
    float height = 0;
    auto draw = [&] {
        bounded_scroll_area("##list", 100, [] {
            for (int i = 0; i < 2; ++i)
                ImGui::TextUnformatted("row");
        });
        height = ImGui::GetItemRectSize().y;
    };
    gui.frame(draw);
    EXPECT_FLOAT_EQ(height, 100);  // the first frame knows no content yet
    gui.frame(draw);
    const float row = ImGui::GetTextLineHeight();
    EXPECT_NEAR(height, 2 * row + ImGui::GetStyle().ItemSpacing.y, 0.5f);

    // Whatever its last item leaves below it, the area is as tall as its lowest item's bottom.
    const auto tight_rows = [](int rows) {
        // With no vertical spacing the cursor stops right at the last row's bottom. The style is
        // restored before the area ends, so a height found by taking the usual spacing off the
        // cursor would cut into that row.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                            ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
        for (int i = 0; i < rows; ++i)
            ImGui::TextUnformatted("row");
        ImGui::PopStyleVar();
    };
    struct Case {
        const char* what;
        std::function<void()> body;
        float rows;  // the content's height in text lines
    };
    const Case cases[] = {
        {"one row without spacing", [&] { tight_rows(1); }, 1},
        {"three rows without spacing", [&] { tight_rows(3); }, 3},
        {"a clipped list of rows without spacing",
         [] {
             ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                                 ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
             // The clipper submits only the rows in view and moves the cursor past the others, so
             // the area's height must also come out right when not every row is an item.
             ImGuiListClipper clipper;
             clipper.Begin(4, ImGui::GetTextLineHeight());
             while (clipper.Step())
                 for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                     ImGui::TextUnformatted("row");
             clipper.End();
             ImGui::PopStyleVar();
         },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float shown = 0;
        // Starts at a value the check below refuses, so a body that never ran cannot pass for one
        // without scrolling.
        float scroll_max = -1;
        const auto frame = [&] {
            // The case's text doubles as the area's id, which gives each case an area of its own
            // instead of the height measured for the case before.
            bounded_scroll_area(c.what, 200, [&] {
                c.body();
                // The toolkit works out the scroll range as the child begins, from the content of
                // the frame before, so the value read here lags by a frame.
                scroll_max = ImGui::GetScrollMaxY();
            });
            shown = ImGui::GetItemRectSize().y;
        };
        // The first frame knows no content, the second takes the measured height, and by the third
        // the scroll range has followed.
        for (int i = 0; i < 3; ++i)
            gui.frame(frame);
        EXPECT_NEAR(shown, c.rows * row, 0.5f);
        EXPECT_FLOAT_EQ(scroll_max, 0.0f);
    }
}

TEST(LayoutHelpers, RowsWrapAtTheRightEdgeOrStartFromIt) {
    // The line's end so far, the gap and the next item add up to 100 + 8 + 50 = 158. Ending
    // exactly on the right edge still fits; a tenth of a point less room does not.
    EXPECT_TRUE(fits_on_line(100, 8, 50, 158));
    EXPECT_FALSE(fits_on_line(100, 8, 50, 157.9f));

    HeadlessGui gui;
    std::vector<ImVec2> mins;
    float left = 0;
    float right = 0;
    float after_row = 0;
    auto draw = [&](RowFlow flow) {
        mins.clear();
        ImGui::SetCursorPos(ImVec2(20, 20));
        left = ImGui::GetCursorScreenPos().x;
        right = left + 300;
        ImGui::BeginChild("##region", ImVec2(300, 200));
        {
            // The row lives in its own block because it ends with its scope; the cursor read after
            // the block is then where the layout goes on below the row.
            LayoutRow row(flow, 10.0f);
            for (const char* label : {"One", "Two", "Three", "Four", "Five"}) {
                // The row is told the width before the widget is drawn, since it has to place the
                // cursor first. The number must match the button's real width.
                row.item(120);
                ImGui::Button(label, ImVec2(120, 30));
                mins.push_back(ImGui::GetItemRectMin());
            }
        }
        after_row = ImGui::GetCursorScreenPos().y;
        ImGui::EndChild();
    };
    gui.frame([&] { draw(RowFlow::Wrapping); });
    ASSERT_EQ(mins.size(), 5u);
    // Two buttons a line: 120 + 10 + 120 fits in 300, a third does not.
    EXPECT_FLOAT_EQ(mins[1].x, left + 130);
    EXPECT_FLOAT_EQ(mins[1].y, mins[0].y);
    EXPECT_FLOAT_EQ(mins[2].x, left);
    EXPECT_GT(mins[2].y, mins[0].y + 30);
    // The lines hold two, two and one buttons, so the fifth starts a third line.
    EXPECT_FLOAT_EQ(mins[4].x, left);

    gui.frame([&] { draw(RowFlow::RightToLeft); });
    EXPECT_FLOAT_EQ(mins[0].x, right - 120);
    // The first button takes 120 from the right edge, then come the gap of 10 and another 120,
    // which makes 250. A third would start at 380, which is 80 past the left edge of a region 300
    // wide.
    EXPECT_FLOAT_EQ(mins[1].x, right - 250);
    EXPECT_FLOAT_EQ(mins[1].y, mins[0].y);
    EXPECT_FLOAT_EQ(mins[2].x, left);      // out of room: kept at the left edge
    EXPECT_GE(after_row, mins[0].y + 30);  // the next item goes below the row
}

TEST(LayoutHelpers, ACardGrowsWithItsContentAndEndsAtTheAvailableWidth) {
    HeadlessGui gui;
    ImVec2 card;
    float inner_available = 0;
    float wrapped_right = 0;
    float region_left = 0;
    // Only one frame is drawn, so the card must already enclose its content in the frame where it
    // first appears.
    gui.frame([&] {
        ImGui::BeginChild("##region", ImVec2(400, 400));
        region_left = ImGui::GetWindowPos().x;
        show_card(CardFill::Dark, [&] {
            inner_available = ImGui::GetContentRegionAvail().x;
            small_muted_label(
                "A caption long enough to wrap inside the card at least once, and "
                "then a second time.");
            wrapped_right = ImGui::GetItemRectMax().x;
        });
        // After the call the card itself is the last item, so this is the size of the whole card
        // and not of the caption in it.
        card = ImGui::GetItemRectSize();
        ImGui::EndChild();
    });
    EXPECT_FLOAT_EQ(card.x, 400);
    EXPECT_FLOAT_EQ(inner_available, 400 - 2 * kCardMargin);
    EXPECT_LE(wrapped_right, region_left + 400 - kCardMargin);
    EXPECT_GT(card.y, 3 * ImGui::GetTextLineHeight());  // three lines of text and the margins
}

TEST(LayoutHelperFrames, FocusGoesBackToTheWidgetThatOpenedAWindowWhenItCloses) {
    FrameDriver driver(quiet_creation());
    bool open = false;
    // The slot outlives the frames because the window opens in one frame and closes in a later
    // one. It holds the opener's id in between and goes back to kNoWidget once focus is returned.
    std::uint32_t slot = kNoWidget;
    driver.draw_each_frame([&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::Begin("Opener", nullptr, ImGuiWindowFlags_NoSavedSettings);
        ImGui::Button("Unrelated");
        if (ImGui::Button("Open details")) {
            open = true;
            remember_focus(slot);  // the clicked button holds focus
        }
        ImGui::End();
        if (!open)
            return;
        ImGui::SetNextWindowPos(ImVec2(500, 300));
        ImGui::Begin("Details", nullptr, ImGuiWindowFlags_NoSavedSettings);
        if (secondary_action_button("Close##details", true)) {
            open = false;
            return_focus(slot);
        }
        ImGui::End();
    });
    driver.frame();
    ASSERT_TRUE(driver.click("Open details"));
    const ImGuiID opener = driver.find("Open details")->id;
    EXPECT_EQ(slot, opener);
    ASSERT_TRUE(driver.click("Unrelated"));  // focus moves elsewhere meanwhile
    ASSERT_TRUE(driver.click("Close##details"));
    // One more frame lets the focus asked for while closing take effect before the navigation id
    // is read.
    driver.frame();
    EXPECT_EQ(slot, kNoWidget);
    EXPECT_EQ(ImGui::GetCurrentContext()->NavId, opener);
}

// One column of the gallery: every widget, enabled or disabled.
void gallery_column(bool enabled, std::string& name, std::string& short_field) {
    window_heading_label(enabled ? "Live stream invitation" : "Disabled widgets");
    muted_label("Invite teammates and choose which projects they can access.");
    small_muted_label("Recordings \u00b7 Read-only \u00b7 Loading records\u2026");
    {
        LayoutRow row(RowFlow::Wrapping);
        avatar_initials_badge("Ada King Lovelace");
        avatar_initials_badge(" \t ");
        status_dot_caption_row("Live \u00b7 3 watching");
    }
    access_scope_label(std::string("Bench rig"), AccessLevel::Write);
    access_scope_label(std::nullopt, std::nullopt);
    // Declared outside the disabled block because the create button further down takes the field's
    // response, which carries an Enter that submits the form. The field therefore has to be drawn
    // before the button.
    TextFieldResponse field;
    ImGui::BeginDisabled(!enabled);
    field = labelled_text_field("Project name", "e.g. Bench rig", name, 64);
    ImGui::EndDisabled();
    {
        LayoutRow row(RowFlow::Wrapping);
        ImGui::BeginDisabled(!enabled);
        primary_action_button("Invite member");
        ImGui::EndDisabled();
        secondary_action_button("Check invitations", enabled);
        create_action_button("Create project", enabled, field);
        // The end call belongs only to a begin that returned true, that is, to an open menu.
        if (begin_menu_button("\u2026##gallery_menu", enabled, "Project actions",
                              "Project actions for Bench rig"))
            end_menu_button();
    }
    ImGui::BeginChild("##narrow", ImVec2(200, 80));
    ImGui::BeginDisabled(!enabled);
    labelled_text_field("Narrow field", "Short", short_field, 16);
    ImGui::EndDisabled();
    ImGui::EndChild();
    // The list is dropped when the column is drawn, so the load that the enabled check queues by
    // itself in a quiet frame goes nowhere. Without an outcome the control shows its checking
    // caption, with outcome 0 its button.
    CollaborationCommands commands;
    invitation_check_control(kNoTeamRequestOutcome, enabled, commands,
                             collaboration_command::TeamAction{}, false);
    invitation_check_control(0, enabled, commands, collaboration_command::TeamAction{}, false);
    show_card(CardFill::Raised, [&] {
        field_caption_label("Pending invitation");
        truncated_text("a.very.long.address.of.a.teammate@example-organization.invalid", 180.0f,
                       palette::kHeadingText);
        bounded_scroll_area("##card_list", 60.0f, [] {
            for (const char* line : {"Organization only", "Firmware \u00b7 Read",
                                     "Bench rig \u00b7 Write", "Field units \u00b7 Read"})
                small_muted_label(line);
        });
    });
    {
        // The first item drawn stands rightmost, so the drawing order is the reverse of the
        // reading order.
        LayoutRow row(RowFlow::RightToLeft);
        secondary_action_button("Close", enabled);
        ImGui::BeginDisabled(!enabled);
        primary_action_button("Apply change");
        ImGui::EndDisabled();
        status_dot_caption_row("Saved");
    }
}

using CollaborationWidgetGallery = testing::AtEachScale;

TEST_P(CollaborationWidgetGallery, EveryWidgetEnabledAndDisabled) {
    FrameDriver driver(quiet_creation(), scaled());
    // One string per column, kept outside the draw function because the fields edit them across
    // frames. The enabled column starts filled, the disabled one empty.
    std::string names[2] = {"Bench rig", ""};
    std::string shorts[2] = {"A field narrower than 440 points", ""};
    auto draw = [&](AppState&) {
        for (int column = 0; column < 2; ++column) {
            // The columns start at 20 and 610; at 570 wide each, that leaves a gap of 20 between
            // them.
            ImGui::SetNextWindowPos(ImVec2(20.0f + 590.0f * static_cast<float>(column), 40.0f));
            ImGui::SetNextWindowSize(ImVec2(570, 740));
            ImGui::Begin(column == 0 ? "Enabled widgets" : "Disabled widgets", nullptr,
                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse);
            gallery_column(column == 0, names[column], shorts[column]);
            ImGui::End();
        }
    };
    driver.draw_each_frame(draw);
    // More than one frame is needed, as the bounded scroll area in the card knows its content only
    // from the second.
    driver.frames(3);
    // The wide field stops at 440; the narrow one takes its region's 200.
    const auto wide = driver.find_in("Enabled widgets", "##field");
    ASSERT_TRUE(wide);
    EXPECT_FLOAT_EQ(wide->max.x - wide->min.x, 440.0f);
    // In the right-to-left row "Close" stands at the right edge, "Apply change" left of it.
    const auto close = driver.find_in("Enabled widgets", "Close");
    const auto apply = driver.find_in("Enabled widgets", "Apply change");
    ASSERT_TRUE(close && apply);
    // Window left 20, width 570 and the padding of 14 on the right put the edge at 576.
    EXPECT_FLOAT_EQ(close->max.x, 20.0f + 570.0f - 14.0f);
    EXPECT_LT(apply->max.x, close->min.x);
    EXPECT_NE(driver.text().find("Bench rig \u00b7 Write"), std::string::npos);
    EXPECT_NE(driver.text().find("Organization only"), std::string::npos);
    EXPECT_NE(driver.text().find("Checking invitations\u2026"), std::string::npos);
    // The menu button draws only an ellipsis, so its accessible name is looked up among the notes
    // and not in the drawn text.
    EXPECT_NE(find_accessible("Project actions for Bench rig"), nullptr);
    EXPECT_NE(find_accessible("Live \u00b7 3 watching"), nullptr);
    driver.screenshot("collab_widget_gallery");
}
// Supplies the scales the test runs at; a parameterised test without an instantiation runs no
// case.
MORVEL_AT_EACH_SCALE(CollaborationWidgetGallery);

}  // namespace
}  // namespace morvel::ui
