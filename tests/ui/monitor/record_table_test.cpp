/*
 * Draws the record table, its row menu and its row text in a headless ImGui context and checks
 * scrolling, selection, colours and cut text. The fixture owns the records and the view state, and
 * hands the table pointers to that state, so what the table changes in one frame is the input of
 * the next. Scroll values come from ImGui's own window list, read inside the frame after the table
 * was drawn. ImGui lays out and hit-tests with sizes from the frame before, so tests draw further
 * frames before they click or compare.
 */
#include "ui/monitor/record_table.hpp"

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "domain/log/record_handles.hpp"
#include "ui/headless_gui.hpp"
#include "ui/monitor/record_row_cells.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/widgets/record_cell_frame.hpp"

namespace morvel::ui {
namespace {

struct TableFixture : ::testing::Test {
    testing::HeadlessGui gui;
    RecordHandles records;
    std::unordered_set<std::uint64_t> selection;
    bool follow = true;
    std::uint8_t newest_frames = 0;
    std::optional<std::uint64_t> jump;
    std::uint8_t jump_frames = 0;
    // Stays -1 until a frame finds the table's child window; ImGui's own scroll offsets are not
    // negative.
    float scroll_y = -1;
    float scroll_max = -1;

    void append(std::uint64_t count) {
        // Ids continue after the last record, so they stay ascending without gaps: append(100),
        // then append(50), adds 101 to 150. The row at position p therefore holds id p + 1.
        const std::uint64_t first = records.empty() ? 1 : records.back()->id + 1;
        for (std::uint64_t id = first; id < first + count; ++id) {
            LogRecord r;
            r.id = id;
            r.set_timestamp("10:00:00.000");
            // Neighbouring rows get different level values: id 5 gets 5, id 6 gets 0 again.
            r.level = static_cast<LogLevel>(id % 6);
            r.set_message("message " + std::to_string(id));
            records.push_back(std::make_shared<const LogRecord>(std::move(r)));
        }
    }

    RecordTableInputs inputs() {
        RecordTableInputs in;
        in.monitor_id = 1;
        in.records = &records;
        in.table_height = 300;
        // Taken anew for each frame, so a jump the table has dropped through the view pointers is
        // no longer requested in the next one.
        in.jump_request = jump;
        in.view = {&selection, &follow, &newest_frames, &jump, &jump_frames};
        return in;
    }

