// The collaboration pump's steps that change the whole collaboration session: the reset when
// the application starts closing, the sign-in step (the sign-in worker's event or the end of
// an expired session, applied: the browser opened, the session's tokens installed, or the
// collaboration work torn down), the reset after an expired session, and the check that every
// request client of a signed-in session holds its token.
#pragma once

#include <string>
#include <string_view>

#include "app/authentication/sign_in_event.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/wire/resource_id.hpp"

namespace morvel {

struct AppState;

inline constexpr ServiceError kCollaborationServiceNotConfigured =
    ServiceError::message("Configure the collaboration service before signing in.");
inline constexpr ServiceError kPublishServiceNotConfigured =
    ServiceError::message("Configure the publishing service before signing in.");
inline constexpr std::string_view kSessionExpiredText =
    "Your session expired. Sign in to resume collaboration.";

// Opens `url` in the operator's browser through the OS seam's opener, kept until it ends;
// nothing while the application closes. An opener that cannot start leaves its text as the
// account message.
void open_sign_in_address(AppState& app, const std::string& url);

// Opens the web-mail draft `url` of the invitation `invitation_id` like a sign-in address;
// false when the opener could not start. An opener that fails later marks the invitation's
// draft as failed, which its card shows.
bool open_invitation_draft(AppState& app, const std::string& url, ResourceId invitation_id);

// Resets the collaboration state once when the application starts closing; the next closing
// period resets again.
void run_closing_reset(AppState& app);

// Nothing without identity settings. Takes the waiting sign-in event, or ends a session whose
// deadline passed on either clock, or takes one event from the worker (stale ones dropped)
// and then reaps a finished worker; applies what it got. Also collects the browser openers
// that have finished. Never waits.
void run_sign_in_step(AppState& app);

// Ends the collaboration work of a session that ended or failed, in order: live sharing, the
// reads, the waiting share start, the publication's requests, the publish and download
// generations, the screens marked signed out, the remote view closed.
void tear_down_collaboration_session(AppState& app, CollaborationResetTrace* trace = nullptr);

// Ends the upload part's operation and live sharing of the session before, then installs a
// completed sign-in's token in the reads, then the publish requests, then the
// downloads, each with a holder of its own, and asks for the account. Dropped while the
// application closes, for another attempt and past its expiry. A failure resets the reads,
// advances the publish and download generations and leaves its text as the account message;
// the token check ends the session in a later frame.
void complete_sign_in(AppState& app, const SignedInAccount& account);

// The reset after the service said the session expired, with its account message.
void reset_expired_session(AppState& app);

// A signed-in session in which the reads, the publish requests or the downloads lack their
// token is reset; the reads' last error, if any, becomes the account message, otherwise the
// messages shown before the reset stay.
void check_token_consistency(AppState& app);

}  // namespace morvel
