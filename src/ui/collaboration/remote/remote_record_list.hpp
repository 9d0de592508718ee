// The records of the open remote view that match the loaded-record filter, one row per record
// in the look of the monitor's record table, inside the window's "remote_log_view" scroll
// area. Only the rows in view are built. A double-click or the row menu opens the record in
// the inspector; the row menu also publishes the record as the presenter's location and
// copies it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/investigation/loaded_window.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/presence/presence_commands.hpp"
#include "app/collaboration/remote_view_cursor.hpp"
#include "app/preferences/setting_enums.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"

namespace morvel::ui {

// A record's sequence when it has none.
inline constexpr std::uint64_t kNoRecordSequence = ~std::uint64_t{0};

inline constexpr char kInspectRecordItem[] = "Inspect record…";
inline constexpr char kPublishLocationItem[] = "Publish location and filter";
inline constexpr char kCopyRecordItem[] = "Copy record";

// The row number: the sequence plus one; none without a sequence.
std::optional<std::uint64_t> remote_row_number(std::uint64_t sequence);

// The receive time of the record's raw block as the view keeps it, in microseconds since the
// Unix epoch; negative or absent when the view holds none for the record.
std::optional<std::int64_t> record_receive_micros(const RemoteViewSnapshot& view,
                                                  const LogRecord& record);

// The time a row shows: only for a live stream with a receive time that is not negative,
// written "HH:MM:SS.mmm" in the local time at that instant or "YYYY-MM-DD HH:MM:SS.mmmZ".
std::optional<std::string> remote_row_time(bool live_stream,
                                           std::optional<std::int64_t> receive_micros,
                                           TimestampFormat format);

// "Publish location and filter" is offered while presenting and not following.
inline bool publish_location_enabled(bool presenting, bool following) {
    return presenting && !following;
}

// The record of a shown row: row `row` of the result's filtered rows looked up in its loaded
// window; none when the row or its index is out of range.
SharedLogRecord remote_row_record(const LoadedFilterResult& result, std::size_t row);

// The sequence of the first row in view; none without a row in view or a record for it.
std::optional<std::uint64_t> first_visible_sequence(const LoadedFilterResult& result,
                                                    std::size_t first, std::size_t end);

// What the list needs beside the view state: the shown result, the open view (receive
// times), how rows are written, the presence flags, and where the frame's commands go.
struct RemoteListContext {
    SharedFilterResult result;  // the pairs the list stores share it
    const RemoteViewSnapshot* view = nullptr;
    bool live_stream = false;
    TimestampFormat timestamp_format = TimestampFormat::LocalTimeMillis;
    bool presenting = false;
    bool following = false;
    std::vector<RemoteViewCommand>* view_commands = nullptr;
    std::vector<PresenceCommand>* presence_commands = nullptr;
    // Names the view for a published location.
    const PresenceViewIdentity* presence_view = nullptr;
};

// Draws the rows [first, end) of the result at the cursor (each at its pitch from the top of
// the content) and writes `top_visible_record` from `top`, the first row in view (a row
// drawn above it is not in view).
void remote_record_list(CollaborationViewState& state, const RemoteListContext& context,
                        std::size_t first, std::size_t end, std::size_t top);

// The body of a row's context menu for the result's row `row`.
void record_actions_menu(CollaborationViewState& state, const RemoteListContext& context,
                         std::size_t row);

}  // namespace morvel::ui
