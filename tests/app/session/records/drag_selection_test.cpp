// The drag selection over a list of rows 30 points apart in a view 300 points high, driven
// frame by frame the way a list drives it: update, the drawn rows, finish.
#include "app/session/records/drag_selection.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvel {
namespace {

TEST(DragAutoscroll, SpeedGrowsWithTheDepthIntoTheEdgeZone) {
    EXPECT_FLOAT_EQ(drag_edge_zone(400), 28.0f);
    EXPECT_FLOAT_EQ(drag_edge_zone(100), 20.0f);
    EXPECT_FLOAT_EQ(drag_edge_zone(0), 0.0f);
    struct Case {
        float y, top, bottom, speed;
    };
    const Case cases[] = {
        {410, 0, 400, 391.53f},                           // 10 past the bottom: d = 38 / 28
        {2000, 0, 400, 1185.0f},                          // the depth limit 2.5
        {-2000, 0, 400, -1185.0f}, {200, 0, 400, 0.0f},   // the middle
        {372, 0, 400, 0.0f},                              // the zone's inner edge
        {386, 0, 400, 105.0f},                            // half way into the zone
        {14, 0, 400, -105.0f},     {90, 0, 100, 105.0f},  // a 100-point view has a 20-point zone
        {50, 50, 50, 0.0f},                               // no height, no zone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "y " << c.y << " in " << c.top << ".." << c.bottom);
        EXPECT_NEAR(drag_autoscroll_speed(c.y, c.top, c.bottom), c.speed, 0.05f);
    }
}

TEST(DragLabel, CountsRows) {
    EXPECT_EQ(drag_count_label(1), "1 row · Release to copy");
    EXPECT_EQ(drag_count_label(4), "4 rows · Release to copy");
}

class Rows final : public DragRows {
  public:
    std::vector<std::uint64_t> ids;
    std::size_t size() const override { return ids.size(); }
    Position find(std::uint64_t id) const override {
        const auto at = std::lower_bound(ids.begin(), ids.end(), id);
        return Position{at != ids.end() && *at == id, static_cast<std::size_t>(at - ids.begin())};
    }
    std::optional<std::uint64_t> record_at(std::size_t row) const override {
        return row < ids.size() ? std::optional<std::uint64_t>(ids[row]) : std::nullopt;
    }
};

constexpr float kTop = 100.0f;
constexpr float kHeight = 300.0f;
constexpr float kPitch = 30.0f;

// A list of records 101, 102, … drawn in a view at y 100..400, scrolled by `scroll` points.
struct ListHarness {
    Rows rows;
    DragSelection state;
    std::uint64_t frame_number = 1;
    double time = 10.0;
    float scroll = 0;
    bool held = false;
    ScreenPoint pointer{50, 0};
    DragFinish last;

    explicit ListHarness(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            rows.ids.push_back(101 + i);
    }

    // The screen y of the middle of shown row i (0-based).
    float row_middle(std::size_t i) const {
        return kTop + static_cast<float>(i) * kPitch - scroll + 12.0f;
    }

    DragFrameInput input() const {
        DragFrameInput in;
        in.frame = frame_number;
        in.list_identity = 7;
        in.pointer = pointer;
        in.primary_held = held;
        in.input_time = time;
        in.time_step = 1.0f / 60.0f;
        in.row_pitch = kPitch;
        in.item_spacing = 6.0f;
        in.press_on_list_layer = true;
        return in;
    }

    void run(DragFrameInput in) {
        state = update_drag_selection(std::move(state), in, rows);
        if (state.autoscroll)
            scroll = *state.autoscroll;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const float top = kTop + static_cast<float>(i) * kPitch - scroll;
            if (top + 24.0f < kTop - kPitch || top > kTop + kHeight + kPitch)
                continue;
            state.drawn_rows.push_back(DrawnRow{0, rows.ids[i], ScreenRect{0, top, 500, top + 24}});
        }
        DragFinishInput finish;
        finish.frame = frame_number;
        finish.visible = ScreenRect{0, kTop, 500, kTop + kHeight};
        finish.clip = finish.visible;
        finish.input_time = time;
        last = finish_drag_selection(state, finish, rows);
        ++frame_number;
        time += 1.0 / 60.0;
    }

