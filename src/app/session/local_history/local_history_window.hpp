// The local history window's state over a monitor's own raw journal, and the helpers that
// describe the journal, test whether the window still shows it, reset the window and ask
// for one page.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/session/local_history/local_page_request.hpp"
#include "domain/journal/journal_status.hpp"
#include "domain/journal/local_history_source.hpp"
#include "domain/log/log_record.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr const char* kCaptureSourceChangedText =
    "The capture source changed. Open its journal again from the monitor.";

enum class LocalHistoryRequestKind : std::uint8_t {
    Open,
    FirstPage,
    PreviousPage,
    NextPage,
    RefreshLatest,
    Close,
};

// A request names the window it came from; every kind but Open is ignored unless it names
// the shown window's monitor and window id.
struct LocalHistoryRequest {
    LocalHistoryRequestKind kind = LocalHistoryRequestKind::Open;
    std::uint64_t monitor_id = 0;
    std::uint64_t window_id = 0;
    friend bool operator==(const LocalHistoryRequest&, const LocalHistoryRequest&) = default;
};

struct LocalHistoryPage {
    std::string text;
    std::vector<std::shared_ptr<const LogRecord>> records;
    std::uint64_t page_first_sequence = 0;  // the line sequence of the first record, from 1
    // Where the following page starts, when further records follow in reading order.
    std::optional<std::uint64_t> next_sequence;
    // The page ended at the source's line limit rather than at the end of the journal.
    bool reached_cutoff = false;
};

struct LocalHistoryWindowState {
    bool history_open = false;     // the window exists
    bool history_visible = false;  // drawn, and accepting requests
    std::uint64_t history_window_id = 0;  // taken anew at every open; requests name it
    std::optional<std::string> history_title;  // the monitor's title, copied at open
    std::uint64_t history_monitor_id = 0;  // the monitor whose journal is shown
    LocalPageWorkerSlot page_worker;  // the running job and the request number
    // No page loaded, or the loaded page (with where the newer rows after it start).
    std::optional<LocalHistoryPage> page_state;
    std::optional<LocalHistorySource> history_source;  // absent while no journal is open
    bool page_pending = false;
    std::optional<std::string> page_failure;
    std::optional<std::string> request_failure;
    // The window has been drawn since request_failure was last refused with.
    bool request_failure_drawn = false;
    // The request the window recorded while it was drawn; a later one in the same frame
    // replaces an earlier one.
    std::optional<LocalHistoryRequest> request_slot;
    // The monitor of an open asked for while no window was shown but the page of the window
    // closed last was still being stopped: it opens once that page has ended.
    std::optional<std::uint64_t> deferred_open;
};

// The committed journal of a monitor's capture, or nothing when the monitor has no journal
// status or the journal has no identity or path yet. `capture_first_record_id` is the
// monitor's next record id when the capture started, `capture_received_lines` the lines the
// capture has received so far (the last sequence a page may read).
std::optional<LocalHistorySource> committed_journal_snapshot(const SharedJournalStatus& status,
                                                          std::uint64_t capture_first_record_id,
                                                          std::uint64_t capture_received_lines);

// Whether the window already shows this journal: same identity, same path (compared
// component by component) and same first record id. A journal that has grown since, or a
// different line limit, is still the same.
bool is_same_history_journal(const LocalHistoryWindowState& window, const LocalHistorySource& source);

// Forgets the journal and everything loaded; a running page job is asked to stop.
void reset_local_history_state(LocalHistoryWindowState& window);

// Lets go of the journal as a reset does, but keeps the window shown (with its monitor and
// title) to say `text` as its refusal, until it is closed or opened again.
void show_local_history_without_source(LocalHistoryWindowState& window, std::string text);

// Asks for the page that ends just before `end` when it is given, else the page that starts
// at `start` (or at sequence 1).
Result<void, std::string> request_local_history_page(LocalHistoryWindowState& window,
                                                     std::optional<std::uint64_t> start,
                                                     std::optional<std::uint64_t> end);

}  // namespace morvel
