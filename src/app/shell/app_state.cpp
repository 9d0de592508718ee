#include "app/shell/app_state.hpp"

#include <utility>

namespace morvel {

std::unique_ptr<AppState> create_app_state(Sender<UpdateHandoff> handoff_sender,
                                           const AppStartup& startup) {
    auto app = std::make_unique<AppState>();

    // 1. Port discovery: the shared port table and the `morvel-port-discovery` worker, which
    //    runs for the life of the process. A failed start leaves the table empty.
    PortDiscovery discovery = startup.start_port_discovery();
    app->discovery_snapshot = std::move(discovery.cell);
    if (!app->discovery_snapshot)
        app->discovery_snapshot = std::make_shared<PortDiscoveryCell>();

    // 2. Preferences: find the configuration folder and start loading preferences.json on
    //    `morvel-preferences`, with the default preferences accepted meanwhile.
    // 3. Monitor set: empty, with the default monitor settings; the first monitor opens now
    //    when no load runs, otherwise when the loaded preferences arrive.
    //    (Steps 2 and 3 join as the preferences store and the monitor set exist.)
    // 4. Every other part starts empty or idle (their defaults above). A failed discovery
    //    start is kept for the monitor set's notice.
    app->discovery_start_error = std::move(discovery.start_error);

    // 5. Environment overrides. Applying them (service address, identity settings) comes
    //    with the collaboration client and sign-in; whether any is given is known now.
    const ServiceOverrides overrides = read_service_overrides(startup.environment);
    app->environment_overrides_active = overrides.any_present();

    // 6. Launch flags.
    app->login_prompt_pending = true;
    app->connection_form_stale = true;
    app->connection_edited = false;
    app->launch_connection_done = false;

    // 7. Nothing ever waits for port discovery: let its thread run on without a handle.
    discovery.worker.release();

    // 9. The hand-off sender for the update install at exit.
    app->software_update.handoff_sender = std::move(handoff_sender);
    return app;
}

}  // namespace morvel
