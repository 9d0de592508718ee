// The requests of the local history window (open, first, previous and next page, refresh,
// close) and how the frame carries them out after the window was drawn: each accepted one
// pins the journal snapshot and starts at most one page job; a refusal becomes the window's
// failure text.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/session/local_history/local_history_window.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/session/session_action.hpp"

namespace morvel {

inline constexpr char kHistoryApplicationClosingText[] = "The application is closing.";
inline constexpr char kHistoryPageBusyText[] = "Wait for the current journal page to finish.";
inline constexpr char kHistoryMonitorUnavailableText[] = "The monitor is unavailable.";
inline constexpr char kHistoryNoJournalText[] = "This monitor has no available raw journal.";
inline constexpr char kHistoryWindowIdsExhaustedText[] =
    "Local history window identifiers exhausted.";
inline constexpr char kHistoryOrdinalExhaustedText[] = "Source record ordinal exhausted.";
inline constexpr char kHistoryLoadPageFirstText[] = "Load a page first.";
inline constexpr char kHistoryLastPageText[] = "This is the last loaded-snapshot page.";
inline constexpr char kHistoryJournalUnavailableText[] = "The current journal is unavailable.";

// The committed journal of a monitor as the window opens it: the journal its capture writes,
// the id of the record at sequence 1 and the lines that became records. Nothing while the
// monitor has no journal.
std::optional<LocalHistorySource> monitor_committed_journal(const MonitorSession& monitor);

// Whether "Journal history…" can open a window on the monitor: it has a committed journal to
// page through. The history row's button follows this and the open request refuses without it,
// so the two never disagree.
bool monitor_has_committed_journal(const MonitorSession& monitor);

// The failure text the window shows: the latest refusal, else the latest page failure.
std::optional<std::string> local_history_failure_text(const LocalHistoryWindowState& window);

// Carries out one request against the monitor set's current state. An open refused while no
// journal is shown opens the window without one, with the refusal, for its monitor.
void open_local_history_window(LocalHistoryWindowState& window, const SessionManager& monitors,
                               const LocalHistoryRequest& request);

// A refusal because a page was still loading goes once no page is loading (the page it waited
// for has come, or was dropped) and the window has been drawn with it. The window's other
// refusals tell facts and stay until the next request replaces them. Called each frame before
// the window is drawn.
void settle_local_history_refusal(LocalHistoryWindowState& window);

// Marks the window's refusal as drawn when the window was shown. Called once the window has
// been drawn, before the requests recorded while drawing are carried out.
void note_local_history_refusal_drawn(LocalHistoryWindowState& window);

// An open that waited for the page of the window closed (or let go of its journal) last opens
// once that page has ended; refused then, the window opens without a journal to say why, as
// for any open refused while no journal is shown. Called each frame after the finished page
// was taken, before the window is drawn.
void carry_out_deferred_local_history_open(LocalHistoryWindowState& window,
                                           const SessionManager& monitors);

// After the window was drawn: an Open for every "Journal history…" action of the frame, in
// order, then the request the window recorded in its slot, which is emptied.
void carry_out_local_history_requests(LocalHistoryWindowState& window,
                                      const SessionManager& monitors,
                                      const std::vector<SessionAction>& actions);

}  // namespace morvel