    // One frame of the table; reads back its scroll state.
    void frame() {
        gui.frame([&] {
            show_record_table(inputs());
            ImGuiWindow* table = GImGui->HoveredWindow;
            (void)table;
            // The table scrolls in a child window. If several children existed, the last in the
            // list would win; if none did, the values of the earlier frame would remain.
            for (ImGuiWindow* w : GImGui->Windows) {
                if (w->ParentWindow != nullptr && (w->Flags & ImGuiWindowFlags_ChildWindow)) {
                    scroll_y = w->Scroll.y;
                    scroll_max = w->ScrollMax.y;
                }
            }
        });
    }
};

TEST_F(TableFixture, AClickTogglesExactlyOneRow) {
    append(20);
    // 20 rows of 30 points overflow the 300-point table, so following would scroll the third row
    // away from the position computed below.
    follow = false;
    frame();
    frame();
    // The third row's middle: rows start at the window padding, 30 points apart.
    const ImVec2 origin = ImGui::GetStyle().WindowPadding;
    // Two rows above put the third row's top at 60; 12 more gives 72, inside that row.
    const ImVec2 third(origin.x + 100, origin.y + 2 * 30 + 12);
    // Move, press and release each take a frame, because ImGui detects button changes between
    // frames and needs the hovered item settled before the press.
    auto click = [&](ImVec2 at) {
        gui.pointer(at, false);
        frame();
        gui.pointer(at, true);
        frame();
        gui.pointer(at, false);
        frame();
    };
    click(third);
    EXPECT_EQ(selection, (std::unordered_set<std::uint64_t>{3}));
    click(ImVec2(third.x, third.y + 30));
    EXPECT_EQ(selection, (std::unordered_set<std::uint64_t>{3, 4}));
    // The second click on row 3 removes only its own id; 4 stays selected.
    click(third);
    EXPECT_EQ(selection, (std::unordered_set<std::uint64_t>{4}));
}

TEST_F(TableFixture, FollowSticksToTheEndUntilTheOperatorScrollsUp) {
    append(100);
    for (int i = 0; i < 3; ++i)
        frame();
    // 100 rows need about 3000 points against 300 visible, so the comparison below cannot pass as
    // 0 against 0.
    EXPECT_GT(scroll_max, 0);
    EXPECT_FLOAT_EQ(scroll_y, scroll_max);
    append(50);
    frame();
    frame();
    EXPECT_FLOAT_EQ(scroll_y, scroll_max);  // still at the new end

    // The operator scrolls up with the wheel over the table.
    gui.pointer(ImVec2(200, 100), false);
    // ImGui sends the wheel to the window under the pointer, hence the pointer move first; a
    // positive value scrolls up.
    ImGui::GetIO().MouseWheel = 5.0f;
    frame();
    ImGui::GetIO().MouseWheel = 0.0f;
    frame();
    const float held = scroll_y;
    // Shows that the wheel really left the end; otherwise the unchanged offset below would say
    // little about following.
    EXPECT_LT(held, scroll_max);
    append(50);
    frame();
    frame();
    EXPECT_FLOAT_EQ(scroll_y, held);  // the view stays where the operator left it
}

TEST_F(TableFixture, AJumpCentresItsRowAndIsDroppedAfterItsFrames) {
    append(1000);
    follow = false;
    jump = 500;
    jump_frames = 2;
    frame();
    frame();
    // Record 500 is at position 499, so its centre is at 499.5 * 30 = 14985; minus half the table
    // height, 150, the offset is 14835.
    EXPECT_NEAR(scroll_y, 499.5f * 30 - 150, 1.0f);
    frame();
    // The count of 2 has run out by now, and the table has emptied the fixture's own optional
    // through its pointer.
    EXPECT_FALSE(jump);
}

TEST_F(TableFixture, WithoutResultsASearchInFlightShowsSearching) {
    append(5);
    std::string text = gui.frame([&] {
        RecordTableInputs in = inputs();
        // Rows no longer pass unfiltered and no search result is supplied, so the table has no
        // rows to list.
        in.every_row_passes = false;
        in.search_in_flight = true;
        show_record_table(in);
    });
    EXPECT_NE(text.find("Searching…"), std::string::npos);
    text = gui.frame([&] {
        RecordTableInputs in = inputs();
        in.every_row_passes = false;
        in.search_in_flight = true;
        // An error takes precedence: the text is gone although the search is still marked as in
        // flight.
        in.search_error = true;
        show_record_table(in);
    });
    EXPECT_EQ(text.find("Searching…"), std::string::npos);
}

TEST(RecordRowCells, LevelColoursAndFrameFill) {
    struct Case {
        LogLevel level;
        ImU32 chip;
        ImU32 message;
    };
    for (const Case& c : {Case{LogLevel::Error, IM_COL32(218, 85, 99, 255), IM_COL32(218, 85, 99, 255)},
                          Case{LogLevel::Warn, IM_COL32(218, 174, 72, 255), IM_COL32(218, 174, 72, 255)},
                          Case{LogLevel::Info, IM_COL32(56, 161, 105, 255), IM_COL32(231, 231, 231, 255)},
                          Case{LogLevel::Debug, IM_COL32(129, 161, 183, 255), IM_COL32(83, 180, 126, 255)},
                          Case{LogLevel::Verbose, IM_COL32(127, 140, 141, 255), IM_COL32(231, 231, 231, 255)},
                          Case{LogLevel::Log, IM_COL32(183, 183, 183, 255), IM_COL32(231, 231, 231, 255)}}) {
        const RecordLevelColours colours = record_level_colours(c.level);
        EXPECT_EQ(colours.chip_text, c.chip);
        EXPECT_EQ(colours.message, c.message);
        // The border is the chip colour at alpha 140: premultiplied back it is the table's value.
        EXPECT_EQ(colours.chip_border, (c.chip & 0x00FFFFFFu) | (140u << 24));
    }
    // Each channel is scaled by 255 / 140 and rounded: 120 gives 218.6, so 219; 47 gives 85.6, so
    // 86; 54 gives 98.4, so 98.
    EXPECT_EQ(straight_from_premultiplied(120, 47, 54, 140), IM_COL32(219, 86, 98, 140));
    // A selected error row shows the selected fill, not the tint; other unselected rows none.
    EXPECT_EQ(record_frame_fill(LogLevel::Error, true), IM_COL32(26, 26, 26, 255));
    EXPECT_EQ(record_frame_fill(LogLevel::Error, false), IM_COL32(230, 77, 102, 10));
    // An empty optional means no fill at all, as opposed to a transparent colour.
    EXPECT_FALSE(record_frame_fill(LogLevel::Warn, false));
}

TEST(RecordRowCells, TheTimeBoxHoldsTheTimeOfEitherForm) {
    struct Case {
        const char* time;
        float box;
    };
    for (const Case& c : {Case{"14:03:08.123", kRowTimeBoxWidth}, Case{"unknown", kRowTimeBoxWidth},
                          Case{"", kRowTimeBoxWidth},
                          Case{"2026-12-16 14:38:48.888Z", kRowUtcTimeBoxWidth}}) {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(record_time_box_width(c.time), c.box);
    }
    EXPECT_EQ(kRowTimeBoxWidth, 92.0f);
    // Every time of either form, whatever its digits, leaves a margin in its box.
    testing::HeadlessGui gui;
    gui.frame([] {
        ImFont* font = find_font(FontFamily::Proportional, kRowMessagePoints);
        for (const char* form : {"dd:dd:dd.ddd", "dddd-dd-dd dd:dd:dd.dddZ"}) {
            // Digits of a proportional font may differ in width. ImGui adds up glyph advances
            // without kerning, so the widest digit repeated bounds any mixed time.
            for (char digit = '0'; digit <= '9'; ++digit) {
                std::string time = form;
                std::replace(time.begin(), time.end(), 'd', digit);
                const float width =
                    font->CalcTextSizeA(kRowTimePoints, 1.0e9f, 0.0f, time.c_str()).x;
                // The 12 points are the margin: in the 92-point box the text may take at most 80.
                EXPECT_LE(width + 12.0f, record_time_box_width(time)) << time << " " << width;
            }
        }
    });
}

TEST(RecordRowCells, LongMessagesEndWithAnEllipsisOnOneLine) {
    testing::HeadlessGui gui;
    gui.frame([] {
        ImFont* font = find_font(FontFamily::Proportional, kRowMessagePoints);
        EXPECT_EQ(elide_to_width(font, kRowMessagePoints, "short", 500), "short");
        const std::string cut =
            elide_to_width(font, kRowMessagePoints, "a rather long message ÄÖÜ that goes on", 80);
        EXPECT_TRUE(cut.ends_with("…"));
        // The size counts bytes: the full message has 41, as each umlaut takes two, so a result
        // under 40 that includes the three-byte ellipsis has lost text.
        EXPECT_LT(cut.size(), 40u);
        // Even when nothing fits, the result is the ellipsis and not an empty string.
        EXPECT_EQ(elide_to_width(font, kRowMessagePoints, "ÄÖÜ", 1), "…");
        // A line of the 64 KiB bound is cut where the full measure would cut it.
        std::string huge;
        // Whole 25-byte pieces are added, so the text ends at 65550 bytes, just past the bound.
        while (huge.size() < 65536)
            huge += "sensor ÄÖÜ 0123456789 ";
        // A string_view need not end in a null character, so the end pointer is passed; the huge
        // width limit keeps the measure from stopping early.
        const auto measure = [font](std::string_view part) {
            return font->CalcTextSizeA(kRowMessagePoints, 1.0e9f, 0.0f, part.data(),
                                       part.data() + part.size()).x;
        };
        for (float width : {40.0f, 300.0f, 777.0f})
            EXPECT_EQ(elide_to_width(font, kRowMessagePoints, huge, width),
                      elide_to_width(huge, width, measure)) << width;
    });
}

// With two rows selected, the row menu's second button stands a 6-point separator band below
// the first, the item spacing on each side of the band.
TEST_F(TableFixture, RowMenuSeparatesCopyAllSelectedByASixPointBand) {
    // The second button is offered only from two selected rows on.
    append(2);
    selection = {1, 2};
    float gap = 0.0f;
    float expected = 0.0f;
    gui.frame([&] {
        const float top = ImGui::GetCursorScreenPos().y;
        show_record_row_menu(records[0], records, &selection, nullptr);
        const float copy_row_bottom = top + ImGui::GetFrameHeight();
        // The last item drawn is the second button, so its top edge minus the first button's
        // bottom is the whole gap.
        gap = ImGui::GetItemRectMin().y - copy_row_bottom;
        expected = 2.0f * ImGui::GetStyle().ItemSpacing.y + 6.0f;
    });
    EXPECT_EQ(gap, expected);
}

}  // namespace
}  // namespace morvel::ui
