/*
 * Runs a drag selection as a state machine split around the list's layout. update_drag_selection
 * tests a press against the rows and rectangles of the previous frame, continues or cancels the
 * drag and fixes the scroll position; finish_drag_selection then picks the end row from the rows
 * just drawn and works out band, label and copy range. Rows are remembered by record id and looked
 * up again in DragRows, so the drag follows them when they shift. The finish must also follow an
 * update that returned early, since its frame stamp keeps the state valid.
 */
#include "app/session/records/drag_selection.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvel {

namespace {

float distance(ScreenPoint a, ScreenPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Half-open: the right and bottom edges lie outside, so a point on the border of two touching
// rectangles is in one of them only.
bool contains(const ScreenRect& r, ScreenPoint p) {
    return p.x >= r.min_x && p.x < r.max_x && p.y >= r.min_y && p.y < r.max_y;
}

bool overlaps(const ScreenRect& a, const ScreenRect& b) {
    return a.min_x < b.max_x && b.min_x < a.max_x && a.min_y < b.max_y && b.min_y < a.max_y;
}

float centre_y(const ScreenRect& r) {
    return (r.min_y + r.max_y) * 0.5f;
}

// Disjoint rectangles give one whose minimum exceeds its maximum, in which contains finds no
// point.
ScreenRect clipped(const ScreenRect& r, const ScreenRect& clip) {
    return ScreenRect{std::max(r.min_x, clip.min_x), std::max(r.min_y, clip.min_y),
                      std::min(r.max_x, clip.max_x), std::min(r.max_y, clip.max_y)};
}

// Idle, keeping what outlives a press: the geometry of the last frame, the notice deadline and
// which button is still down.
void become_idle(DragSelection& state) {
    state.phase = DragPhase::Idle;
    state.dragging = false;
    state.autoscroll.reset();
    state.band_slot = false;
}

}  // namespace

// A press alone makes the phase active; until it passes the click distance it is still a click,
// for which nothing is painted or copied.
bool drag_in_progress(const DragSelection& state) {
    return state.phase != DragPhase::Idle && state.dragging;
}

float drag_edge_zone(float visible_height) {
    return std::min(kDragEdgeZoneShare * visible_height, kDragEdgeZoneLimit);
}

// For a view from 0 to 200 the zone is min(40, 28) = 28; a pointer at 186 is (186 - 172) / 28 =
// 0.5 deep and scrolls at 60 + 180 × 0.25 = 105. A zone is at most a fifth of the height, so the
// two never meet and at most one of down and up is above zero.
float drag_autoscroll_speed(float pointer_y, float top, float bottom) {
    const float zone = drag_edge_zone(bottom - top);
    // The negated test also catches a not-a-number zone.
    if (!(zone > 0.0f))
        return 0.0f;
    const float down = std::clamp((pointer_y - (bottom - zone)) / zone, 0.0f, kDragDepthLimit);
    const float up = std::clamp(((top + zone) - pointer_y) / zone, 0.0f, kDragDepthLimit);
    const float d = down - up;
    if (d == 0.0f)
        return 0.0f;
    // The sign comes from d, as squaring loses it: d = -1 gives -240.
    return std::copysign(60.0f + 180.0f * d * d, d);
}

DragSelection update_drag_selection(DragSelection stored, const DragFrameInput& in,
                                    const DragRows& rows) {
    // 1. The stored state counts only for this identity, stored in this frame or the last.
    const bool valid = stored.stored && stored.list_identity == in.list_identity &&
                       in.frame >= stored.saved_frame && in.frame - stored.saved_frame < 2;
    // A state saved in frame 41 counts in frames 41 and 42. Ruling out an earlier frame first
    // keeps the unsigned subtraction from wrapping.
    DragSelection state = valid ? std::move(stored) : DragSelection{};
    std::vector<DrawnRow> previous_rows;
    // The last frame's rows are set aside for the hit test and the scroll start, which leaves
    // drawn_rows empty for the list to fill.
    previous_rows.swap(state.drawn_rows);
    state.drawn_rows.reserve(previous_rows.capacity());
    state.list_identity = in.list_identity;
    state.released = false;
    state.autoscroll.reset();
    state.band_slot = false;

    // 2. Pointer events.
    const bool press = in.primary_pressed && !in.touch_active;
    if (press) {
        state.press_position = in.press_position;
        state.pressed_button = DragButton::Primary;
    }
    bool moved_too_far = false;
    bool lost = false;
    if (state.pressed_button == DragButton::Primary) {
        // The release frame is measured too, so a quick drag whose movement arrives together with
        // the release still copies.
        if (in.primary_held || in.primary_released)
            moved_too_far = distance(in.pointer, state.press_position) > in.click_distance;
        if (in.primary_released && !press)
            state.released = true;
        // The button is up though no release was taken, as in the frame after a press and release
        // that came together; the gate drops such a press without copying.
        lost = !in.primary_held && !state.released && !press;
    }

    // 3. The gate.
    if (!valid || !in.window_focused || in.escape_pressed || in.list_disabled || lost) {
        // After Escape the button stays Primary until its release, but holding it cannot resume
        // the drag, because only a new press leaves Idle.
        become_idle(state);
        if (lost)
            state.pressed_button = DragButton::None;
        state.released = false;
        return state;
    }

    // 4. Start.
    if (press) {
        become_idle(state);
        const bool inside = state.clipped_rect && contains(*state.clipped_rect, in.press_position);
        // Front and back serve as the highest and lowest row, so the list must report its rows
        // from top to bottom. A press in a gap between rows counts; one below the last row does
        // not.
        const bool within_rows = !previous_rows.empty() &&
                                 in.press_position.y >= previous_rows.front().rect.min_y &&
                                 in.press_position.y <= previous_rows.back().rect.max_y;
        if (inside && in.press_on_list_layer && within_rows) {
            const auto nearest = nearest_row_by_centre(previous_rows, in.press_position.y);
            if (nearest && rows.find(nearest->row_key).found) {
                state.phase = DragPhase::Active;
                state.origin_record = nearest->row_key;
                state.end_record = nearest->row_key;
                state.row_count = 1;
            }
        }
    }
    if (state.phase == DragPhase::Idle)
        return state;
    state.pointer_position = in.pointer;

    // 5. The range must still be shown whole.
    const DragRows::Position origin = rows.find(state.origin_record);
    const DragRows::Position end = rows.find(state.end_record);
    const std::size_t span = origin.position > end.position ? origin.position - end.position
                                                             : end.position - origin.position;
    // Origin at 10 and end at 14 with row_count 5 pass. If a filter hides a row between them the
    // span is 3, and 3 + 1 differs from 5, which cancels. Rows leaving above the range move both
    // ends alike and cancel nothing.
    if (!origin.found || !end.found || span + 1 != state.row_count) {
        become_idle(state);
        state.left_preview_until = in.input_time + kLeftPreviewSeconds;
        return state;
    }

    // 6.
    if (moved_too_far)
        state.dragging = true;

    // 7. The scroll position: held by the drag, moved near an edge.
    if (state.visible_rect && !previous_rows.empty()) {
        const float top = state.visible_rect->min_y;
        const float bottom = state.visible_rect->max_y;
        const double h = static_cast<double>(bottom) - top;
        const bool may_scroll = state.dragging && in.primary_held;
        const double speed = may_scroll ? drag_autoscroll_speed(in.pointer.y, top, bottom) : 0.0;
        // A stalled frame counts as 0.05 s at most, so even at the top speed of 1185 points per
        // second one step stays below 60 points.
        const double dt = std::min(in.time_step, kDragTimeStepLimit);
        const double pitch = in.row_pitch;
        double y0 = 0;
        if (state.phase == DragPhase::ActiveOwnScroll) {
            // The position follows the record at the top of the view, so rows removed above it do
            // not make the view jump. If that record left, its insertion place is used without the
            // offset.
            const DragRows::Position p = rows.find(state.scroll_record);
            y0 = static_cast<double>(p.position) * pitch + (p.found ? state.scroll_offset : 0.0);
        } else {
            // The first time, the position is read off the drawn rows: row 20 at pitch 30,
            // starting 5 points above the view's top, gives 600 + 5 = 605.
            const DrawnRow& first = previous_rows.front();
            const DragRows::Position p = rows.find(first.row_key);
            y0 = static_cast<double>(p.position) * pitch +
                 (static_cast<double>(top) - first.rect.min_y);
        }
        const std::size_t n = rows.size();
        // No spacing follows the last row: 100 rows of pitch 30 and spacing 6 in a view 300 high
        // scroll to 3000 - 6 - 300 = 2694 at most.
        const double limit = std::max(static_cast<double>(n) * pitch - in.item_spacing - h, 0.0);
        const double y1 = std::clamp(y0 + dt * speed, 0.0, limit);
        std::size_t i = 0;
        if (n > 0)
            i = std::min(static_cast<std::size_t>(std::floor(y1 / pitch)), n - 1);
        // 605 at pitch 30 is stored as the record of row 20 and offset 5.
        state.scroll_record = rows.record_at(i).value_or(0);
        state.scroll_offset = static_cast<float>(y1 - static_cast<double>(i) * pitch);
        state.phase = DragPhase::ActiveOwnScroll;
        state.autoscroll = static_cast<float>(y1);
    }

    // 8. The band goes beneath the rows.
    state.band_slot = state.dragging;
    return state;
}

DragFinish finish_drag_selection(DragSelection& state, const DragFinishInput& in,
                                 const DragRows& rows) {
    DragFinish out;
    // 1.
    state.visible_rect = in.visible;
    state.clipped_rect = clipped(in.visible, in.clip);
    const ScreenRect& visible = in.visible;

    // 2.
    const bool has_area = visible.max_x > visible.min_x && visible.max_y > visible.min_y;
    if (drag_in_progress(state) && has_area && !state.drawn_rows.empty()) {
        // The end row: the visible row whose centre is nearest the pointer, clamped into view.
        const float y = std::clamp(state.pointer_position.y, visible.min_y, visible.max_y);
        // Chosen anew each frame, so a still pointer keeps extending the range while the list
        // scrolls beneath it. Of two equally near rows the first stays.
        const DrawnRow* nearest = nullptr;
        for (const DrawnRow& row : state.drawn_rows) {
            if (!overlaps(row.rect, visible))
                continue;
            if (nearest == nullptr ||
                std::fabs(centre_y(row.rect) - y) < std::fabs(centre_y(nearest->rect) - y))
                nearest = &row;
        }
        if (nearest != nullptr) {
            const DragRows::Position origin = rows.find(state.origin_record);
            const DragRows::Position end = rows.find(nearest->row_key);
            if (origin.found && end.found) {
                state.end_record = nearest->row_key;
                const std::size_t lo = std::min(origin.position, end.position);
                const std::size_t hi = std::max(origin.position, end.position);
                state.row_count = hi - lo + 1;
            }
        }
        if (state.band_slot) {
            // Ids ascend along the rows, so comparing ids selects the range without a lookup for
            // each drawn row.
            const std::uint64_t low = std::min(state.origin_record, state.end_record);
            const std::uint64_t high = std::max(state.origin_record, state.end_record);
            std::optional<ScreenRect> band;
            for (const DrawnRow& row : state.drawn_rows) {
                if (!overlaps(row.rect, visible) || row.row_key < low || row.row_key > high)
                    continue;
                if (!band) {
                    band = row.rect;
                } else {
                    band->min_x = std::min(band->min_x, row.rect.min_x);
                    band->min_y = std::min(band->min_y, row.rect.min_y);
                    band->max_x = std::max(band->max_x, row.rect.max_x);
                    band->max_y = std::max(band->max_y, row.rect.max_y);
                }
            }
            if (band)
                out.band = clipped(*band, visible);
        }
        if (state.released) {
            const DragRows::Position origin = rows.find(state.origin_record);
            const DragRows::Position end = rows.find(state.end_record);
            const std::size_t lo = std::min(origin.position, end.position);
            const std::size_t hi = std::max(origin.position, end.position);
            // Dragging upwards copies in row order too: origin 14 and end 10 give 10 to 14.
            if (origin.found && end.found && hi < rows.size()) {
                out.copy_first = lo;
                out.copy_last = hi;
            }
        } else {
            out.copy_cursor = true;
            out.label = drag_count_label(state.row_count);
        }
    }

    // 3.
    if (state.released) {
        // This must follow the copy range, because it clears the phase and dragging flag that
        // drag_in_progress reads.
        become_idle(state);
        state.pressed_button = DragButton::None;
    }

    // 4.
    if (in.input_time < state.left_preview_until) {
        // The notice takes the place of a count label set above.
        out.label = std::string(kSelectionLeftPreviewText);
        const std::chrono::duration<double> left(state.left_preview_until - in.input_time);
        // Rounded up so that a frame timed by it does not come before the deadline: 1.2345 s gives
        // 1235 ms.
        out.notice_ends_in = std::chrono::ceil<std::chrono::milliseconds>(left);
    }

    // 5.
    state.stored = true;
    state.saved_frame = in.frame;
    return out;
}

std::string drag_count_label(std::uint64_t row_count) {
    return std::to_string(row_count) + (row_count == 1 ? " row" : " rows") + " · Release to copy";
}

}  // namespace morvel
