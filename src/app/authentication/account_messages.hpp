// The setters of the sign-in and account message slots, and the one rule that ends what they
// wrote. Every setter takes the message's source: what wrote it, which is what ends it
// (account_message_cleared_by and account_message_cleared_by_action); the account's own
// messages (a sign-in, the session, its browser) name AccountMessageSource::Other. All setters
// share one routing: while a sign-in outcome is awaited the message replaces the sign-in
// form's error and the wait ends; otherwise it replaces the account area's message with its
// source, and becomes the refusal line of the window noted as this frame's origin
// (collaboration_view_state.hpp). The setter for a session refusal is in
// app/shell/collaboration/collaboration_messages.hpp (sessions sit on this folder's side of
// the includes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/authentication/sign_in_failure.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/investigation_error.hpp"
#include "app/collaboration/service_error.hpp"

namespace morvel {

void set_sign_in_failure_message(CollaborationViewState& view, AccountMessageSource source,
                                 SignInFailure failure);
void set_account_message(CollaborationViewState& view, AccountMessageSource source,
                         std::string message);
void set_account_message_text(CollaborationViewState& view, AccountMessageSource source,
                              std::string_view message);
// An error that says a request of the same kind is still running (StillFinishing) is stored as
// the refusal of `source` because its work still ran (still_finishing_source), so that it goes
// once that work has ended.
void set_account_message_from_service_error(CollaborationViewState& view,
                                            AccountMessageSource source, const ServiceError& error);
void set_account_message_from_investigation_error(CollaborationViewState& view,
                                                  AccountMessageSource source,
                                                  const InvestigationError& error);
// The answer, in a later frame, to an action of `action` that `origin` recorded (a file
// dialog's answer, a worker's outcome): what `action` said before goes, the answer is stored
// like set_account_message, and is that window's refusal line whatever this frame's origin is.
void set_account_message_for(CollaborationViewState& view, CollaborationWindow origin,
                             AccountMessageSource action, std::string message);
// The failed answer of an administration request: stored like
// set_account_message_from_service_error, and remembered as the administration's, so that a
// later answer that succeeds clears it. (A request the administration refuses before sending
// it stays an ordinary message.)
void set_account_message_from_administration_error(CollaborationViewState& view,
                                                   const ServiceError& error);
// The administration's refusal of a request before sending it: stored like
// set_account_message_from_service_error as the administration's message.
void set_account_message_from_administration_refusal(CollaborationViewState& view,
                                                     const ServiceError& error);

// The source of `action`'s refusal because a request of its kind was still running: the work
// it waited for (AdministrationBusy, ReadsBusy, …), or `action` itself when its own end says it
// (an export's).
AccountMessageSource still_finishing_source(AccountMessageSource action);

// What may make a message untrue.
enum class AccountMessageEvent : std::uint8_t {
    SignInStarted,            // a sign-in worker started
    SignInCompleted,          // a sign-in's tokens were installed (this or another identity)
    SignedOut,                // the session ended: signed out, cancelled, expired or reset
    IdentityChanged,          // other server or identity settings were put in force
    AdministrationSucceeded,  // an administration request's answer was applied
    AdministrationIdle,       // the administration has no work running or queued
    RemoteViewClosed,         // the open remote view closed
    ExportEnded,              // the filtered-text export ran to its end or was cancelled
    ShareStarted,             // a share started sending its capture
    // The work a refusal waited for is no longer running (end_refusals_of_ended_work).
    ReadsIdle,
    SearchIdle,
    InspectionIdle,
    FilterIdle,
    DownloadIdle,
    FilePickerIdle,
    PublicationIdle,
    UploadResumeIdle,
    SharingIdle,
    SignInIdle,
    UploaderIdle,
    MonitorSetRoom,  // the monitor set has room for one more monitor
};

// Whether `event` ends a message that `source` wrote. Every message ends with a new sign-in, a
// sign-in that succeeds, the end of the session and a change of identity. Besides:
// - an administration failure ends with a later administration success;
// - a refusal because other work still ran (the …Busy sources) ends once that work has ended:
//   each with its own …Idle event; a recording refused because the monitor set was full ends
//   once the set has room again;
// - what the open remote view's actions met (opening one more, its reads, its filter, its
//   search, its inspection, its export) ends when that view closes;
// - an export's refusal (its file, its still running work) ends when the running export ends;
// - a share start's failure ends when a later share starts, and so does a refusal because a
//   publication held the uploader: the publication it named is no longer the one sending.
bool account_message_cleared_by(AccountMessageEvent event, AccountMessageSource source);

// Whether carrying out `action` again ends a message that `source` wrote: a failure or refusal
// ends when the same action later starts or succeeds. A message of the account itself
// (AccountMessageSource::Other) is no action's and ends only with the events above.
bool account_message_cleared_by_action(AccountMessageSource action, AccountMessageSource source);

// Takes back what says `text`: the account message, a window's refusal line and the text the
// projects browser leaves to a window.
void take_back_account_message(CollaborationViewState& view, std::string_view text);

// Clears the account message when `event` ends it, and a window's refusal line when `event`
// ends the action it refused. An event that ends every message also ends a sign-in start's
// refusal in sign_in_notice (kept: the notice about the identity settings).
void clear_account_message(CollaborationViewState& view, AccountMessageEvent event);

// Clears the account message and a window's refusal line that `action` wrote: carrying it out
// again ends them.
void clear_account_message_of(CollaborationViewState& view, AccountMessageSource action);

// Carries out one action of `action`: what that action said last goes, as it starts again.
// The setters called while carrying it out name source() as the message's source.
class AccountMessageAction {
  public:
    AccountMessageAction(CollaborationViewState& view, AccountMessageSource action);
    AccountMessageAction(const AccountMessageAction&) = delete;
    AccountMessageAction& operator=(const AccountMessageAction&) = delete;

    AccountMessageSource source() const { return action_; }

  private:
    AccountMessageSource action_;
};

}  // namespace morvel
