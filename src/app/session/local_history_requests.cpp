/*
 * Carries out what the operator asks of the local history window: open, page, refresh and close.
 * Requests pass through one gate, open_local_history_window, which drops those meant for another
 * window and refuses or defers those that cannot run now. Pages are read against a pinned source,
 * so paging keeps the same line limit until a refresh or a new open takes a newer one. Opens asked
 * for elsewhere arrive as session actions, the window's own requests through its slot, and a
 * deferred open waits for the previous page job to end.
 */
#include "app/session/local_history_requests.hpp"

#include <limits>
#include <utility>

namespace morvel {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Gives null for a closed monitor as well as an unknown one. The pointer goes into the manager's
// own list, so it must not be kept beyond the call.
const MonitorSession* find_open_monitor(const SessionManager& monitors, std::uint64_t id) {
    for (const MonitorSession& monitor : monitors.monitors) {
        if (monitor.id == id)
            return is_open(monitor.close_state) ? &monitor : nullptr;
    }
    return nullptr;
}

// Both tests are needed: a reset clears page_pending at once, while the cancelled job stays in the
// slot until it is emptied.
bool page_in_flight(const LocalHistoryWindowState& window) {
    return window.page_pending || window.page_worker.job;
}

// Marks the text as not yet drawn, so that a busy refusal cannot be cleared before the operator
// has had a chance to see it.
void refuse(LocalHistoryWindowState& window, const char* text) {
    window.request_failure = text;
    window.request_failure_drawn = false;
}

// Carries a refusal of the page request into the window, where local_history_failure_text finds
// it.
void ask(LocalHistoryWindowState& window, std::optional<std::uint64_t> start,
         std::optional<std::uint64_t> end) {
    auto requested = request_local_history_page(window, start, end);
    if (!requested)
        window.request_failure = std::move(requested.error());
}

// The newest page of the pinned source: the records that end at its line limit.
void ask_newest(LocalHistoryWindowState& window) {
    ask(window, std::nullopt, window.history_source->line_limit + 1);
}

// The window id tells apart two openings for the same monitor, so a request recorded before a
// reopening is dropped.
bool names_shown_window(const LocalHistoryWindowState& window, const LocalHistoryRequest& request) {
    return window.history_open && window.history_visible &&
           request.window_id == window.history_window_id &&
           request.monitor_id == window.history_monitor_id;
}

// A refused open is said in the window that shows a journal; with none shown, the window
// opens without a journal to say it.
void refuse_open(LocalHistoryWindowState& window, const MonitorSession* monitor,
                 std::uint64_t monitor_id, const char* text) {
    // A journal already on show stays, with its page and title; only the refusal text is added.
    if (window.history_source)
        return refuse(window, text);
    // Monitor id and title are set before the call below, which carries the title across its reset
    // and leaves the id alone.
    window.history_monitor_id = monitor_id;
    window.history_title.reset();
    if (monitor != nullptr)
        window.history_title = monitor->title;
    show_local_history_without_source(window, text);
}

// Makes every check before it touches the window, so a refused open does not cost the operator the
// journal being shown. The caller has made sure that no page is in flight; otherwise the request
// at the end would be refused.
void open_window(LocalHistoryWindowState& window, const SessionManager& monitors,
                 std::uint64_t monitor_id) {
    const MonitorSession* monitor = find_open_monitor(monitors, monitor_id);
    if (monitor == nullptr)
        return refuse_open(window, monitor, monitor_id, kHistoryMonitorUnavailableText);
    std::optional<LocalHistorySource> source = monitor_committed_journal(*monitor);
    if (!source)
        return refuse_open(window, monitor, monitor_id, kHistoryNoJournalText);
    if (source->line_limit == kMax)
        return refuse_open(window, monitor, monitor_id, kHistoryOrdinalExhaustedText);
    if (window.history_window_id == kMax)
        return refuse_open(window, monitor, monitor_id, kHistoryWindowIdsExhaustedText);
    // Clears the old page and source but not the refusal or the window id, which are dealt with
    // separately below.
    reset_local_history_state(window);
    // A new window starts without the refusals said before it opened.
    window.request_failure.reset();
    window.request_failure_drawn = false;
    window.history_title = monitor->title;
    // A new number for each opening; requests that still carry the old one no longer match.
    window.history_window_id += 1;
    window.history_open = true;
    window.history_visible = true;
    window.history_monitor_id = monitor->id;
    window.history_source = std::move(source);
    ask_newest(window);
}

void refresh(LocalHistoryWindowState& window, const SessionManager& monitors) {
    const MonitorSession* monitor = find_open_monitor(monitors, window.history_monitor_id);
    std::optional<LocalHistorySource> source;
    if (monitor != nullptr)
        source = monitor_committed_journal(*monitor);
    // The pinned source and loaded page stay, so the operator can go on paging through what was
    // shown.
    if (!source)
        return refuse(window, kHistoryJournalUnavailableText);
    // A different identity, path or first record id would give the line numbers another meaning,
    // so the window lets go of the old journal rather than mixing the two.
    if (!is_same_history_journal(window, *source))
        return show_local_history_without_source(window, kCaptureSourceChangedText);
    if (source->line_limit == kMax)
        return refuse(window, kHistoryOrdinalExhaustedText);
    window.history_source = std::move(source);
    // Dropped because its position belongs to the older snapshot; until the new page arrives,
    // previous and next have nothing to start from.
    window.page_state.reset();
    ask_newest(window);
}

}  // namespace

