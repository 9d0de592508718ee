// The decisions of a monitor's record table, apart from drawing: which rows are shown, where
// a record's row is, which scroll offset a frame asks for, which rows are built, the anchor
// kept between frames, the table's identity and the one-shot request countdowns.
//
// Geometry: rows are laid out on a 30-point pitch; a row is max(30 − s, 1) points high and
// rows are s apart (s = the vertical item spacing), so the content is n × 30 − s high.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "domain/log/log_record.hpp"
#include "domain/log/record_handles.hpp"

namespace morvel::ui {

inline constexpr float kRecordRowPitch = 30.0f;

// A monitor's retained records, oldest first, shared with the workers that read them.
using RetainedRecords = RecordHandles;

// The rows a record list shows: the retained records, or the records at an ascending list of
// indices into them. Record ids ascend along the rows.
class RecordRowView {
  public:
    explicit RecordRowView(const RetainedRecords& records) : records_(&records) {}
    RecordRowView(const RetainedRecords& records, std::span<const std::size_t> indices)
        : records_(&records), indices_(indices), indexed_(true) {}

    std::size_t size() const { return indexed_ ? indices_.size() : records_->size(); }
    // The record of row i, or null when an index points past the records.
    const LogRecord* row(std::size_t i) const;
    // The shared reference to the record of row i (for copies that outlive the frame).
    std::shared_ptr<const LogRecord> shared_row(std::size_t i) const;

  private:
    const RetainedRecords* records_;
    std::span<const std::size_t> indices_;
    bool indexed_ = false;
};

struct RowPosition {
    bool found = false;
    std::size_t position = 0;  // the row, or where the id would be inserted
};

// Binary search of the shown rows by record id.
RowPosition find_row_position(const RecordRowView& view, std::uint64_t record_id);

// The top row of a table as the previous frame left it.
struct ScrollAnchor {
    bool has_anchor = false;
    std::uint64_t record_id = 0;
    float offset_in_row = 0;  // 0 ≤ value < 30
    std::uint64_t outside_count = 0;
    bool at_bottom = false;
};

struct ScrollInputs {
    std::optional<std::uint64_t> jump_to_record;
    bool follow_incoming = false;
    std::uint8_t scroll_to_newest_frames = 0;
    std::optional<ScrollAnchor> anchor;  // absent when none is stored for this identity
    // The table was last drawn under another identity: it starts afresh, without the anchor
    // or the scroll position an earlier visit to this identity left.
    bool fresh_identity = false;
    std::uint64_t rows_outside_preview = 0;
    float item_spacing = 6.0f;
    float table_height = 0.0f;
    std::optional<float> drag_autoscroll;  // the drag selection's autoscroll offset
};

struct ScrollRequest {
    std::optional<float> offset;
    bool stick_to_end = false;  // follow is on and no autoscroll overrides it
    bool to_end = false;        // the offset is the end, asked for by following
};

// The offset the frame asks the scroll area for: jump, follow, anchor, or nothing (the top
// for a fresh identity); a drag's autoscroll offset replaces whatever was decided.
ScrollRequest requested_scroll_offset(const RecordRowView& view, const ScrollInputs& in);

// The rows [first, end) built for the visible range [top, bottom) of the content. Near the
// end the window keeps its length, so `first` may lie above the rows in view; `top` is the
// first row in view itself (`rows` when none is): the first whose own height, the pitch less
// the `gap` left below each row, reaches below `top`.
struct RowWindow {
    std::size_t first = 0;
    std::size_t end = 0;
    std::size_t top = 0;
};
RowWindow record_row_window(float top, float bottom, std::size_t rows, float gap = 0.0f);

// The anchor saved after a frame whose scroll offset ended at `scroll_y`. `kept_at_end`: the
// frame asked for the end to follow incoming records and the operator did not scroll the
// table in it; the view then stays at its end whatever the offset reached, since only the
// operator's own scrolling leaves the end (a table that got shorter or taller, or a
// scrollbar that came and went, is not the operator scrolling up).
ScrollAnchor anchor_after_frame(const RecordRowView& view, float scroll_y, float content_height,
                                float visible_height, std::uint64_t rows_outside_preview,
                                bool kept_at_end = false);

// What the table's identity is derived from. A change of any of these starts a fresh table:
// no kept scroll position, anchor or drag.
struct RecordTableIdentityInputs {
    std::uint64_t monitor_id = 0;
    std::uint64_t record_generation = 0;
    bool pane_shown = false;
    std::string_view search_text;  // ignored while the pane is shown
    bool show_info = true;
    bool show_warn = true;
    bool show_error = true;
};
std::uint32_t record_table_identity(const RecordTableIdentityInputs& in);

// The one-shot view requests of a monitor, counted down once per frame.
struct ViewRequestCountdowns {
    std::optional<std::uint64_t> jump_to_record;
    std::uint8_t jump_frames = 0;
    std::uint8_t scroll_to_newest_frames = 0;
};
// `jump_was_present`: the jump request existed at the start of the frame.
void count_down_view_requests(ViewRequestCountdowns& requests, bool jump_was_present);

// The hover text of every record row.
inline constexpr char kRecordRowHoverText[] =
    "Click to select · Drag to copy rows · Right-click for options";

// "Copy row": the record's export line.
std::string copy_row_text(const LogRecord& record);
// The label of the copy-all button for `selected` ids: "Copy all selected rows (N)".
std::string copy_all_selected_label(std::size_t selected);
// Whether the row menu offers the copy-all button.
inline bool row_menu_offers_copy_all(std::size_t selected) {
    return selected >= 2;
}

// Toggles one record id in the selection.
void toggle_row_selection(std::unordered_set<std::uint64_t>& selected, std::uint64_t record_id);

// The time a row shows: none when line times are unknown and the stored text is "unknown".
std::optional<std::string_view> row_time_text(const LogRecord& record, bool line_times_unknown);

}  // namespace morvel::ui
