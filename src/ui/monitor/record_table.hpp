// The record table of a local monitor: a virtualised list of the retained records that pass
// the level filter, one 30-point row per record, scrolling both ways. It keeps the scroll
// position meaningful while records arrive and drop out (follow, jump, top-row anchor),
// toggles the selection on a click, gives every row a copy menu and hosts the drag selection
// that copies a range of rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "app/session/records/drag_selection.hpp"
#include "app/shell/frame_state.hpp"
#include "domain/log/log_record.hpp"
#include "domain/log/record_handles.hpp"

struct ImGuiWindow;

namespace morvel::ui {

// The parts of a search result the table reads.
struct RecordTableResults {
    std::span<const std::size_t> matching_rows;
    std::span<const std::size_t> nonmatching_rows;
    std::span<const std::size_t> level_rows;
    bool query_empty = false;
    float matching_width = 0;
    float nonmatching_width = 0;
};

// The monitor's view state that the table reads and writes.
struct RecordTableViewState {
    std::unordered_set<std::uint64_t>* selected_rows = nullptr;
    bool* follow_incoming = nullptr;
    std::uint8_t* scroll_to_newest_frames = nullptr;
    std::optional<std::uint64_t>* jump_to_record = nullptr;
    std::uint8_t* jump_frames = nullptr;
    DragSelection* drag = nullptr;  // the drag selection kept between frames
};

struct RecordTableInputs {
    std::uint64_t monitor_id = 0;
    const RecordHandles* records = nullptr;
    bool every_row_passes = true;
    std::optional<RecordTableResults> results;
    bool pane_shown = false;
    std::uint64_t record_generation = 0;
    std::string_view search_text;
    bool show_info = true;
    bool show_warn = true;
    bool show_error = true;
    bool search_in_flight = false;
    bool search_error = false;
    std::optional<std::uint64_t> jump_request;  // the jump request as the frame started
    float table_height = 0;
    std::uint64_t rows_outside_preview = 0;
    bool line_times_unknown = false;
    RecordTableViewState view;
    WindowRequests* window = nullptr;  // the drag's copy and repaint requests
};

// A child scroll area of the current window, named by its id, as the previous frame left
// it; null when the previous frame did not draw it.
ImGuiWindow* previous_scroll_area(std::uint32_t identity);
// The operator scrolls the area in this frame (wheel or scrollbar): that input wins over a
// requested offset.
bool operator_is_scrolling(ImGuiWindow* area);

// The contents of a record row's context menu: "Copy row", and with two or more rows selected
// the button that copies them all (through the copy road of `window`). Also attached to the
// rows of the search results.
void show_record_row_menu(const std::shared_ptr<const LogRecord>& record,
                          const RecordHandles& records,
                          const std::unordered_set<std::uint64_t>* selected_rows,
                          WindowRequests* window);

// Draws the table in an area of the available width and `table_height`.
void show_record_table(const RecordTableInputs& in);

}  // namespace morvel::ui