    void idle() { run(input()); }
    void press_at(float y) {
        pointer = {50, y};
        held = true;
        DragFrameInput in = input();
        in.primary_pressed = true;
        in.press_position = pointer;
        run(in);
    }
    void move_to(float y) {
        pointer = {50, y};
        run(input());
    }
    void release() {
        held = false;
        DragFrameInput in = input();
        in.primary_released = true;
        run(in);
    }
};

TEST(DragSelection, DraggingFromRowTenUpToRowSevenCopiesRowsSevenToTen) {
    ListHarness list(20);
    list.idle();
    list.press_at(list.row_middle(9));
    EXPECT_EQ(list.state.phase, DragPhase::ActiveOwnScroll);
    EXPECT_FALSE(drag_in_progress(list.state));
    EXPECT_EQ(list.state.origin_record, 110u);

    list.move_to(list.row_middle(8));
    EXPECT_TRUE(drag_in_progress(list.state));
    list.move_to(list.row_middle(6));
    EXPECT_EQ(list.state.end_record, 107u);
    EXPECT_EQ(list.state.row_count, 4u);
    EXPECT_EQ(list.last.label, "4 rows · Release to copy");
    EXPECT_TRUE(list.last.copy_cursor);
    ASSERT_TRUE(list.last.band);
    EXPECT_FLOAT_EQ(list.last.band->min_y, kTop + 6 * kPitch);
    EXPECT_FLOAT_EQ(list.last.band->max_y, kTop + 9 * kPitch + 24);
    EXPECT_FLOAT_EQ(list.scroll, 0.0f);  // away from the edges the view holds still

    list.release();
    EXPECT_EQ(list.last.copy_first, 6u);
    EXPECT_EQ(list.last.copy_last, 9u);
    EXPECT_EQ(list.state.phase, DragPhase::Idle);
    EXPECT_FALSE(list.last.label);
}

TEST(DragSelection, ADragBackToItsOriginCountsOneRow) {
    ListHarness list(20);
    list.idle();
    list.press_at(list.row_middle(4));
    list.move_to(list.row_middle(7));
    list.move_to(list.row_middle(4) + 3);
    EXPECT_EQ(list.last.label, "1 row · Release to copy");
    list.release();
    EXPECT_EQ(list.last.copy_first, 4u);
    EXPECT_EQ(list.last.copy_last, 4u);
}

TEST(DragSelection, APressWithinTheClickDistanceCopiesNothing) {
    ListHarness list(20);
    list.idle();
    list.press_at(list.row_middle(3));
    list.move_to(list.row_middle(3) + 4);  // within the 6-point click distance
    EXPECT_FALSE(drag_in_progress(list.state));
    list.release();
    EXPECT_FALSE(list.last.copy_first);
    EXPECT_EQ(list.state.phase, DragPhase::Idle);
}

TEST(DragSelection, APressStartsNothingOutsideTheRowsOrOnAnotherLayer) {
    ListHarness list(3);  // rows end at y 184
    list.idle();
    list.press_at(300);
    EXPECT_EQ(list.state.phase, DragPhase::Idle);
    list.release();

    DragFrameInput covered = list.input();
    covered.primary_pressed = true;
    covered.primary_held = true;
    covered.press_position = {50, list.row_middle(1)};
    covered.press_on_list_layer = false;  // a popup lies over the list
    list.run(covered);
    EXPECT_EQ(list.state.phase, DragPhase::Idle);

    // The first frame of a list has no geometry of its own yet.
    ListHarness fresh(3);
    fresh.press_at(fresh.row_middle(1));
    EXPECT_EQ(fresh.state.phase, DragPhase::Idle);
}

