// Carries out the collaboration commands that the screens queued while drawing, in list order
// on the GUI thread, each under its guards. Every refusal is shown in the account message slot
// (the sign-in form's slot while a sign-in outcome is awaited).
#pragma once

#include <string_view>

#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/service_error.hpp"

namespace morvel {

struct AppState;

inline constexpr std::string_view kIdentityChangeWhileSigningIn =
    "Cancel the current sign-in and wait for it to finish before changing identity settings.";
inline constexpr std::string_view kCloseRemoteViewFirst =
    "Close the current remote view before opening another.";
inline constexpr ServiceError kRemoteViewStillOpen =
    ServiceError::invalid("Close the existing remote view before opening another.");
inline constexpr ServiceError kRemoteViewIdsExhausted =
    ServiceError::invalid("Remote view identifiers exhausted.");
// A remote view's monitor is titled with this and the recording's title.
inline constexpr std::string_view kSharedViewTitlePrefix = "Shared \u00b7 ";

// The action whose message a refusal of `command` is; a command carried out again ends what
// its action said before.
AccountMessageSource collaboration_command_source(const CollaborationCommand& command);

// Consumes the list. Nothing runs while the workspace closes for an update's install; a
// command that fails does not stop the ones after it.
void dispatch_collaboration_command(AppState& app, CollaborationCommands commands);

}  // namespace morvel
