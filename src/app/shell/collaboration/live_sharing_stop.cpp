/*
 * Ends a live share at whichever stage it has reached, and leaves a share start or publication
 * that is not live sharing's own to go on.
 */
#include "app/shell/collaboration/live_sharing_stop.hpp"

#include "app/shell/app_state.hpp"

namespace morvel {

void stop_live_sharing(AppState& app) {
    request_live_sharing_stop(app.live_sharing);
    if (app.pending_share_start && app.pending_share_start->live)
        app.pending_share_start.reset();  // releases its reference to the journal status
    if (publication_is_live_shares(app) && !app.publication->cancelled)
        cancel_publication_requests(*app.publication, app.publish_request);
}

bool publication_is_live_shares(const AppState& app) {
    // Without a live publication record, a publication present counts as an ordinary one.
    return app.publication && app.live_publication_recording &&
           *app.live_publication_recording == app.publication->target.recording;
}

}  // namespace morvel
