// The monitor's side of its background search: which query applies, when a scan of the
// retained history starts on the monitor's "morvel-query" worker, and when a finished scan
// becomes the monitor's current result.
//
// The search text and the level toggles are the monitor view's inputs (search_text,
// show_info, show_warn, show_error). A scan covers the first t retained records at the time
// it was submitted; its SearchResult holds positions in `retained`, both the matches and the
// non-matches, so the view lists one or the other (include or exclude) without another scan.
// While a changed text is scanned the previous result stays for the view to show. A notice
// stops scans until the query changes.
//
// Records that arrive extend the current result: the next scan reads only them and adds their
// positions to the lists it shares with the current result. Its result wakes a resting window
// only when it adds to what the view shows (see SearchJob); otherwise the frame after the
// repaint interval, which the application keeps due while a scan runs, takes it. An empty query
// with every level shown narrows nothing, so it never scans; its result follows the history
// on the GUI thread, a row's width at a time.
//
// GUI thread only; nothing here waits for the worker.
#pragma once

#include <cstdint>

#include "app/session/monitors/monitor_session.hpp"
#include "platform/os_seam.hpp"

namespace morvel {

inline constexpr char kSearchIdsExhaustedText[] =
    "Search identifiers exhausted. Save your session and restart Morvel.";

// Called every frame for the active monitor, and by the monitor view whenever the search text
// or a level toggle changed: applies the monitor's inputs as the query, and starts, restarts
// or continues its search. A closing monitor only has its worker released; while a file
// operation holds the history the query and results are dropped.
void submit_background_search(MonitorSession& monitor,
                              const platform::SpawnThread& spawn = platform::spawn_thread);

// Applies a finished scan when it still fits (its search id, a history of at least the records
// it scanned, a query applied, no notice), or the notice of a stopped worker. Called after
// every pump with the history's length.
void poll_background_search(MonitorSession& monitor, std::uint64_t history_length);

// False while the worker's thread still runs. Otherwise, when a release is pending, drops the
// worker, both results, the query and the scanned count and clears search_running; true.
bool release_background_search(MonitorSession& monitor);

// The start of a monitor's close: no scan runs any more, the query and both results go, and
// the worker is told to shut down and is released once its thread has ended.
void stop_background_search(MonitorSession& monitor);

// Drops the applied query and both results, so that the next submission starts afresh (the
// history was cleared, replaced or lent out).
void drop_search_results(MonitorSession& monitor);

}  // namespace morvel
