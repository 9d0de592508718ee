// The collaboration widgets: the submit rule of the form button, the invitation check's
// queueing, the access scope text, the avatar badge's icon, the status dot's side, the
// labelled field's width and the limited text fields.
#include "ui/widgets/collaboration_widgets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/collaboration/collaboration_view_state.hpp"
#include "ui/frame_driver.hpp"
#include "ui/headless_gui.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/limited_text_field.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {
namespace {

using testing::FrameDriver;
using testing::HeadlessGui;
using testing::quiet_creation;

TEST(CollaborationWidgets, CreateButtonSubmitsOnAClickOrOnEnterAsItsFieldLosesFocus) {
    struct Case {
        bool enabled;
        bool clicked;
        bool enter_as_field_lost_focus;
        bool submits;
    };
    const Case cases[] = {
        {true, true, false, true},    // click
        {true, false, true, true},    // Enter as the field lost focus
        {true, false, false, false},  // neither (Enter elsewhere counts as neither)
        {false, false, true, false},  // disabled, Enter in the field
        {false, true, false, false},  // disabled, clicked
    };
    for (const Case& c : cases) {
        EXPECT_EQ(create_action_submits(c.enabled, c.clicked, c.enter_as_field_lost_focus),
                  c.submits)
            << c.enabled << c.clicked << c.enter_as_field_lost_focus;
    }
}

TEST(CollaborationWidgets,
     InvitationCheckQueuesOnceByItselfThenOnlyOnAClickAndOnlyIntoAnEmptyList) {
    constexpr std::uint16_t kNone = kNoTeamRequestOutcome;
    struct Case {
        std::uint16_t outcome;
        bool enabled;
        bool clicked;
        bool input;  // a click, Enter or Space in the frame
        bool empty;
        bool queues;
    };
    const Case cases[] = {
        {kNone, true, false, false, true, true},    // the automatic load
        {kNone, true, false, true, true, false},    // deferred by input in the frame
        {kNone, true, false, false, false, false},  // another command was queued first
        {kNone, false, false, false, true, false},  // disabled: "Checking invitations…" only
        {0, true, false, false, true, false},       // after an outcome: the button, unclicked
        {0, true, true, true, true, true},          // the button clicked
        {7, true, true, true, false, false},        // clicked, but the list holds a command
        {7, false, true, true, true, false},        // a disabled button queues nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(invitation_check_queues(c.outcome, c.enabled, c.clicked, c.input, c.empty),
                  c.queues)
            << c.outcome << c.enabled << c.clicked << c.input << c.empty;
    }
}

