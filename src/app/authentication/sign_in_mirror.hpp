// What the screens keep of the sign-in between frames, so that screens drawn without the
// identity state show it: the sign-in status as last seen and the identity settings in force.
#pragma once

#include <optional>

#include "app/authentication/identity_settings.hpp"
#include "app/authentication/pending_sign_in.hpp"
#include "app/collaboration/collaboration_view_state.hpp"

namespace morvel {

// True when the two statuses show the same thing: the same kind, and for a failure the same
// failure, for a signed-in account the same identity.
bool same_sign_in_status(const SignInStatus& a, const SignInStatus& b);

// Replaces `copy` with `status` (cleared when there is none) unless both show the same.
void mirror_sign_in_status(std::optional<SignInStatus>& copy, const SignInStatus* status);

// Keeps the view's identity copy equal to the identity settings in force: their issuer,
// public client id and account-linking address, or none without settings. Writes only when
// they differ.
void store_connection_settings_if_changed(CollaborationViewState& view,
                                          const IdentitySettings* settings);

}  // namespace morvel
