// The setters of the sign-in and account message slots. All share one rule: while a sign-in
// outcome is awaited the message replaces the sign-in form's error and the wait ends;
// otherwise it replaces the account area's message, and becomes the refusal line of the window
// noted as this frame's origin (collaboration_view_state.hpp). The setter for a session refusal is
// in app/shell/collaboration/collaboration_messages.hpp (sessions sit on this folder's side of the
// includes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/authentication/sign_in_failure.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/investigation_error.hpp"
#include "app/collaboration/service_error.hpp"

namespace morvel {

void set_sign_in_failure_message(CollaborationViewState& view, SignInFailure failure);
void set_account_message(CollaborationViewState& view, std::string message);
void set_account_message_text(CollaborationViewState& view, std::string_view message);
void set_account_message_from_service_error(CollaborationViewState& view,
                                            const ServiceError& error);
void set_account_message_from_investigation_error(CollaborationViewState& view,
                                                  const InvestigationError& error);
// The answer, in a later frame, to an action that `origin` recorded (a file dialog's answer,
// a worker's outcome): stored like set_account_message, and that window's refusal line
// whatever this frame's origin is.
void set_account_message_for(CollaborationViewState& view, CollaborationWindow origin,
                             std::string message);
// The failed answer of an administration request: stored like
// set_account_message_from_service_error, and remembered as the administration's, so that a
// later answer that succeeds clears it. (A request the administration refuses before sending
// it stays an ordinary message.)
void set_account_message_from_administration_error(CollaborationViewState& view,
                                                   const ServiceError& error);
// The administration's refusal of a request before sending it: stored like
// set_account_message_from_service_error; a refusal because its work is still running is
// remembered as such, so that it goes once that work has ended.
void set_account_message_from_administration_refusal(CollaborationViewState& view,
                                                     const ServiceError& error);

// What may make the account message untrue.
enum class AccountMessageEvent : std::uint8_t {
    SignInStarted,            // a sign-in worker started
    SignInCompleted,          // a sign-in's tokens were installed (this or another identity)
    SignedOut,                // the operator signed out or cancelled the sign-in
    AdministrationSucceeded,  // an administration request's answer was applied
    AdministrationIdle,       // the administration has no work running or queued
};

// Whether `event` ends a message that `source` wrote: every message ends with a new sign-in, a
// sign-in that succeeds or a sign-out; an administration failure also with a later
// administration success; a refusal because the administration's work was still running also
// once that work has ended.
bool account_message_cleared_by(AccountMessageEvent event, AccountMessageSource source);

// Takes back what says `text`: the account message, a window's refusal line and the text the
// projects browser leaves to a window.
void take_back_account_message(CollaborationViewState& view, std::string_view text);

// Clears the account message when `event` ends it, together with the refusal line that says
// the same text.
void clear_account_message(CollaborationViewState& view, AccountMessageEvent event);

}  // namespace morvel
