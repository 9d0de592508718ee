// The collaboration pump: once per frame, after the shell's own workers and before the
// session actions, it runs the collaboration client's steps in their fixed order. Each step's
// logic lives beside the state it changes; the pump only calls them. It never waits.
#pragma once

#include <string_view>
#include <vector>

namespace morvel {

struct AppState;

// The names of the steps that ran, in order, recorded when a trace is given.
using CollaborationPumpTrace = std::vector<std::string_view>;

void pump_collaboration_client(AppState& app, CollaborationPumpTrace* trace = nullptr);

// The transfers' steps of the pump between two frames, whenever their workers answer: the
// share start that waits for its journal, the publication, the live share's source check and
// live sharing (steps 11 to 14), then the reset of a session that expired there (15) or the
// live share's publication cleanup (17), in the pump's order, so that a publication or a
// live share advances at the pace of its answers rather than of the frames. Each call does
// the bounded work of those steps. Nothing while the application's closing reset is due
// (the frame's pump runs it first); the other steps stay with the frame.
void pump_transfers_between_frames(AppState& app, CollaborationPumpTrace* trace = nullptr);

}  // namespace morvel
