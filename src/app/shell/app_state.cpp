#include "app/shell/app_state.hpp"

#include <utility>

namespace morvel {

std::unique_ptr<AppState> create_app_state(Sender<UpdateHandoff> handoff_sender,
                                           const AppStartup& startup) {
    auto app = std::make_unique<AppState>();

    // 1. Port discovery: create the shared port table and start `morvel-port-discovery`
    //    with a reference to it; a failed start becomes the monitor set's notice in step 4.
    // 2. Preferences: find the configuration folder and start loading preferences.json on
    //    `morvel-preferences`, with the default preferences accepted meanwhile.
    // 3. Monitor set: empty, with the default monitor settings; the first monitor opens now
    //    when no load runs, otherwise when the loaded preferences arrive.
    // 4. Every other part starts empty or idle (their defaults above).
    // (These steps join as the port table, the preferences store and the monitor set exist.)

    // 5. Environment overrides. Applying them (service address, identity settings) comes
    //    with the collaboration client and sign-in; whether any is given is known now.
    const ServiceOverrides overrides = read_service_overrides(startup.environment);
    app->environment_overrides_active = overrides.any_present();

    // 6. Launch flags.
    app->login_prompt_pending = true;
    app->connection_form_stale = true;
    app->connection_edited = false;
    app->launch_connection_done = false;

    // 7. (The port-discovery thread handle is released here once discovery exists.)

    // 9. The hand-off sender for the update install at exit.
    app->software_update.handoff_sender = std::move(handoff_sender);
    return app;
}

}  // namespace morvel