TEST(CollaborationWidgets, AccessScopeNamesTheProjectAndLevelOrTheOrganizationOnly) {
    using Name = std::optional<std::string>;
    using Level = std::optional<AccessLevel>;
    struct Case {
        Name project;
        Level level;
        const char* text;
    };
    const Case cases[] = {
        {Name("Bench rig"), Level(AccessLevel::Read), "Bench rig \u00b7 Read"},
        {Name("Bench rig"), Level(AccessLevel::Write), "Bench rig \u00b7 Write"},
        {Name("Bench rig"), std::nullopt, "Organization only"},
        {std::nullopt, Level(AccessLevel::Write), "Organization only"},
        {std::nullopt, std::nullopt, "Organization only"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(access_scope_text(c.project, c.level), c.text);
}

// The vertices `draw` adds to the window's draw list, with the badge's rectangle.
struct Painted {
    std::vector<ImDrawVert> vertices;
    ImVec2 min;
    ImVec2 max;
};
Painted paint(HeadlessGui& gui, const std::function<void()>& draw) {
    Painted out;
    gui.frame([&] {
        ImGui::SetCursorPos(ImVec2(40.0f, 40.0f));
        ImDrawList* list = ImGui::GetWindowDrawList();
        const int first = list->VtxBuffer.Size;
        draw();
        out.min = ImGui::GetItemRectMin();
        out.max = ImGui::GetItemRectMax();
        for (int i = first; i < list->VtxBuffer.Size; ++i)
            out.vertices.push_back(list->VtxBuffer[i]);
    });
    return out;
}

TEST(CollaborationWidgets, ABadgeOfANameWithoutWordsShowsTheProfileIconInsetNeverAnEmptyDisc) {
    HeadlessGui gui;
    for (const char* name : {"   ", "", "ada lovelace"}) {
        SCOPED_TRACE(name);
        const Painted p = paint(gui, [&] { avatar_initials_badge(name); });
        EXPECT_FLOAT_EQ(p.max.x - p.min.x, 48.0f);
        EXPECT_FLOAT_EQ(p.max.y - p.min.y, 48.0f);
        std::vector<ImVec2> accent;
        for (const ImDrawVert& v : p.vertices) {
            if (v.col == palette::kAccent)
                accent.push_back(v.pos);
        }
        ASSERT_FALSE(accent.empty()) << "an empty disc";
        const bool icon = std::string_view(name).find_first_not_of(' ') == std::string_view::npos;
        // The icon keeps within the square inset by 13 (its strokes' half width aside).
        const float inset = icon ? 13.0f - 1.0f : 0.0f;
        for (const ImVec2& at : accent) {
            EXPECT_GE(at.x, p.min.x + inset);
            EXPECT_LE(at.x, p.max.x - inset);
            EXPECT_GE(at.y, p.min.y + inset);
            EXPECT_LE(at.y, p.max.y - inset);
        }
        // The disc and the ring: the accent at 14 % and 44 % in straight alpha.
        std::set<ImU32> colours;
        for (const ImDrawVert& v : p.vertices)
            colours.insert(v.col);
        EXPECT_EQ(colours.count(IM_COL32(72, 197, 170, 36)), 1u);
        EXPECT_EQ(colours.count(IM_COL32(72, 197, 170, 112)), 1u);
        ASSERT_NE(find_accessible(name), nullptr);
    }
}

TEST(CollaborationWidgets, TheStatusDotStaysLeftOfItsCaptionInARightToLeftRow) {
    HeadlessGui gui;
    for (bool right_to_left : {false, true}) {
        SCOPED_TRACE(right_to_left);
        float dot_right = 0;
        float text_left = 1e9f;
        float item_right = 0;
        float region_right = 0;
        gui.frame([&] {
            ImGui::SetCursorPos(ImVec2(40.0f, 40.0f));
            region_right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
            ImDrawList* list = ImGui::GetWindowDrawList();
            const int first = list->VtxBuffer.Size;
            {
                std::optional<LayoutRow> row;
                if (right_to_left)
                    row.emplace(RowFlow::RightToLeft);
                status_dot_caption_row("Live");
                item_right = ImGui::GetItemRectMax().x;
            }
            for (int i = first; i < list->VtxBuffer.Size; ++i) {
                const ImDrawVert& v = list->VtxBuffer[i];
                if (v.col == palette::kAccent)
                    dot_right = std::max(dot_right, v.pos.x);
                else if (v.col == palette::kMutedText)
                    text_left = std::min(text_left, v.pos.x);
            }
        });
        EXPECT_LT(dot_right, text_left);
        if (right_to_left) {
            EXPECT_FLOAT_EQ(item_right, region_right);  // the row starts at the right edge
        }
    }
}

TEST(LimitedTextFields, TheEditIsCutBackToTheLimitFromItsLastCharactersAndNeverMidCharacter) {
    struct Case {
        const char* edited;
        std::size_t cursor;  // bytes
        std::size_t before;  // the measure before the edit
        std::size_t limit;
        TextLimit unit;
        RefusedInput refused;
    };
    // "é" is 2 bytes, "€" 3, "𝄞" 4.
    const Case cases[] = {
        {"abcd", 4, 3, 4, TextLimit::Characters, {4, 4}},     // fits
        {"abcde", 5, 4, 4, TextLimit::Characters, {4, 5}},    // typed past the limit
        {"abXYZcd", 5, 4, 5, TextLimit::Characters, {3, 5}},  // "YZ" of a paste refused
        {"a\u00e9\u20ac\U0001D11E", 10, 1, 3, TextLimit::Characters, {6, 10}},  // 𝄞 refused
        {"ab\u20ac", 5, 2, 4, TextLimit::Utf8Bytes, {2, 5}},            // € would pass 4 bytes
        {"ab\u00e9", 4, 2, 4, TextLimit::Utf8Bytes, {4, 4}},            // é fits exactly
        {"\u00e9\u00e9\u00e9", 6, 0, 5, TextLimit::Utf8Bytes, {4, 6}},  // the third é refused
        {"abcdef", 6, 6, 4, TextLimit::Characters, {6, 6}},             // over before: kept
        {"abcdefg", 7, 6, 4, TextLimit::Characters, {6, 7}},            // only the new one goes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refused_input(c.edited, c.cursor, c.before, c.limit, c.unit), c.refused)
            << c.edited;
    }
}

// A probe window with a form: a labelled field, the form's button and the two limited fields.
struct Form {
    std::string name;
    std::string note;
    std::string bytes;
    bool enabled = true;
    int submitted = 0;
    float region = 600.0f;
    float field_width = 0;
    float below_field = 0;  // where the layout goes on after the field
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(region + 28.0f, 400));
        ImGui::Begin("Form probe", nullptr, ImGuiWindowFlags_NoSavedSettings);
        const TextFieldResponse field = labelled_text_field("Project name", "Name", name, 64);
        field_width = ImGui::GetItemRectSize().x;
        below_field = ImGui::GetCursorScreenPos().y;
        if (create_action_button("Create project", enabled, field))
            ++submitted;
        limited_text_input("##note", "", note, 4, 200);
        byte_limited_text_input("##bytes", "", bytes, 4, 200);
        ImGui::End();
    }
};

