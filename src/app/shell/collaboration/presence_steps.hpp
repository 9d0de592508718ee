// The presence session in the frame: each frame ties the session to the remote view that is
// open in a monitor tab, ends a lease whose expiry passed, collects the finished presence
// worker, drives the session, and applies what the session asked of the view. GUI thread.
#pragma once

#include "app/collaboration/presence/presence_commands.hpp"
#include "app/collaboration/presence/presence_view_link.hpp"
#include "app/collaboration/publishing/publication_target_check.hpp"

namespace morvel {

struct AppState;
struct CollaborationReadState;

// The link still belongs to the reads: their generation, service address, token holder (the
// same object) and addressed view, which may be viewed and describes the same recording.
bool is_presence_link_current(const CollaborationReadState& reads,
                              const PresenceViewLink& link);

// What the share target check reads of the application: the remote view tab as the source
// selection, the monitors with their file operations, the presence session's link, and the
// reads' open view, owned by the session's link while it was made from the reads' address and
// token holder.
PublicationTargetFields publication_target_fields(const AppState& app);

// The share target check of `link` on the application: the link is the session's, still
// current for the reads, and names the remote view open in a tab whose monitor is there
// without a file operation while the application is not closing.
bool is_presence_context_current(const AppState& app, const SharedPresenceViewLink& link);

// The view link made or checked for the open tab (the session reset when the view, account or
// connection changed), the latest filtered snapshot of the view, expiries, the lease ended at
// its expiry, the finished worker collected with its error policy, and the session advanced.
void pump_presence_session(AppState& app);

// Applies the queued presenter filter, personal location and notice requests, in order, to
// the view they were made for; a request for a view that is no longer current is dropped.
void apply_presence_effects(AppState& app);

// A presence command of the remote view: refused with "Open an authorized remote recording
// first." unless the session's view is current; presentations are expired before it runs.
Result<void, PresenceError> run_presence_command(AppState& app, PresenceCommand command);

}  // namespace morvel
