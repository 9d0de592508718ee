#include "app/authentication/account_messages.hpp"

#include <utility>

namespace morvel {

void set_account_message(CollaborationViewState& view, std::string message) {
    if (view.awaiting_sign_in_outcome) {
        view.sign_in_error = std::move(message);
        view.awaiting_sign_in_outcome = false;
    } else {
        record_refusal(view, message);
        view.account_message = std::move(message);
        view.account_message_source = view.message_cause;
    }
}

void set_sign_in_failure_message(CollaborationViewState& view, SignInFailure failure) {
    set_account_message_text(view, sign_in_failure_text(failure));
}

void set_account_message_text(CollaborationViewState& view, std::string_view message) {
    set_account_message(view, std::string(message));
}

void set_account_message_from_service_error(CollaborationViewState& view,
                                            const ServiceError& error) {
    set_account_message(view, format_service_error(error));
}

void set_account_message_from_investigation_error(CollaborationViewState& view,
                                                  const InvestigationError& error) {
    set_account_message(view, format_investigation_error(error));
}

void set_account_message_for(CollaborationViewState& view, CollaborationWindow origin,
                             AccountMessageSource action, std::string message) {
    const CollaborationWindow frame_origin = view.refusal_origin;
    note_refusal_origin(view, origin);
    const AccountMessageAction answer(view, action);
    set_account_message(view, std::move(message));
    view.refusal_origin = frame_origin;
}

namespace {

void set_administration_message(CollaborationViewState& view, const ServiceError& error,
                                AccountMessageSource source) {
    const AccountMessageAction administration(view, source);
    set_account_message_from_service_error(view, error);
}

// Whether a text in sign_in_notice is a sign-in start's refusal, which the session's end or a
// completed sign-in makes untrue (not the notice about the identity settings).
bool sign_in_start_refusal(const std::string& notice) {
    for (const SignInFailure failure :
         {SignInFailure::GoogleUnavailable, SignInFailure::PreviousWorker,
          SignInFailure::IdentifiersExhausted, SignInFailure::WorkerFailed}) {
        if (notice == sign_in_failure_text(failure))
            return true;
    }
    return false;
}

bool ends_every_message(AccountMessageEvent event) {
    return event == AccountMessageEvent::SignInStarted ||
           event == AccountMessageEvent::SignInCompleted ||
           event == AccountMessageEvent::SignedOut || event == AccountMessageEvent::IdentityChanged;
}

// What the open remote view's own actions met.
bool remote_view_source(AccountMessageSource source) {
    using S = AccountMessageSource;
    switch (source) {
        case S::RemoteViewOpen:
        case S::RemoteViewRead:
        case S::RecordFilter:
        case S::Search:
        case S::Inspection:
        case S::Export:
            return true;
        default:
            return false;
    }
}

}  // namespace

void set_account_message_from_administration_error(CollaborationViewState& view,
                                                   const ServiceError& error) {
    set_administration_message(view, error, AccountMessageSource::Administration);
}

void set_account_message_from_administration_refusal(CollaborationViewState& view,
                                                     const ServiceError& error) {
    set_administration_message(view, error,
                               error.kind == ServiceError::Kind::StillFinishing
                                   ? AccountMessageSource::AdministrationBusy
                                   : AccountMessageSource::Administration);
}

bool account_message_cleared_by(AccountMessageEvent event, AccountMessageSource source) {
    if (ends_every_message(event))
        return true;
    switch (event) {
        case AccountMessageEvent::AdministrationSucceeded:
            return source == AccountMessageSource::Administration;
        case AccountMessageEvent::AdministrationIdle:
            return source == AccountMessageSource::AdministrationBusy;
        case AccountMessageEvent::RemoteViewClosed:
            return remote_view_source(source);
        case AccountMessageEvent::ExportEnded:
            return source == AccountMessageSource::Export;
        default:
            return false;
    }
}

bool account_message_cleared_by_action(AccountMessageSource action, AccountMessageSource source) {
    return action != AccountMessageSource::Other && action == source;
}

void take_back_account_message(CollaborationViewState& view, std::string_view text) {
    if (view.account_message == text) {
        view.account_message.reset();
        view.account_message_source = AccountMessageSource::Other;
    }
    if (view.refusal_line && view.refusal_line->text == text)
        view.refusal_line.reset();
    if (view.window_refusal_text == text)
        view.window_refusal_text.reset();
}

namespace {

// Ends the account message when `ends` says so of its source, and the refusal line when it
// says so of the line's (another action's line stays, whatever its text).
template <typename Ends>
void end_messages(CollaborationViewState& view, Ends ends) {
    if (view.refusal_line && ends(view.refusal_line->source))
        view.refusal_line.reset();
    if (view.account_message && ends(view.account_message_source)) {
        if (view.window_refusal_text == view.account_message)
            view.window_refusal_text.reset();
        view.account_message.reset();
        view.account_message_source = AccountMessageSource::Other;
    }
}

}  // namespace

void clear_account_message(CollaborationViewState& view, AccountMessageEvent event) {
    if (ends_every_message(event)) {
        view.window_refusal_text.reset();
        if (view.sign_in_notice && sign_in_start_refusal(*view.sign_in_notice))
            view.sign_in_notice.reset();
    }
    end_messages(view, [event](AccountMessageSource source) {
        return account_message_cleared_by(event, source);
    });
}

void clear_account_message_of(CollaborationViewState& view, AccountMessageSource action) {
    end_messages(view, [action](AccountMessageSource source) {
        return account_message_cleared_by_action(action, source);
    });
}

AccountMessageAction::AccountMessageAction(CollaborationViewState& view,
                                           AccountMessageSource action)
    : view_(view), before_(view.message_cause) {
    clear_account_message_of(view, action);
    view.message_cause = action;
}

AccountMessageAction::~AccountMessageAction() {
    view_.message_cause = before_;
}

}  // namespace morvel
