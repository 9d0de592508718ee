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

}  // namespace morvel
