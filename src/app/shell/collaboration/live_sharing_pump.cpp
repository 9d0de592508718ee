/*
 * Carries a received live stream's invitation between its holders: `accepted_stream` while it
 * waits to be opened, `open_stream_invitation` while a remote view stands for it, and
 * remember_accepted_invitation when the opening is put off or fails. The steps share AppState and
 * leave early when their conditions do not hold. The tab and the reads change separately, so the
 * steps compare the tab's view id with the view the reads address before they read again or close
 * anything.
 */
#include "app/shell/collaboration/live_sharing_pump.hpp"

#include <optional>
#include <utility>

#include "app/collaboration/live/live_sharing_pump.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_dispatch.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"

namespace morvel {

namespace {

// The remote view the reads address: the open one, or the one being opened.
std::optional<std::uint64_t> addressed_view(const CollaborationReadState& reads) {
    // An open view wins over one being opened. With neither the result is empty, which the later
    // steps take as no view left to keep.
    if (reads.open_remote_view)
        return reads.open_remote_view->view_id;
    return reads.addressed_remote_view;
}

// An empty monitor set refuses just as a full one does: with a capacity of 4, one to three
// monitors pass, provided a next id is left.
bool monitor_can_be_added(const SessionManager& monitors) {
    return !monitors.monitors.empty() && monitors.monitors.size() < monitors.capacity &&
           monitors.next_session_id.has_value();
}

void notice(AppState& app, std::string text, std::string_view title, bool warning) {
    app.monitor_set.notice = SessionNotice{std::move(text), std::string(title), warning};
}

}  // namespace

void pump_live_sharing_step(AppState& app, bool source_ready, const platform::OsSeam& os) {
    pump_live_sharing(app.live_sharing, app.collaboration_reads, app.monitor_set.window_closing,
                      source_ready, os);
}

void retry_live_stream_read(AppState& app, const platform::OsSeam& os) {
    LiveSharingState& live = app.live_sharing;
    CollaborationReadState& reads = app.collaboration_reads;
    // A pending read, a lasting error or no stream clears the timer, so the next passing failure
    // waits its full delay.
    if (!live.open_stream_invitation || collaboration_read_pending(reads) || !reads.last_error ||
        !is_transient_live_sharing_error(*reads.last_error)) {
        live.stream_retry_at.reset();
        return;
    }
    const platform::MonotonicTime now = os.clock->monotonic_now();
    // The first pass that sees the failure only arms the timer: seen at 10 s, the read is due on
    // the first pass at or after 13 s.
    if (!live.stream_retry_at) {
        live.stream_retry_at = now + kLiveShareSendRetry;
        return;
    }
    if (now < *live.stream_retry_at)
        return;
    // Cleared before the checks below, so a retry they hold back is armed anew on the next pass
    // and waits another full delay.
    live.stream_retry_at.reset();
    if (!app.remote_view_tab)
        return;
    const std::uint64_t view_id = app.remote_view_tab->view_id;
    // No retry while the remote window shows the tab's view with no record selected by the
    // operator, nor while the operator follows a presenter.
    if (remote_window_shows(app.collaboration_view, view_id) &&
        !app.collaboration_view.remote_selection_flag) {
        return;
    }
    // An empty address also differs from the tab's id, so a view the reads have let go is not read
    // again.
    if (app.presence.follow || addressed_view(reads) != view_id)
        return;
    if (auto submitted = submit_remote_view_read(reads, view_id); !submitted)
        set_live_sharing_error(live, submitted.error());
}

void end_live_stream(AppState& app) {
    // Taking the flag makes one ended stream close the view and show its notice once.
    if (!std::exchange(app.live_sharing.stream_ended, false))
        return;
    close_remote_view(app);
    notice(app, std::string(kLiveStreamEndedText), kLiveStreamEndedTitle, false);
}

bool open_accepted_live_stream(AppState& app) {
    LiveSharingState& live = app.live_sharing;
    // Tested before the stream is taken out, so that it stays in place for a later pass.
    if (app.monitor_set.window_closing || collaboration_read_pending(app.collaboration_reads))
        return false;
    auto accepted = std::exchange(live.accepted_stream, std::nullopt);
    if (!accepted)
        return false;
    // The stream has left `accepted_stream` by now, so its invitation must be stored here or it
    // would be lost.
    if (app.remote_view_tab || !monitor_can_be_added(app.monitor_set)) {
        remember_accepted_invitation(live, accepted->invitation);
        return true;
    }
    CollaborationCommands commands;
    // Only the recording is moved out; the invitation is still needed on both paths below.
    commands.push_back(collaboration_command::OpenRemoteView{std::move(accepted->recording)});
    dispatch_collaboration_command(app, std::move(commands));
    // No tab was open before the dispatch, so a tab here means that the view was opened.
    if (app.remote_view_tab) {
        live.open_stream_invitation = std::move(accepted->invitation);
        return false;
    }
    remember_accepted_invitation(live, accepted->invitation);
    notice(app, std::string(kLiveStreamNotOpenedText), kLiveStreamNotOpenedTitle, true);
    return false;
}

void note_live_stream_unavailable(AppState& app) {
    LiveSharingState& live = app.live_sharing;
    const CollaborationReadState& reads = app.collaboration_reads;
    // An error with a view still addressed is left to retry_live_stream_read, which needs that
    // address.
    if (live.open_stream_invitation && !collaboration_read_pending(reads) &&
        !addressed_view(reads) && reads.last_error) {
        notice(app, format_service_error(*reads.last_error), kLiveStreamUnavailableTitle, true);
        // The invitation is handed on before the reset destroys it. After a lasting error it stays
        // here until the check below finds no tab.
        if (is_transient_live_sharing_error(*reads.last_error)) {
            remember_accepted_invitation(live, *live.open_stream_invitation);
            live.open_stream_invitation.reset();
        }
    }
    if (live.open_stream_invitation && !app.remote_view_tab)
        live.open_stream_invitation.reset();
}

bool remote_view_tab_loading(bool read_running, bool reload_pending) {
    return read_running || reload_pending;
}

void keep_remote_view_tab(AppState& app) {
    if (!app.remote_view_tab)
        return;
    CollaborationReadState& reads = app.collaboration_reads;
    const RemoteViewTab tab = *app.remote_view_tab;
    const MonitorSession* monitor = find_monitor(app.monitor_set, tab.monitor_id);
    // This stops the reads but keeps the tab; the last check closes the view once nothing is
    // pending or addressed.
    if (!monitor || monitor->file_work || !reads.sign_in_credential)
        close_remote_view_reads(reads, tab.view_id);
    if (MonitorSession* shown = find_monitor(app.monitor_set, tab.monitor_id);
        shown && shown->remote_view_id) {
        shown->remote_view_loading =
            remote_view_tab_loading(reads.pending_read.has_value(), reads.projects_reload);
    }
    if (app.monitor_set.monitors.empty() || !monitor) {
        app.remote_view_tab.reset();
        return;
    }
    // A pending read keeps the tab even when the reads address no view.
    if (!collaboration_read_pending(reads) && !addressed_view(reads))
        close_remote_view(app);
}

}  // namespace morvel
