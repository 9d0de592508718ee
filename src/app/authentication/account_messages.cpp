/*
 * Stores sign-in and account texts in the view state together with their source, and decides from
 * that source when each is taken away. The setters turn a failure or error into text and all end
 * in set_account_message, which alone picks the slot. Clearing goes the other way: an event or a
 * restarted action becomes a yes-or-no test on a source, and end_messages applies it to the
 * account message and the refusal line separately. Text and source therefore have to change
 * together, or a later event would judge the text by the wrong source.
 */
#include "app/authentication/account_messages.hpp"

#include <utility>
#include <variant>

namespace morvel {

void set_account_message(CollaborationViewState& view, AccountMessageSource source,
                         std::string message) {
    // The wait covers one message: the first one goes to the sign-in form and ends it, the next
    // goes to the account area. The form's error keeps no source, so the clearing functions below
    // do not touch it.
    if (view.awaiting_sign_in_outcome) {
        view.sign_in_error = std::move(message);
        view.awaiting_sign_in_outcome = false;
    } else {
        // Has to come before the move on the next line, which leaves `message` without its text.
        record_refusal(view, message, source);
        view.account_message = std::move(message);
        view.account_message_source = source;
    }
}

void set_sign_in_failure_message(CollaborationViewState& view, AccountMessageSource source,
                                 SignInFailure failure) {
    set_account_message_text(view, source, sign_in_failure_text(failure));
}

void set_account_message_text(CollaborationViewState& view, AccountMessageSource source,
                              std::string_view message) {
    set_account_message(view, source, std::string(message));
}

AccountMessageSource still_finishing_source(AccountMessageSource action) {
    using S = AccountMessageSource;
    // For example, a Search refused as still running is stored as SearchBusy, which SearchIdle
    // then ends. Three actions share ReadsBusy and so end together. A source without a case, such
    // as Export, comes back unchanged, and so does one that is already a busy source.
    switch (action) {
        case S::Administration:
            return S::AdministrationBusy;
        case S::Projects:
        case S::RemoteViewOpen:
        case S::RemoteViewRead:
            return S::ReadsBusy;
        case S::Search:
            return S::SearchBusy;
        case S::Inspection:
            return S::InspectionBusy;
        case S::RecordFilter:
            return S::FilterBusy;
        case S::Download:
            return S::DownloadBusy;
        default:
            return action;
    }
}

void set_account_message_from_service_error(CollaborationViewState& view,
                                            AccountMessageSource source,
                                            const ServiceError& error) {
    set_account_message(
        view,
        error.kind == ServiceError::Kind::StillFinishing ? still_finishing_source(source) : source,
        format_service_error(error));
}

void set_account_message_from_investigation_error(CollaborationViewState& view,
                                                  AccountMessageSource source,
                                                  const InvestigationError& error) {
    // A service error inside the investigation error takes the service path, so that
    // StillFinishing still gets its busy source; the other kinds keep `source` as given.
    if (const auto* service = std::get_if<ServiceError>(&error.value))
        return set_account_message_from_service_error(view, source, *service);
    set_account_message(view, source, format_investigation_error(error));
}

void set_account_message_for(CollaborationViewState& view, CollaborationWindow origin,
                             AccountMessageSource action, std::string message) {
    // The origin is changed only for this one message and put back at the end; otherwise later
    // refusals in the frame would be recorded for `origin`. The old message is cleared before the
    // new one is stored, because both carry `action` and the clear would remove the new one too.
    const CollaborationWindow frame_origin = view.refusal_origin;
    note_refusal_origin(view, origin);
    clear_account_message_of(view, action);
    set_account_message(view, action, std::move(message));
    view.refusal_origin = frame_origin;
}

namespace {

// Whether a text in sign_in_notice is a sign-in start's refusal, which the session's end or a
// completed sign-in makes untrue (not the notice about the identity settings).
bool sign_in_start_refusal(const std::string& notice) {
    // The notice is a bare text without a source, so it is recognised by comparing it with the
    // text of each failure listed here. A start failure missing from the list would stay on view
    // after sign-out.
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
    // ReadsBusy is not among these: a Projects refusal can carry it too, and it ends with
    // ReadsIdle.
    switch (source) {
        case S::RemoteViewOpen:
        case S::RemoteViewRead:
        case S::RecordFilter:
        case S::Search:
        case S::Inspection:
        case S::Export:
        case S::SearchBusy:
        case S::InspectionBusy:
        case S::FilterBusy:
            return true;
        default:
            return false;
    }
}

// An administration message replaces what the administration said before, in whichever window.
void set_administration_message(CollaborationViewState& view, const ServiceError& error) {
    // Works out the same source that the setter below will store, so that the clear looks for the
    // right one. The setter itself is given plain Administration and does the mapping again.
    const AccountMessageSource source =
        error.kind == ServiceError::Kind::StillFinishing
            ? still_finishing_source(AccountMessageSource::Administration)
            : AccountMessageSource::Administration;
    clear_account_message_of(view, source);
    set_account_message_from_service_error(view, AccountMessageSource::Administration, error);
}

}  // namespace

void set_account_message_from_administration_error(CollaborationViewState& view,
                                                   const ServiceError& error) {
    set_administration_message(view, error);
}

void set_account_message_from_administration_refusal(CollaborationViewState& view,
                                                     const ServiceError& error) {
    set_administration_message(view, error);
}

bool account_message_cleared_by(AccountMessageEvent event, AccountMessageSource source) {
    using E = AccountMessageEvent;
    using S = AccountMessageSource;
    if (ends_every_message(event))
        return true;
    switch (event) {
        case E::AdministrationSucceeded:
            return source == S::Administration;
        case E::AdministrationIdle:
            return source == S::AdministrationBusy;
        case E::RemoteViewClosed:
            return remote_view_source(source);
        case E::ExportEnded:
            return source == S::Export;
        case E::ShareStarted:
            // PublicationBusy and UploaderBusy can end in two ways: here, or with their own idle
            // event.
            return source == S::ShareStart || source == S::PublicationBusy ||
                   source == S::UploaderBusy;
        case E::ReadsIdle:
            return source == S::ReadsBusy;
        case E::SearchIdle:
            return source == S::SearchBusy;
        case E::InspectionIdle:
            return source == S::InspectionBusy;
        case E::FilterIdle:
            return source == S::FilterBusy;
        case E::DownloadIdle:
            return source == S::DownloadBusy;
        case E::FilePickerIdle:
            return source == S::FilePickerBusy;
        case E::PublicationIdle:
            return source == S::PublicationBusy;
        case E::UploadResumeIdle:
            return source == S::UploadResumeBusy;
        case E::SharingIdle:
            return source == S::SharingBusy;
        case E::SignInIdle:
            return source == S::SignInBusy;
        case E::UploaderIdle:
            return source == S::UploaderBusy;
        case E::MonitorSetRoom:
            return source == S::MonitorLimitBusy;
        default:
            return false;
    }
}

bool account_message_cleared_by_action(AccountMessageSource action, AccountMessageSource source) {
    // The match is exact: starting Search again ends a Search message but not a SearchBusy one.
    return action != AccountMessageSource::Other && action == source;
}

void take_back_account_message(CollaborationViewState& view, std::string_view text) {
    // `text` must not point into one of these slots, since a reset would destroy the characters
    // that the later comparisons still read. An empty slot equals no text, not even an empty one.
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
        // Compared before the account message is reset, while there is still a text to compare
        // with. A window text that differs from the ended message stays.
        if (view.window_refusal_text == view.account_message)
            view.window_refusal_text.reset();
        view.account_message.reset();
        view.account_message_source = AccountMessageSource::Other;
    }
}

}  // namespace

void clear_account_message(CollaborationViewState& view, AccountMessageEvent event) {
    // These events drop the window text whatever it says, whereas end_messages drops it only when
    // it repeats the account message.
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
    : action_(action) {
    // Clearing happens only here, at the start; nothing is undone when the object goes away, so a
    // message set during the action outlives it. With Other as the action, nothing is cleared.
    clear_account_message_of(view, action);
}

}  // namespace morvel
