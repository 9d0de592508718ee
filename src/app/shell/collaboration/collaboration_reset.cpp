/*
 * Moves the read, publish and download clients to a new service address and takes collaboration
 * work down in a fixed order. The full reset goes from live sharing to the sign-in, the requests,
 * the held reviews, the screens' state and last the remote view; the smaller parts can be called
 * alone. They work together only through AppState, so a step that reads a record has to come
 * before the step that empties it. An optional trace is handed along and collects the step names.
 */
#include "app/shell/collaboration/collaboration_reset.hpp"

#include <limits>
#include <utility>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "app/collaboration/live/live_sharing_state.hpp"
#include "app/collaboration/presence/presence_session.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/administration_step.hpp"
#include "app/shell/collaboration/collaboration_messages.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/download_step.hpp"
#include "app/shell/collaboration/live_sharing_stop.hpp"
#include "app/shell/collaboration/publication_steps.hpp"

namespace morvel {

namespace {

void note_reset_step(CollaborationResetTrace* trace, std::string_view step) {
    // The trace stores views and not copies, so a step name has to outlive it, as the literals
    // passed in these functions do.
    if (trace)
        trace->push_back(step);
}

// Gives the publish or download client the checked address: its running request is
// cancelled, its token dropped and its generation advanced first. When its generations ran out
// the address is not taken and `exhausted` is answered.
template <typename Client>
Result<void, ServiceError> hand_over_address(Client& client, std::string_view text,
                                             void (*next_generation)(Client&),
                                             const ServiceError& exhausted) {
    // Checked before the client is touched, so a refused text leaves its request running and its
    // generation unchanged.
    auto address = validate_service_origin(text);
    if (!address)
        return err(address.error());
    // Read before the advance, because afterwards the counter need not show that it stood at its
    // maximum. With the generation at 2^64 - 1, `last` is true: the advance still runs, but the
    // function returns before the new address is stored.
    const bool last = client.generation == std::numeric_limits<std::uint64_t>::max();
    next_generation(client);
    if (last)
        return err(exhausted);
    client.service_address = std::move(address.value());
    return {};
}

}  // namespace

// The text is validated here for the reads and again in each hand_over_address call, because every
// client is given an address object of its own by move.
Result<void, ServiceError> set_collaboration_service_address(AppState& app, std::string_view text) {
    auto address = validate_service_origin(text);
    if (!address)
        return err(address.error());
    auto& reads = app.collaboration_reads;
    // Cancelled while the old address is still in place; a failure returns here, before the
    // address of any client has changed.
    if (auto cancelled = cancel_collaboration_reads(reads); !cancelled)
        return cancelled;
    reads.service_address = std::move(address.value());
    // The credential was held for the former address, so it goes together with it and is not
    // paired with the new one.
    reads.sign_in_credential.reset();

    if (auto given = hand_over_address(app.publish_request, text, &next_publish_request_generation,
                                       kPublishGenerationsExhausted);
        !given) {
        return given;
    }
    if (auto given =
            hand_over_address(app.download_request, text, &next_download_request_generation,
                              kDownloadGenerationsExhausted);
        !given) {
        return given;
    }

    // Comes after the reads took their address, because the refresh looks at that address to
    // decide whether account linking is offered.
    refresh_collaboration_account_text(app);
    return {};
}

void reset_collaboration_state(AppState& app, CollaborationResetTrace* trace) {
    // Live sharing stops first, while the reads still hold the connection its share was sent on.
    note_reset_step(trace, "stop live sharing");
    stop_live_sharing(app);
    start_live_share_revocation(app.live_sharing, app.collaboration_reads);
    note_reset_step(trace, "clear sign-in error");
    app.collaboration_view.sign_in_error.reset();
    // Every message said during the session ends with it; the caller says why it ended.
    clear_account_message(app.collaboration_view, AccountMessageEvent::SignedOut);
    if (app.identity.settings) {
        note_reset_step(trace, "cancel pending sign-in");
        // A cancellation that fails does not end the teardown: its error is turned into the
        // account message and the steps below still run.
        if (auto cancelled = cancel_sign_in_for_reset(app.identity); !cancelled)
            set_sign_in_failure_message(app.collaboration_view, AccountMessageSource::Other,
                                        cancelled.error());
    }
    release_collaboration_requests(app, trace);
    note_reset_step(trace, "drop download review");
    app.collaboration_view.download_review_target.reset();
    note_reset_step(trace, "drop capture review");
    app.capture_review.reset();
    // Has to run before the remote view is closed: it finds the monitor to rename through
    // remote_view_tab, which close_remote_view empties. If the monitor's close is then refused, it
    // already bears the signed-out title.
    mark_collaboration_signed_out(app, trace);
    note_reset_step(trace, "close remote view");
    // The trace is not passed on, so the closing appears in it as one step and the second run of
    // forget_remote_view_state is not listed again.
    close_remote_view(app);
}

void release_collaboration_requests(AppState& app, CollaborationResetTrace* trace) {
    // The answer of the read reset is dropped, so a failure there is not reported and does not
    // hold back the steps that follow.
    note_reset_step(trace, "reset reads");
    (void)reset_collaboration_reads(app.collaboration_reads);
    // The share start that waits for its journal goes with live sharing's companion work; it
    // also releases its reference to the journal status.
    note_reset_step(trace, "drop pending share start");
    app.pending_share_start.reset();
    // Runs before the publish generation moves on, so the publication is cancelled against the
    // client as it still stands. Only its requests are cancelled; the publication record stays in
    // AppState.
    if (app.publication) {
        note_reset_step(trace, "cancel publication");
        cancel_publication_requests(*app.publication, app.publish_request);
    }
    note_reset_step(trace, "advance publish generation");
    // Stands outside the check above, because the publish client has a generation to advance even
    // when no publication is held.
    next_publish_request_generation(app.publish_request);
    note_reset_step(trace, "advance download generation");
    next_download_request_generation(app.download_request);
    note_reset_step(trace, "forget download notice");
    forget_download_notice(app);
}

// Leaves remote_view_tab and its monitor in place: a caller that stops here keeps an open tab with
// the signed-out title, and closing it is left to close_remote_view.
void mark_collaboration_signed_out(AppState& app, CollaborationResetTrace* trace) {
    forget_remote_view_state(app, trace);
    note_reset_step(trace, "reset administration");
    reset_administration_on_identity_change(app);
    if (app.upload) {
        note_reset_step(trace, "stop upload operation");
        stop_upload_operation(app);
    }
    if (app.remote_view_tab) {
        // The tab record holds only the monitor's id, so the monitor is looked up anew and the
        // rename is skipped when it is gone.
        if (auto* monitor = find_monitor(app.monitor_set, app.remote_view_tab->monitor_id)) {
            note_reset_step(trace, "rename remote view monitor");
            monitor->title = std::string(kSignedOutViewTitle);
        }
    }
}

// Does not ask whether a view is open, and has to bear being called twice in a row: a full reset
// gets here through mark_collaboration_signed_out and again through close_remote_view.
void forget_remote_view_state(AppState& app, CollaborationResetTrace* trace) {
    note_reset_step(trace, "reset presence");
    reset_presence_state(app.presence);
    note_reset_step(trace, "reset investigation");
    reset_investigation_state(app.investigation);
    note_reset_step(trace, "reset view state");
    reset_collaboration_view_state(app.collaboration_view);
    note_reset_step(trace, "drop pending export");
    app.pending_export.reset();
    note_reset_step(trace, "clear investigation notice");
    app.investigation_notice.reset();
}

void close_remote_view(AppState& app, CollaborationResetTrace* trace) {
    note_reset_step(trace, "drop live stream record");
    app.live_sharing.open_stream_invitation.reset();
    forget_remote_view_state(app, trace);
    if (!app.remote_view_tab)
        return;
    // The record is taken out before the calls below, so they already see no open tab, and a
    // second close ends at the check above. The local copy keeps the view id and monitor id that
    // the remaining steps need.
    const RemoteViewTab tab = *std::exchange(app.remote_view_tab, std::nullopt);
    clear_account_message(app.collaboration_view, AccountMessageEvent::RemoteViewClosed);
    note_reset_step(trace, "close view reads");
    close_remote_view_reads(app.collaboration_reads, tab.view_id);
    // The view's monitor goes with it; while the window closes every monitor is closing.
    SessionManager& monitors = app.monitor_set;
    if (monitors.window_closing || !find_monitor(monitors, tab.monitor_id))
        return;
    note_reset_step(trace, "close view monitor");
    auto closed = request_monitor_close(monitors, tab.monitor_id, monitors.clock->monotonic_now());
    if (!closed)
        set_account_message_from_session_refusal(app.collaboration_view,
                                                 AccountMessageSource::Other, closed.error());
}

void apply_collaboration_connection_settings(AppState& app, std::string_view address,
                                             std::optional<IdentitySettings> settings,
                                             const platform::EnvironmentLookup& environment) {
    if (!set_collaboration_service_address(app, address))
        return;
    // Copied out first because the call below moves `settings`; arguments are evaluated in no
    // fixed order, so reading the fields there could find them moved from. Without settings both
    // texts stay empty.
    std::string issuer;
    std::string client_id;
    if (settings) {
        issuer = settings->issuer;
        client_id = settings->client_id;
    }
    apply_service_configuration(app, std::move(settings), issuer, client_id, environment);
}

// Works the value out afresh from the identity settings and the read client's address, so it has
// to be called again after either of them changes. When one is missing, the former value is
// cleared and not kept.
void refresh_collaboration_account_text(AppState& app) {
    const auto& settings = app.identity.settings;
    if (settings && settings->account_linking_address && app.collaboration_reads.service_address)
        app.google_broker_issuer = settings->account_linking_address;
    else
        app.google_broker_issuer.reset();
}

}  // namespace morvel
