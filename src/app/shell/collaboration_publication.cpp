/*
 * Starts a share of a monitor's journal, installs a new sign-in configuration and tells whether
 * background work is still outstanding. A share start leaves its publication, and for a live share
 * its recording, in AppState. A change of configuration winds down that work first and replaces
 * the identity afterwards.
 */
#include "app/shell/collaboration_publication.hpp"

#include <utility>

#include "app/shell/app_state.hpp"
#include "app/shell/live_sharing_stop.hpp"
#include "support/utf8.hpp"

namespace morvel {

Result<void, std::string> start_sharing_from_monitor(AppState& app, const ShareRequest& request,
                                                     std::uint64_t boundary_blocks,
                                                     std::uint64_t boundary_bytes, bool live,
                                                     SharingStartContext context,
                                                     const platform::OsSeam& os) {
    // Looked up afresh for each share that is not live. A failed lookup clears whatever the
    // caller's context held, so start_share does not work with a stale folder; a live share passes
    // the context on unchanged.
    if (!live) {
        if (auto folders = platform::find_user_folders(app.capture_system.environment))
            context.local_data = folders->local_data;
        else
            context.local_data.reset();
    }
    // Stays empty when no monitor has the requested id; start_share is still called and gets the
    // empty status.
    SharedJournalStatus journal;
    for (const MonitorSession& monitor : app.monitor_set.monitors) {
        if (monitor.id == request.monitor)
            journal = monitor.journal_status;
    }
    auto started = start_share(app.publication.has_value(), app.publish_request, journal,
                               context, request, SharingBoundary{boundary_blocks, boundary_bytes},
                               live, os);
    if (!started)
        return err(std::move(started.error()));
    // Reached only after a successful start, so a refusal leaves the publication held so far in
    // place.
    app.publication = std::move(started.value().publication);
    // stop_live_sharing compares this recording with the publication's target to decide whether
    // the publication is the live one.
    if (started.value().live_recording)
        app.live_publication_recording = std::move(started.value().live_recording);
    return {};
}

// Gives an address only when the issuer equals the broker variable byte for byte; a trailing slash
// on just one of them already yields none.
std::optional<std::string> account_linking_address(const platform::EnvironmentLookup& environment,
                                                   std::string_view issuer) {
    const auto broker = environment(kBrokerIssuerVariable);
    if (!broker || !is_valid_utf8(*broker) || *broker != issuer)
        return std::nullopt;
    std::string address = *broker;
    // The suffix brings its own leading slash: a value that ends in "//" loses both and gets one
    // back.
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    return address + "/account/account-security/linked-accounts";
}

// Steps whose subsystems are not part of AppState yet (the pending share request, downloads,
// the collaboration reads and screens, the remote view) take their place in this order as
// they arrive.
void apply_service_configuration(AppState& app, std::optional<IdentitySettings> settings,
                                 std::string_view issuer, std::string_view client_id,
                                 const platform::EnvironmentLookup& environment) {
    (void)client_id;
    // Live sharing first, while the reads still hold the connection its share was sent on.
    stop_live_sharing(app);
    start_live_share_revocation(app.live_sharing, app.collaboration_reads);
    // Cancels the publication whatever it records, while stop_live_sharing cancels only a live
    // one. A live publication can therefore get this call a second time.
    if (app.publication)
        cancel_publication_requests(*app.publication, app.publish_request);
    next_publish_request_generation(app.publish_request);
    auto linking = account_linking_address(environment, issuer);
    // The settings keep their own copy because refresh_collaboration_account_text later restores
    // the application's address from it.
    if (settings)
        settings->account_linking_address = linking;
    // A fresh state drops the former status and any pending sign-in along with the old settings.
    app.identity = IdentityState{};
    app.identity.settings = std::move(settings);
    app.account_linking_address = std::move(linking);
}

bool has_pending_background_work(const AppState& app) {
    if (live_sharing_workers_exist(app.live_sharing))
        return true;
    if (app.publish_request.worker)
        return true;
    if (app.publication && publication_threads_running(*app.publication))
        return true;
    if (app.administration.worker)
        return true;
    // A pending sign-in counts only while identity settings are installed.
    return app.identity.settings && app.identity.pending;
}

}  // namespace morvel