TEST(DragSelection, EscapeFocusLossOrALostPressEndTheDragWithoutCopyOrNotice) {
    for (const char* how : {"escape", "focus", "lost", "disabled", "not drawn"}) {
        SCOPED_TRACE(how);
        ListHarness list(20);
        list.idle();
        list.press_at(list.row_middle(5));
        list.move_to(list.row_middle(8));
        ASSERT_TRUE(drag_in_progress(list.state));
        DragFrameInput in = list.input();
        const std::string which = how;
        if (which == "escape")
            in.escape_pressed = true;
        if (which == "focus")
            in.window_focused = false;
        if (which == "lost")
            in.primary_held = false;
        if (which == "disabled")
            in.list_disabled = true;
        if (which == "not drawn")
            in.frame += 1;  // the list skipped a frame
        list.run(in);
        EXPECT_EQ(list.state.phase, DragPhase::Idle);
        list.release();
        EXPECT_FALSE(list.last.copy_first);
        EXPECT_FALSE(list.last.label);
    }
}

TEST(DragSelection, ADragWhoseOriginLeavesTheListIsCancelledWithANotice) {
    ListHarness list(20);
    list.idle();
    list.press_at(list.row_middle(1));
    list.move_to(list.row_middle(4));
    ASSERT_TRUE(drag_in_progress(list.state));
    // Older rows drop out of the bounded preview: the origin (102) is gone.
    list.rows.ids.erase(list.rows.ids.begin(), list.rows.ids.begin() + 2);
    list.move_to(list.row_middle(4));
    EXPECT_EQ(list.state.phase, DragPhase::Idle);
    EXPECT_EQ(list.last.label, kSelectionLeftPreviewText);
    EXPECT_EQ(list.last.notice_ends_in, std::chrono::milliseconds(2000));
    list.release();
    EXPECT_FALSE(list.last.copy_first);
    EXPECT_EQ(list.last.label, kSelectionLeftPreviewText);
    // Later frames ask for the time left, not for two more seconds.
    ASSERT_TRUE(list.last.notice_ends_in);
    EXPECT_LT(*list.last.notice_ends_in, std::chrono::milliseconds(2000));

    list.time += 2.0;  // the notice shows for 2 seconds
    list.idle();
    EXPECT_FALSE(list.last.label);
    EXPECT_FALSE(list.last.notice_ends_in);

    // A filter that leaves both ends but drops a row between them also cancels.
    ListHarness gap(20);
    gap.idle();
    gap.press_at(gap.row_middle(2));
    gap.move_to(gap.row_middle(6));
    gap.rows.ids.erase(gap.rows.ids.begin() + 4);
    gap.move_to(gap.row_middle(6));
    EXPECT_EQ(gap.state.phase, DragPhase::Idle);
    EXPECT_EQ(gap.last.label, kSelectionLeftPreviewText);
}

TEST(DragSelection, ThePointerNearAnEdgeScrollsTheViewAndTheEndRowFollows) {
    ListHarness list(200);
    list.idle();
    list.press_at(list.row_middle(2));
    list.move_to(kTop + kHeight + 10);  // 10 points past the bottom edge
    const float first_step = list.scroll;
    EXPECT_NEAR(first_step, 391.53f / 60.0f, 0.01f);
    for (int i = 0; i < 60; ++i)
        list.move_to(kTop + kHeight + 10);
    EXPECT_NEAR(list.scroll, 61 * 391.53f / 60.0f, 0.5f);
    // The end row is the one whose middle lies nearest the bottom edge (the pointer clamped
    // into the view); the count runs from the origin to it.
    const auto bottom_row =
        static_cast<std::uint64_t>(std::lround((288.0f + list.scroll) / kPitch));
    EXPECT_EQ(list.state.end_record, 101 + bottom_row);
    EXPECT_EQ(list.state.row_count, bottom_row - 2 + 1);

    // Rows arriving below do not move the view; the view stops at the end of the content.
    list.rows.ids.push_back(301);
    const float held_at = list.scroll;
    list.move_to(kTop + kHeight / 2);
    EXPECT_FLOAT_EQ(list.scroll, held_at);
    for (int i = 0; i < 2000; ++i)
        list.move_to(kTop + kHeight + 200);
    EXPECT_FLOAT_EQ(list.scroll, 201 * kPitch - 6 - kHeight);
    list.release();
    EXPECT_EQ(list.last.copy_first, 2u);
    EXPECT_EQ(list.last.copy_last, 200u);
}

}  // namespace
}  // namespace morvel
