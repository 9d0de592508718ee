#include "app/shell/timer_wakes.hpp"

#include <chrono>
#include <optional>

#include "app/shell/frame_state.hpp"

namespace morvel {

namespace {

using platform::MonotonicTime;

void wake_at(WindowRequests& window, MonotonicTime now, const std::optional<MonotonicTime>& at) {
    if (at)
        request_wake_in(window, *at - now);
}

void wake_for_live_sharing(WindowRequests& window, const LiveSharingState& live,
                           MonotonicTime now) {
    for (const PendingLiveShareRevocation& pending : live.pending_revocations)
        if (!pending.worker)
            wake_at(window, now, pending.retry_at);
    if (live.share && !live.send_worker && !live.stop_worker)
        wake_at(window, now, live.share->next_action_at);
    if (live.connected && !live.poll_worker)
        wake_at(window, now, live.next_poll_at);
    wake_at(window, now, live.stream_retry_at);
}

void wake_for_session_expiry(WindowRequests& window, const IdentityState& identity,
                             const platform::Clock& clock) {
    if (identity.signed_in_session)
        request_wake_in(window, identity.session_expiry_wall - clock.wall_now());
    wake_at(window, clock.monotonic_now(), identity.session_expiry_monotonic);
}

// A monitor's figure changes when its window rolls over while it counted records, or while
// the figure shows the last window's.
void wake_for_record_rates(WindowRequests& window, const SessionManagerState& monitors,
                           MonotonicTime now) {
    for (const MonitorSession& monitor : monitors.monitors)
        if (monitor.records_this_window != 0 || monitor.records_per_second != 0)
            request_wake_in(window, monitor.rate_window_start + std::chrono::seconds(1) - now);
}

}  // namespace

void request_timer_wakes(AppState& app, const platform::Clock& steps_clock) {
    WindowRequests& window = app.frame.window;
    if (auto left = presence_wake_in(app.presence))
        request_wake_in(window, *left);
    const MonotonicTime steps_now = steps_clock.monotonic_now();
    wake_for_live_sharing(window, app.live_sharing, steps_now);
    wake_for_session_expiry(window, app.identity, *app.collaboration_os.clock);
    if (app.publication && !app.publication->stalled)
        wake_at(window, steps_now, app.publication->retry_at);
    wake_for_record_rates(window, app.monitor_set, app.frame.now);
}

}  // namespace morvel
