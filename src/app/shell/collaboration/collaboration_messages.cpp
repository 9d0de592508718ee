#include "app/shell/collaboration/collaboration_messages.hpp"

#include "app/authentication/account_messages.hpp"

namespace morvel {

void set_account_message_from_session_refusal(CollaborationViewState& view,
                                              const SessionRefusal& refusal) {
    set_account_message(view, fmt_session_refusal(refusal));
}

}  // namespace morvel
