// The monitor workspace: the body of the central panel while a local monitor is shown. From
// top to bottom: the preferences notice, the open file picker's line, the monitor set's notice,
// the search bar, a rule, the recovered-records line, the history row, the record table and,
// while the search results are open, a resizable results pane.
// It reads the monitor and appends actions; it never changes a capture, journal or file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/command_destination.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/monitors/session_refusal.hpp"
#include "app/session/notice_waits.hpp"
#include "app/session/search/search_result.hpp"
#include "app/session/session_action.hpp"
#include "app/shell/frame_state.hpp"
#include "ui/monitor/monitor_notices.hpp"

namespace morvel::ui {

// "File picker open for {}".
std::string file_picker_line(std::string_view monitor_title);

// The history row's texts.
std::string retained_rows_label(std::uint64_t retained);
std::string retained_rows_hover(std::optional<std::uint64_t> first_id,
                                std::optional<std::uint64_t> last_id, std::uint64_t not_fit);
std::string preview_chip_text(std::uint64_t outside);
std::string preview_details_text(std::uint64_t outside, std::uint64_t not_fit);

// A filter is set when the trimmed search text is not empty or a level switch is off.
bool workspace_filter_set(std::string_view search_text, bool show_info, bool show_warn,
                          bool show_error);

// How the filter is wired into the table and the pane this frame.
struct WorkspaceFilterWiring {
    bool pane_shown = false;
    bool every_row_passes = false;
    bool closing_notice = false;        // "Filter paused while closing · Showing retained rows"
    bool use_previous_results = false;  // the current results are absent: take the previous
};
struct WorkspaceFilterInputs {
    bool closing = false;
    bool filter_set = false;
    bool search_panel_open = false;
    bool show_info = true;
    bool show_warn = true;
    bool show_error = true;
    bool stored_query_present = false;
    bool stored_query_empty_all_levels = false;  // its text empty and its three levels on
    bool current_results_present = false;
};
WorkspaceFilterWiring wire_workspace_filter(const WorkspaceFilterInputs& in);

// A result set is used only while it covers no more records than the monitor retains.
const SearchResult* usable_search_result(const std::shared_ptr<const SearchResult>& result,
                                         std::size_t retained);

inline constexpr char kRecoveredRecordsLine[] = "Recovered records · Line times unknown";
inline constexpr char kFilterPausedLine[] = "Filter paused while closing · Showing retained rows";

struct WorkspaceInputs {
    MonitorSession* monitor = nullptr;
    std::vector<SessionAction>* actions = nullptr;
    // The title of the monitor on whose behalf a native file picker is open.
    std::optional<std::string> file_picker_title;
    // The destination accepts input (the history button needs it).
    bool accepts_input = false;
    // The displayed monitor's destination; absent in screens that only draw the records.
    std::optional<CommandDestination> destination;
    // The notices that head the workspace.
    PreferencesNoticeInputs preferences_notice;
    std::optional<SessionNotice> manager_notice;
    // Where the workspace records that it drew the monitor set's notice; may be null.
    SessionNoticesDrawn* notices_drawn = nullptr;
    // The clipboard and repaint requests of the frame.
    WindowRequests* window = nullptr;
    // Brings the monitor's background search in step with its search fields.
    std::function<void(MonitorSession&)> submit_search;
    // Rows outside the bounded preview and rows that could not fit.
    std::uint64_t rows_outside_preview = 0;
    std::uint64_t rows_not_fitting = 0;
};

// Draws the workspace into the rest of the current window.
void show_monitor_workspace(const WorkspaceInputs& in);

}  // namespace morvel::ui
