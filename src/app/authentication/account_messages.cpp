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
        view.account_message_source = AccountMessageSource::Other;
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
                             std::string message) {
    const CollaborationWindow frame_origin = view.refusal_origin;
    note_refusal_origin(view, origin);
    set_account_message(view, std::move(message));
    view.refusal_origin = frame_origin;
}

void set_account_message_from_administration_error(CollaborationViewState& view,
                                                   const ServiceError& error) {
    const bool to_account_area = !view.awaiting_sign_in_outcome;
    set_account_message_from_service_error(view, error);
    if (to_account_area)
        view.account_message_source = AccountMessageSource::Administration;
}

void set_account_message_from_administration_refusal(CollaborationViewState& view,
                                                     const ServiceError& error) {
    const bool to_account_area = !view.awaiting_sign_in_outcome;
    set_account_message_from_service_error(view, error);
    if (to_account_area && error.kind == ServiceError::Kind::StillFinishing)
        view.account_message_source = AccountMessageSource::AdministrationBusy;
}

bool account_message_cleared_by(AccountMessageEvent event, AccountMessageSource source) {
    switch (event) {
        case AccountMessageEvent::SignInStarted:
        case AccountMessageEvent::SignInCompleted:
        case AccountMessageEvent::SignedOut:
            return true;
        case AccountMessageEvent::AdministrationSucceeded:
            return source == AccountMessageSource::Administration;
        case AccountMessageEvent::AdministrationIdle:
            return source == AccountMessageSource::AdministrationBusy;
    }
    return false;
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

void clear_account_message(CollaborationViewState& view, AccountMessageEvent event) {
    if (!view.account_message || !account_message_cleared_by(event, view.account_message_source))
        return;
    const std::string text = *view.account_message;
    take_back_account_message(view, text);
}

}  // namespace morvel
