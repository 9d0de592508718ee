#include "app/shell/live_sharing_stop.hpp"

#include "app/shell/app_state.hpp"

namespace morvel {

void stop_live_sharing(AppState& app) {
    request_live_sharing_stop(app.live_sharing);
    // A live share start that waits for its journal is dropped here once the application
    // holds one.
    if (app.publication && app.live_publication_recording &&
        *app.live_publication_recording == app.publication->target.recording &&
        !app.publication->cancelled) {
        cancel_publication_requests(*app.publication, app.publish_request);
    }
}

}  // namespace morvel
