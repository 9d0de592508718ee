#include "app/shell/app_state.hpp"

#include <utility>

#include "app/authentication/identity_settings.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/shell/worker_drain.hpp"

namespace morvel {

AppState::AppState(UsbOpenWorkerSpawner usb_open) : usb_auto_detect(std::move(usb_open)) {}

// The port-discovery worker ends with the application: left running, it would hold up the
// process's exit, which waits for released workers.
AppState::~AppState() {
    if (discovery_snapshot)
        discovery_snapshot->stop();
}

namespace {

using OverrideState = OverrideValue::State;

// The launch overrides: identity settings when both identity texts are given, the service
// address, then the identity. Any problem applies nothing further and leaves the notice.
void apply_service_overrides(AppState& app, const ServiceOverrides& overrides,
                             const EnvironmentLookup& environment) {
    if (!overrides.any_present())
        return;
    const OverrideValue& address = overrides.service_address;
    const OverrideValue& issuer = overrides.identity_issuer;
    const OverrideValue& client_id = overrides.client_id;
    const bool invalid = [&] {
        if (address.state == OverrideState::NotText || issuer.state == OverrideState::NotText ||
            client_id.state == OverrideState::NotText)
            return true;
        std::optional<IdentitySettings> settings;
        if (issuer.present() != client_id.present())
            return true;
        if (issuer.present()) {
            auto built = build_identity_settings(issuer.text, client_id.text);
            if (!built)
                return true;
            settings = std::move(built).value();
        }
        if (address.present() && !set_collaboration_service_address(app, address.text))
            return true;
        if (settings)
            apply_service_configuration(app, std::move(settings), issuer.text, client_id.text,
                                        environment);
        return false;
    }();
    if (invalid)
        app.collaboration_view.sign_in_notice = std::string(kInvalidOverridesText);
}

}  // namespace

std::unique_ptr<AppState> create_app_state(Sender<UpdateHandoff> handoff_sender,
                                           const AppStartup& startup) {
    auto app = std::make_unique<AppState>(startup.usb_open);
    app->capture_system = startup.capture;

    // 1. Port discovery: the shared port table and the `morvel-port-discovery` worker, which
    //    runs until the application ends. A failed start leaves the table empty.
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

    // 5. Environment overrides of the service address and the identity settings.
    app->collaboration_os = startup.collaboration;
    const ServiceOverrides overrides = read_service_overrides(startup.environment);
    app->environment_overrides_active = overrides.any_present();
    apply_service_overrides(*app, overrides, startup.environment);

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
