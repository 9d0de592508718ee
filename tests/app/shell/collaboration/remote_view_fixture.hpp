// An application state with a remote view open in a monitor tab, signed in, whose records
// are loaded through the remote view's record cache, with the investigation's current scope
// and a filter result over those records.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/collaboration/investigation/investigation_fixture.hpp"
#include "app/collaboration/investigation/loaded_window.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/shell/app_state.hpp"

namespace morvel::remote_view_test {

using investigation_test::kViewId;

// Worker starts whose threads end at once without running their work, so they answer
// nothing; used where a request must not reach any service.
inline platform::SpawnThread silent_spawn() {
    return [](std::string name, std::function<void()>) {
        return platform::spawn_thread(std::move(name), [] {});
    };
}

struct RemoteViewApp {
    RemoteViewApp() {
        apply_monitor_defaults(app.monitor_set, MonitorDefaults{});
        monitor_id = add_monitor_session(app.monitor_set).value();
        app.monitor_set.active_monitor_id = monitor_id;
        app.remote_view_tab = RemoteViewTab{monitor_id, kViewId};
        auto& reads = app.collaboration_reads;
        reads.service_address = validate_service_origin("https://collab.example.test").value();
        reads.sign_in_credential = make_shared_access_token("token-a").value();
        reads.request_generation = 7;
        fixture.load({"boot ok", "error: link down", "error: retry"});
        Recording recording = investigation_test::viewed_recording();
        recording.can_download = true;
        reads.open_remote_view = OpenRemoteView{kViewId, recording, fixture.cursor};
        app.identity.status.kind = SignInStatus::Kind::SignedIn;
        app.identity.attempt_counter = 4;
        app.investigation.spawn = silent_spawn();
        app.investigation.scope = make_investigation_scope(reads);
        window = take_loaded_window_snapshot(loaded_remote_window(reads.open_remote_view->snapshot),
                                             app.investigation.scope);
        app.investigation.window = window;
    }

    // A filter result of the current filter over the loaded window, with `matches` positions.
    SharedFilterResult filter_result(std::uint64_t matches) const {
        std::vector<std::uint64_t> positions;
        for (std::uint64_t i = 0; i < matches; ++i)
            positions.push_back(i);
        return std::make_shared<const LoadedFilterResult>(LoadedFilterResult{
            app.investigation.filter.search_text, app.investigation.filter.levels, window,
            std::make_shared<const std::vector<std::uint64_t>>(std::move(positions)), matches});
    }

    investigation_test::InvestigationFixture fixture;
    AppState app;
    std::uint64_t monitor_id = 0;
    SharedLoadedWindow window;
};

}  // namespace morvel::remote_view_test
