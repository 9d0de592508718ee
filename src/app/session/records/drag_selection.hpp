// Drag selection over a record list: a press on a row and a drag across rows selects the
// contiguous range from the origin row to the row nearest the pointer; the release copies it.
// While the drag lasts the list paints a band with a count label and scrolls by itself when
// the pointer nears its top or bottom edge.
//
// The state is kept per list identity between frames. Each frame the list calls
// update_drag_selection before it lays out its rows (with this frame's pointer events),
// reports the rows it draws into `drawn_rows`, and calls finish_drag_selection after them,
// which stores the state. A state not stored by the same identity in this frame or the
// previous one counts as none: a list that was not drawn, or whose identity changed, starts
// idle.
//
// Everything here is plain data and arithmetic; the screens read the toolkit's input into a
// DragFrameInput and carry out what DragFinish asks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/session/records/row_hit_test.hpp"

namespace morvel {

inline constexpr float kDragEdgeZoneShare = 0.2f;   // of the visible height
inline constexpr float kDragEdgeZoneLimit = 28.0f;  // points
inline constexpr float kDragDepthLimit = 2.5f;
inline constexpr float kDragTimeStepLimit = 0.05f;  // seconds
inline constexpr std::chrono::milliseconds kDragRepaintInterval{16};
inline constexpr double kLeftPreviewSeconds = 2.0;

inline constexpr char kSelectionLeftPreviewText[] = "Selection left the preview · Drag again";

struct ScreenPoint {
    float x = 0;
    float y = 0;
};

enum class DragPhase { Idle, Active, ActiveOwnScroll };
enum class DragButton { None, Primary };

// The shown rows of a list, as far as the drag reads them. Record ids ascend along the rows.
class DragRows {
  public:
    struct Position {
        bool found = false;
        std::size_t position = 0;  // the row, or where the id would be inserted
    };
    virtual ~DragRows() = default;
    virtual std::size_t size() const = 0;
    virtual Position find(std::uint64_t record_id) const = 0;
    // The record id of row i; nothing past the end.
    virtual std::optional<std::uint64_t> record_at(std::size_t row) const = 0;
};

struct DragSelection {
    DragPhase phase = DragPhase::Idle;
    // With its own scroll position: the record at the top of the view and how far the view's
    // top lies below the top of that record's row.
    std::uint64_t scroll_record = 0;
    float scroll_offset = 0;
    ScreenPoint press_position;
    ScreenPoint pointer_position;
    std::uint64_t origin_record = 0;
    std::uint64_t end_record = 0;
    std::uint64_t row_count = 0;  // rows from the origin to the end row, both included
    bool dragging = false;        // the press moved beyond the click distance
    DragButton pressed_button = DragButton::None;
    std::vector<DrawnRow> drawn_rows;  // the rows drawn in the current frame
    bool stored = false;
    std::uint64_t saved_frame = 0;
    std::uint64_t list_identity = 0;
    double left_preview_until = 0;  // input time until which the cancel notice shows; 0 none
    std::optional<ScreenRect> visible_rect;
    std::optional<ScreenRect> clipped_rect;
    std::optional<float> autoscroll;  // the scroll offset the list applies this frame
    bool band_slot = false;           // the list reserved room for the band beneath its rows
    bool released = false;            // the press ended in this frame
};

// What the list's frame gives the drag, read from the toolkit before the rows.
struct DragFrameInput {
    std::uint64_t frame = 0;
    std::uint64_t list_identity = 0;
    // Pointer events of this frame.
    bool primary_pressed = false;
    ScreenPoint press_position;
    bool primary_held = false;
    bool primary_released = false;
    ScreenPoint pointer;
    float click_distance = 6.0f;
    bool touch_active = false;        // touch contacts are tracked, or the frame has touch events
    bool press_on_list_layer = false;  // the topmost layer under the press is the list's own
    // The gate.
    bool window_focused = true;
    bool escape_pressed = false;
    bool list_disabled = false;
    // Time and geometry.
    double input_time = 0;
    float time_step = 0;
    float row_pitch = 30.0f;
    float item_spacing = 6.0f;
};

// Whether a drag is in progress: the state is active and the press moved beyond the click
// distance. Lists switch off their row clicks and menus, and the record table its following.
bool drag_in_progress(const DragSelection& state);

// The edge zone of a view `visible_height` high: 0.2 of it, at most 28 points.
float drag_edge_zone(float visible_height);

// The autoscroll speed in points per second (down is positive) for a pointer at `pointer_y`
// over a view from `top` to `bottom`: 0 outside the edge zones, else 60 + 180 × d² with d the
// depth into (or beyond) the zone in zone heights, at most 2.5.
float drag_autoscroll_speed(float pointer_y, float top, float bottom);

// The frame's update before the rows: validity, pointer events, gate, start, the check that
// the range is still shown, and the scroll position. The returned state starts the frame with
// no drawn rows.
DragSelection update_drag_selection(DragSelection stored, const DragFrameInput& in,
                                    const DragRows& rows);

struct DragFinishInput {
    std::uint64_t frame = 0;
    ScreenRect visible;  // the list's visible rectangle this frame
    ScreenRect clip;     // the list's clip rectangle
    double input_time = 0;
};

// What the list carries out after its rows.
struct DragFinish {
    std::optional<ScreenRect> band;   // fills the reserved slot; the accent line goes beside it
    std::optional<std::string> label;  // drawn in the visible rectangle's top-right corner
    bool copy_cursor = false;
    // The shown rows [first, last] to copy, on the release of a drag.
    std::optional<std::size_t> copy_first;
    std::optional<std::size_t> copy_last;
    // The cancel notice shows: the time left until it ends, when a frame must take it away.
    std::optional<std::chrono::milliseconds> notice_ends_in;
};

// The frame's finish after the rows: end row, band, label, copy on release; stores the state.
DragFinish finish_drag_selection(DragSelection& state, const DragFinishInput& in,
                                 const DragRows& rows);

// "{} {} · Release to copy" with "row" for 1, else "rows".
std::string drag_count_label(std::uint64_t row_count);

}  // namespace morvel