TEST(CollaborationWidgetFrames, EnterSubmitsTheFormOnlyAsTheFieldLosesFocusAndNotWhenDisabled) {
    FrameDriver driver(quiet_creation());
    Form form;
    driver.draw_each_frame([&](AppState&) { form.draw(); });
    driver.frame();

    ASSERT_TRUE(driver.click("##field"));
    driver.type_text("Lab");
    driver.press_key(ImGuiKey_Enter);  // the field gives up focus in this frame
    EXPECT_EQ(form.name, "Lab");
    EXPECT_EQ(form.submitted, 1);
    driver.press_key(ImGuiKey_Enter);  // no field lost focus
    EXPECT_EQ(form.submitted, 1);
    ASSERT_TRUE(driver.click("Create project"));
    EXPECT_EQ(form.submitted, 2);

    form.enabled = false;
    ASSERT_TRUE(driver.click("##field"));
    driver.type_text("s");
    driver.press_key(ImGuiKey_Enter);
    driver.click("Create project");
    EXPECT_EQ(form.submitted, 2);
    EXPECT_EQ(form.name, "Labs");
}

TEST(CollaborationWidgetFrames, TheLabelledFieldTakesANarrowRegionsWidthAndStopsAt440) {
    FrameDriver driver(quiet_creation());
    Form form;
    driver.draw_each_frame([&](AppState&) { form.draw(); });
    for (float region : {300.0f, 440.0f, 800.0f}) {
        form.region = region;
        driver.frames(2);
        EXPECT_FLOAT_EQ(form.field_width, std::min(region, 440.0f)) << region;
        EXPECT_FLOAT_EQ(driver.find("##field")->max.y - driver.find("##field")->min.y,
                        14.0f + 2 * 8.0f);
        // Placed as every fixed-width field is: the layout goes on below an area of the
        // field's width and the line height + 2 × 8 + 2 points, starting at the field's top.
        EXPECT_FLOAT_EQ(form.below_field - driver.find("##field")->min.y,
                        fixed_width_field_height(8.0f) + ImGui::GetStyle().ItemSpacing.y);
    }
    // The field is named after its caption, with the hint as its description.
    const AccessibleNote* note = find_accessible("Project name");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->description, "Name");
    EXPECT_EQ(note->id, driver.find("##field")->id);
}

