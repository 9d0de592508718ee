#include "app/shell/worker_drain.hpp"

namespace morvel {

namespace {

// Takes the preferences worker's answer, or its loss, once its thread has finished: the
// answer is in the channel by then, and the thread is not left running without a handle.
void drain_preferences_worker(PreferencesStoreState& store) {
    if (!store.worker || !store.worker->thread.is_finished())
        return;
    poll_preferences_worker(store);
}

}  // namespace

void follow_accepted_preferences(AppState& app) {
    const Preferences& accepted = app.preferences_store.stored->preferences;
    if (app.monitor_set.monitors.empty() && !app.monitor_set.window_closing)
        app.projects_view = accepted.startup_view == StartupView::Projects;
    apply_monitor_defaults(app.monitor_set, accepted.monitor_defaults);
}

void drain_worker_results(AppState& app) {
    drain_preferences_worker(app.preferences_store);

    // What follows the accepted preferences waits while a load or save runs (a usage-only
    // save started by the answer above included). A failed load leaves the defaults.
    if (app.preferences_store.worker)
        return;
    follow_accepted_preferences(app);
}

}  // namespace morvel
