#include "app/shell/app_state.hpp"

#include <utility>

#include "app/shell/worker_drain.hpp"

namespace morvel {

std::unique_ptr<AppState> create_app_state(Sender<UpdateHandoff> handoff_sender,
                                           const AppStartup& startup) {
    auto app = std::make_unique<AppState>(startup.usb_open);
    app->capture_system = startup.capture;

    // 1. Port discovery: the shared port table and the `morvel-port-discovery` worker, which
    //    runs for the life of the process. A failed start leaves the table empty.
    PortDiscovery discovery = startup.start_port_discovery();
    app->discovery_snapshot = std::move(discovery.cell);
    if (!app->discovery_snapshot)
        app->discovery_snapshot = std::make_shared<PortDiscoveryCell>();

    // 2. Preferences: the default preferences are accepted meanwhile; preferences.json in the
    //    configuration folder is loaded on `morvel-preferences`. Without a configuration
    //    folder, or when the worker cannot start, the store holds the reason and no load runs.
    app->preferences_store = make_preferences_store(startup.preferences);
    open_preferences_store(app->preferences_store);

    // 3. Monitor set: empty, with the default monitor settings. Without a load running the
    //    first monitor opens now; otherwise the frame opens it once the load has answered,
    //    so that it carries the loaded defaults.
    app->monitor_set.environment = startup.environment;
    if (!app->preferences_store.worker)
        follow_accepted_preferences(*app);

    // 4. Every other part starts empty or idle (their defaults above). A failed discovery
    //    start becomes the monitor set's notice.
    if (discovery.start_error) {
        app->monitor_set.notice =
            SessionNotice{std::move(*discovery.start_error),
                          std::string(kPortDiscoveryStartFailedTitle), /*is_error=*/true};
    }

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

    // 8. The hand-off sender for the update install at exit.
    app->software_update.handoff_sender = std::move(handoff_sender);
    return app;
}

}  // namespace morvel
