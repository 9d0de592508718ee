/*
 * Moves the collaboration clients to another service address and clears account state on a reset
 * or sign-out. A new address goes to the reads first and to the publish requests second. A full
 * reset cancels the sign-in and the reads, marks the view signed out and closes the remote view
 * last, because the marking still needs its tab. Each traced step is noted just before it runs.
 */
#include "app/shell/collaboration_reset.hpp"

#include <limits>
#include <utility>

#include "app/authentication/account_messages.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"

namespace morvel {

namespace {

void note(CollaborationResetTrace* trace, std::string_view step) {
    if (trace)
        trace->push_back(step);
}

// Advances the publish generation the way a change of account does; true when the
// generations ran out (the token is then gone for good).
bool advance_publish_generation(PublishRequestState& state) {
    // Tested before the call below, which changes the state. Only the largest 64-bit value counts
    // as exhausted; one less still advances and returns false.
    const bool exhausted = state.generation == std::numeric_limits<std::uint64_t>::max();
    next_publish_request_generation(state);
    return exhausted;
}

}  // namespace

// Text that does not validate is refused before anything is cancelled or changed. The later steps
// are not rolled back: when the publish generations run out, the reads already hold the new
// address.
Result<void, ServiceError> set_collaboration_service_address(AppState& app,
                                                              std::string_view text) {
    auto address = validate_service_origin(text);
    if (!address)
        return err(address.error());
    auto& reads = app.collaboration_reads;
    // The running reads belong to the former address, so they are cancelled before it is replaced;
    // if that fails, the address and the token stay.
    if (auto cancelled = cancel_collaboration_reads(reads); !cancelled)
        return cancelled;
    reads.service_address = std::move(address.value());
    // The token was held for the former address and must not go along to the new one.
    reads.access_token.reset();

    // The first result was moved into the reads, so the same text is validated again to get a
    // second value for the publish requests.
    address = validate_service_origin(text);
    if (!address)
        return err(address.error());
    auto& publish = app.publish_request;
    if (advance_publish_generation(publish))
        return err(kPublishGenerationsExhausted);
    publish.service_address = std::move(address.value());

    // The download client takes the address here once it exists.

    refresh_collaboration_account_text(app);
    return {};
}

void reset_collaboration_state(AppState& app, CollaborationResetTrace* trace) {
    // Live sharing is stopped and its share revoked here once the application holds it.
    note(trace, "clear sign-in error");
    // Cleared before the cancel below, which may put a new failure message into the view.
    app.collaboration_view.sign_in_error.reset();
    if (app.identity.settings) {
        note(trace, "cancel pending sign-in");
        if (auto cancelled = cancel_pending_sign_in(app.identity); !cancelled)
            set_sign_in_failure_message(app.collaboration_view, cancelled.error());
    }
    note(trace, "reset reads");
    (void)reset_collaboration_reads(app.collaboration_reads);
    note(trace, "advance publish generation");
    // Exhausted generations do not stop a reset, so the result is ignored here, unlike in
    // set_collaboration_service_address.
    advance_publish_generation(app.publish_request);
    note(trace, "drop download review");
    app.collaboration_view.download_review_target.reset();
    mark_collaboration_signed_out(app, trace);
    note(trace, "close remote view");
    close_remote_view(app);
}

// Renames the monitor of the remote view but leaves the tab in place; only close_remote_view drops
// it. A tab whose monitor is gone is passed over.
void mark_collaboration_signed_out(AppState& app, CollaborationResetTrace* trace) {
    note(trace, "reset view state");
    reset_collaboration_view_state(app.collaboration_view);
    if (app.remote_view_tab) {
        if (auto* monitor = find_monitor(app.monitor_set, app.remote_view_tab->monitor_id)) {
            note(trace, "rename remote view monitor");
            monitor->title = std::string(kSignedOutViewTitle);
        }
    }
}

void close_remote_view(AppState& app) {
    if (!app.remote_view_tab)
        return;
    // The view id lives in the tab, so the reads are closed before the tab is reset. A second call
    // finds no tab and does nothing.
    close_remote_view_reads(app.collaboration_reads, app.remote_view_tab->view_id);
    app.remote_view_tab.reset();
}

void apply_collaboration_connection_settings(AppState& app, std::string_view address,
                                             IdentitySettings settings) {
    if (!set_collaboration_service_address(app, address))
        return;
    // The identity settings are installed by apply_service_configuration once it exists.
    (void)settings;
}

// Shows the linking address only while both the settings offer one and a service address is set;
// if either is missing, the shown address is cleared.
void refresh_collaboration_account_text(AppState& app) {
    const auto& settings = app.identity.settings;
    if (settings && settings->account_linking_address && app.collaboration_reads.service_address)
        app.account_linking_address = settings->account_linking_address;
    else
        app.account_linking_address.reset();
}

}  // namespace morvel
