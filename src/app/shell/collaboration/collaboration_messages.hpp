// The account message setter for a refusal of the session layer, which the sign-in folder
// cannot include.
#pragma once

#include "app/collaboration/collaboration_view_state.hpp"
#include "app/session/monitors/session_refusal.hpp"

namespace morvel {

// The refusal's full sentence, routed like every account message (account_messages.hpp).
void set_account_message_from_session_refusal(CollaborationViewState& view,
                                              const SessionRefusal& refusal);

}  // namespace morvel
