#include "app/shell/timer_wakes.hpp"

#include <chrono>
#include <optional>

#include "app/shell/frame_state.hpp"

namespace morvel {

namespace {

using platform::MonotonicTime;
using platform::WallTime;

// The frame's start on the clock a timer is kept on.
struct FrameStart {
    MonotonicTime monotonic;
    WallTime wall;
};

// On the frame's own clock (every timer's in the program) the frame's start readings; on
// another clock (a test's own) a reading of it.
FrameStart frame_start_on(const AppState& app, const platform::Clock& clock) {
    if (&clock == app.monitor_set.clock)
        return {app.frame.now, app.frame.wall_now};
    return {clock.monotonic_now(), clock.wall_now()};
}

void wake_at(WindowRequests& window, MonotonicTime start, const std::optional<MonotonicTime>& at) {
    if (at)
        request_wake_in(window, *at - start);
}

void wake_for_live_sharing(WindowRequests& window, const LiveSharingState& live,
                           MonotonicTime start) {
    for (const PendingLiveShareRevocation& pending : live.pending_revocations)
        if (!pending.worker)
            wake_at(window, start, pending.retry_at);
    if (live.share && !live.send_worker && !live.stop_worker)
        wake_at(window, start, live.share->next_action_at);
    if (live.connected && !live.poll_worker)
        wake_at(window, start, live.next_poll_at);
    wake_at(window, start, live.stream_retry_at);
}

void wake_for_session_expiry(WindowRequests& window, const IdentityState& identity,
                             const FrameStart& start) {
    if (identity.signed_in_session)
        request_wake_in(window, identity.session_expiry_wall - start.wall);
    wake_at(window, start.monotonic, identity.session_expiry_monotonic);
}

// A monitor's figure changes when its window rolls over while it counted records, or while
// the figure shows the last window's.
void wake_for_record_rates(WindowRequests& window, const SessionManager& monitors,
                           MonotonicTime start) {
    for (const MonitorSession& monitor : monitors.monitors)
        if (monitor.records_this_window != 0 || monitor.records_per_second != 0)
            request_wake_in(window, monitor.rate_window_start + std::chrono::seconds(1) - start);
}

}  // namespace

void request_timer_wakes(AppState& app, const platform::Clock& steps_clock) {
    WindowRequests& window = app.frame.window;
    const FrameStart presence = frame_start_on(app, *app.presence.os.clock);
    if (auto left = presence_wake_in(app.presence, presence.monotonic, presence.wall))
        request_wake_in(window, *left);
    const MonotonicTime steps_start = frame_start_on(app, steps_clock).monotonic;
    wake_for_live_sharing(window, app.live_sharing, steps_start);
    wake_for_session_expiry(window, app.identity, frame_start_on(app, *app.collaboration_os.clock));
    if (app.publication && !app.publication->stalled)
        wake_at(window, steps_start, app.publication->retry_at);
    wake_for_record_rates(window, app.monitor_set, app.frame.now);
}

}  // namespace morvel
