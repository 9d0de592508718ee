// The search results panel below a local monitor's record table: a header with the row count,
// "Close search results" and "Copy results", and the rows a background search listed — the
// matching rows (Include) or the non-matching ones (Exclude) among those that pass the level
// filter — in a virtualised list, 25 points apart. A click on a row selects its record and asks
// the record table to bring it into view. The panel never searches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "app/session/command_destination.hpp"
#include "app/session/monitors/monitor_copy_text.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/search/search_result.hpp"
#include "app/shell/frame_state.hpp"
#include "domain/log/record_handles.hpp"

namespace morvel::ui {

inline constexpr float kSearchResultPitch = 25.0f;
// Narrower than this, "Copy results" is an icon button.
inline constexpr float kSearchResultsWideMinWidth = 470.0f;
inline constexpr char kSearchResultHoverText[] =
    "Click to jump · Drag to copy rows · Right-click for options";

// "1 row", "2 rows".
std::string search_results_count(std::size_t rows);

// What the panel's body shows.
enum class SearchResultsBody : std::uint8_t {
    Nothing,
    Searching,        // "Searching…" as a plain label (no results yet)
    EnterSearchTerm,  // "Enter a search term to find log entries"
    List,
    SearchingCentred,   // "Searching…" centred (results without a listed row, a search runs)
    NoMatchingLogs,     // "No matching logs"
    NoNonmatchingRows,  // "No nonmatching rows"
};
struct SearchResultsBodyInputs {
    bool has_results = false;
    bool search_in_flight = false;
    bool search_error = false;
    bool query_empty = false;
    std::size_t listed = 0;
    bool exclude = false;
};
SearchResultsBody search_results_body(const SearchResultsBodyInputs& in);
// The body's text, empty for Nothing and List.
const char* search_results_body_text(SearchResultsBody body);

// The rows the panel lists: the non-matching rows with Exclude; with Include the matching
// rows, or none when the query was empty; none without results.
std::span<const std::uint64_t> listed_search_rows(const SearchResult* results, bool exclude);

// "Copy results": the listed rows in list order for the copy road, rows at or past the end of
// `records` skipped.
RowsToCopy search_results_rows_to_copy(const RecordHandles& records,
                                       std::span<const std::uint64_t> listed);

// The identity of the list's drag selection: a change of the monitor, its record generation,
// its raw search text, its level switches or its include/exclude choice starts a fresh drag.
std::uint32_t search_results_identity(const MonitorSession& monitor);

// The rows [first, end) laid out for the visible range [top, bottom) of the list's content.
struct ResultRowWindow {
    std::size_t first = 0;
    std::size_t end = 0;
};
ResultRowWindow search_result_row_window(float top, float bottom, std::size_t rows);

// A click on a listed row: it alone is selected, following stops and the record table is asked
// to jump to it for two frames.
void jump_to_search_result(MonitorSession& monitor, std::uint64_t record_id);

struct SearchResultsInputs {
    MonitorSession* monitor = nullptr;
    // The current results, or none (results covering more records than are retained count as
    // none).
    const SearchResult* results = nullptr;
    const CommandDestination* destination = nullptr;
    WindowRequests* window = nullptr;  // the clipboard and the repaint request
    bool line_times_unknown = false;
    std::function<void(MonitorSession&)> submit_search;
};

// Draws the panel in the available area.
void show_search_results(const SearchResultsInputs& in);

}  // namespace morvel::ui