// The monitor's record count becomes the line limit, so lines received after this call stay out of
// reach until another snapshot is taken.
std::optional<LocalHistorySource> monitor_committed_journal(const MonitorSession& monitor) {
    return committed_journal_snapshot(monitor.window_journal, monitor.journal_first_id,
                                      monitor.journal_record_count);
}

bool monitor_has_committed_journal(const MonitorSession& monitor) {
    return monitor_committed_journal(monitor).has_value();
}

// A refused request hides a failed page; the page's failure shows again once the refusal is
// cleared.
std::optional<std::string> local_history_failure_text(const LocalHistoryWindowState& window) {
    if (window.request_failure)
        return window.request_failure;
    return window.page_failure;
}

// Removes the busy refusal when its cause has gone. Other refusals are left alone, since the end
// of a page does not answer them.
void settle_local_history_refusal(LocalHistoryWindowState& window) {
    // The busy refusal is the only one written with this text; it is shown once before it goes.
    if (window.request_failure == kHistoryPageBusyText && window.request_failure_drawn &&
        !page_in_flight(window))
        window.request_failure.reset();
}

void note_local_history_refusal_drawn(LocalHistoryWindowState& window) {
    // Only a shown window draws its refusal.
    if (window.request_failure && window.history_open && window.history_visible)
        window.request_failure_drawn = true;
}

void open_local_history_window(LocalHistoryWindowState& window, const SessionManager& monitors,
                               const LocalHistoryRequest& request) {
    // An open is exempt, as it may come from outside the window and carries window id 0.
    if (request.kind != LocalHistoryRequestKind::Open && !names_shown_window(window, request))
        return;
    // Handled before the closing and busy tests, so a window can be closed while its page is still
    // loading; the reset asks that job to stop.
    if (request.kind == LocalHistoryRequestKind::Close) {
        reset_local_history_state(window);
        return;
    }
    if (monitors.window_closing)
        return refuse(window, kHistoryApplicationClosingText);
    // With no journal shown, a page still in flight is the one of the window closed or let go
    // of last, being stopped: the open waits for it to end rather than being refused for it.
    if (request.kind == LocalHistoryRequestKind::Open && !window.history_source &&
        page_in_flight(window)) {
        // Holds one monitor only: a later open that also has to wait replaces the earlier one.
        window.deferred_open = request.monitor_id;
        return;
    }
    // With a journal shown, even an open is refused rather than deferred.
    if (page_in_flight(window))
        return refuse(window, kHistoryPageBusyText);
    if (request.kind == LocalHistoryRequestKind::Open)
        window.deferred_open.reset();  // this open replaces it

    switch (request.kind) {
        case LocalHistoryRequestKind::Open:
            return open_window(window, monitors, request.monitor_id);
        case LocalHistoryRequestKind::FirstPage:
            return ask(window, 1, std::nullopt);
        case LocalHistoryRequestKind::PreviousPage:
            if (!window.page_state)
                return refuse(window, kHistoryLoadPageFirstText);
            if (window.page_state->page_first_sequence < 2)
                return;
            // The present first line is the exclusive end: a page starting at 488 is preceded by
            // one that ends at 487.
            return ask(window, std::nullopt, window.page_state->page_first_sequence);
        case LocalHistoryRequestKind::NextPage:
            if (!window.page_state || !window.page_state->next_sequence)
                return refuse(window, kHistoryLastPageText);
            // The page names the first line it did not take, so the next one starts there without
            // a gap or a repeat.
            return ask(window, *window.page_state->next_sequence, std::nullopt);
        case LocalHistoryRequestKind::RefreshLatest:
            return refresh(window, monitors);
        case LocalHistoryRequestKind::Close:
            return;
    }
}

void carry_out_deferred_local_history_open(LocalHistoryWindowState& window,
                                           const SessionManager& monitors) {
    // Waits for the slot to be empty as well as the pending flag, since the old job outlives the
    // reset.
    if (!window.deferred_open || page_in_flight(window))
        return;
    // Emptied before the open runs, so it is tried once. The monitor is looked up again, and one
    // closed in the meantime gives a refusal.
    const std::uint64_t monitor_id = *std::exchange(window.deferred_open, std::nullopt);
    open_local_history_window(window, monitors, {LocalHistoryRequestKind::Open, monitor_id, 0});
}

void carry_out_local_history_requests(LocalHistoryWindowState& window,
                                      const SessionManager& monitors,
                                      const std::vector<SessionAction>& actions) {
    // Opens run before the window's own request. If one succeeds, the window id changes and a
    // request recorded in the old window is ignored. Of two opens in one list, the second finds
    // the first one's page in flight and is refused as busy.
    for (const SessionAction& action : actions) {
        if (const auto* open = std::get_if<session_action::OpenLocalHistory>(&action))
            open_local_history_window(window, monitors,
                                      {LocalHistoryRequestKind::Open, open->monitor_id, 0});
    }
    // Taking the request out of the slot keeps it from being carried out again on the next call.
    if (std::optional<LocalHistoryRequest> request = std::exchange(window.request_slot, {}))
        open_local_history_window(window, monitors, *request);
}

}  // namespace morvel