TEST(CollaborationWidgetFrames, LimitedFieldsRefuseTypedAndPastedTextPastTheLimit) {
    FrameDriver driver(quiet_creation());
    Form form;
    driver.draw_each_frame([&](AppState&) { form.draw(); });
    driver.frame();
    ASSERT_TRUE(driver.click("##note"));
    driver.type_text("ab\u00e9");
    driver.type_text("\u20ac\U0001D11E");  // the fourth character fits, the fifth not
    EXPECT_EQ(form.note, "ab\u00e9\u20ac");
    driver.press_key(ImGuiKey_LeftArrow);
    driver.type_text("x");  // full: refused at the cursor, the text typed before stays
    EXPECT_EQ(form.note, "ab\u00e9\u20ac");

    ASSERT_TRUE(driver.click("##bytes"));
    driver.type_text("a\u00e9");  // 3 bytes
    driver.type_text("\u20ac");   // 3 more would pass 4: refused whole
    EXPECT_EQ(form.bytes, "a\u00e9");
    driver.frame([&](AppState&) {
        form.draw();
        ImGui::SetClipboardText("b\u00e9c");
    });
    driver.press_key(ImGuiKey_V, true);  // pasted: "b" fits, "é" would pass the limit
    EXPECT_EQ(form.bytes, "a\u00e9b");
}

// The invitation check drawn in a probe window, with the frame's command list.
struct InvitationProbe {
    std::uint16_t outcome = kNoTeamRequestOutcome;
    bool enabled = true;
    bool prequeued = false;           // the list holds a command before the control draws
    bool others_queued = false;       // another section queued into the frame's list
    std::vector<std::size_t> queued;  // the list's size after each frame
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        ImGui::SetNextWindowSize(ImVec2(400, 200));
        ImGui::Begin("Invitations probe", nullptr, ImGuiWindowFlags_NoSavedSettings);
        CollaborationCommands commands;
        if (prequeued)
            commands.push_back(collaboration_command::RefreshProjects{});
        invitation_check_control(
            outcome, enabled, commands,
            collaboration_command::TeamAction{collaboration_command::ListMyInvitations{}},
            others_queued);
        queued.push_back(commands.size() - (prequeued ? 1 : 0));
        ImGui::End();
    }
};

TEST(CollaborationWidgetFrames, TheInvitationCheckWaitsForAQuietFrameAndAfterwardsForItsButton) {
    FrameDriver driver(quiet_creation());
    InvitationProbe probe;
    driver.draw_each_frame([&](AppState&) { probe.draw(); });
    // Disabled while nothing was handled: the caption, nothing queued.
    probe.enabled = false;
    driver.frame();
    EXPECT_NE(driver.text().find("Checking invitations\u2026"), std::string::npos);
    EXPECT_EQ(probe.queued.back(), 0u);

    probe.enabled = true;
    // A click, Enter or Space in the frame defers the load; the quiet frame after loads.
    for (int input = 0; input < 3; ++input) {
        probe.queued.clear();
        if (input == 0) {
            driver.mouse_button(true);
            driver.frame();
            driver.mouse_button(false);
            driver.frame();  // the release completes a click
            EXPECT_EQ(probe.queued, (std::vector<std::size_t>{1, 0})) << "click";
        } else {
            driver.press_key(input == 1 ? ImGuiKey_Enter : ImGuiKey_Space);
            EXPECT_EQ(probe.queued, (std::vector<std::size_t>{0, 1})) << input;
        }
    }
    probe.prequeued = true;
    driver.frame();
    EXPECT_EQ(probe.queued.back(), 0u);  // dropped: the list was not empty
    probe.prequeued = false;
    probe.others_queued = true;
    driver.frame();
    EXPECT_EQ(probe.queued.back(), 0u);  // dropped: the frame's list was not empty
    probe.others_queued = false;
    probe.prequeued = true;

    // An outcome was handled: only the button queues, and only into an empty list.
    probe.outcome = 0;
    probe.queued.clear();
    driver.frame();
    EXPECT_EQ(probe.queued.back(), 0u);
    ASSERT_TRUE(driver.click("Check invitations"));
    EXPECT_EQ(std::count(probe.queued.begin(), probe.queued.end(), 1u), 0);
    probe.prequeued = false;
    probe.queued.clear();
    ASSERT_TRUE(driver.click("Check invitations"));
    EXPECT_EQ(std::count(probe.queued.begin(), probe.queued.end(), 1u), 1);
}

}  // namespace
}  // namespace morvel::ui
