// Stopping live sharing from anywhere in the application: the share itself, a live share
// start still waiting for its journal, and the live recording's publication.
#pragma once

namespace morvel {

struct AppState;

// Marks the share as stopping (the pump revokes it), drops a live share start that waits for
// its journal, and cancels the publication when it is the live recording's and not cancelled
// yet. Cannot fail.
void stop_live_sharing(AppState& app);

// Whether the publication present is the one a live share started (its recording is the live
// share's publication record).
bool publication_is_live_shares(const AppState& app);

}  // namespace morvel
