#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/authentication/account_messages.hpp"
#include "app/shell/collaboration/collaboration_messages.hpp"

namespace morvel {
namespace {

constexpr AccountMessageSource kSource = AccountMessageSource::Projects;

TEST(AccountMessages, EachSetterFollowsTheOneRoutingRule) {
    const struct {
        const char* name;
        std::function<void(CollaborationViewState&)> set;
        std::string text;
    } setters[] = {
        {"failure",
         [](auto& v) { set_sign_in_failure_message(v, kSource, SignInFailure::TimedOut); },
         "Sign-in timed out. Start a new sign-in."},
        {"owned", [](auto& v) { set_account_message(v, kSource, std::string("Owned.")); },
         "Owned."},
        {"borrowed", [](auto& v) { set_account_message_text(v, kSource, "Borrowed."); },
         "Borrowed."},
        {"service",
         [](auto& v) {
             set_account_message_from_service_error(v, kSource,
                                                    ServiceError::message("The service refused."));
         },
         "The service refused."},
        {"session",
         [](auto& v) {
             set_account_message_from_session_refusal(
                 v, kSource, SessionRefusal::of(SessionRefusalKind::Rejected));
         },
         fmt_session_refusal(SessionRefusal::of(SessionRefusalKind::Rejected))},
        {"investigation",
         [](auto& v) {
             set_account_message_from_investigation_error(v, kSource,
                                                          InvestigationError::message("Odd."));
         },
         "Odd."},
    };
    for (const auto& s : setters) {
        SCOPED_TRACE(s.name);
        // Not awaiting: the account area's message is replaced, the form's error kept.
        CollaborationViewState view;
        view.sign_in_error = "form";
        view.account_message = "old";
        s.set(view);
        EXPECT_EQ(view.account_message, s.text);
        EXPECT_EQ(view.account_message_source, kSource);
        EXPECT_EQ(view.sign_in_error, "form");
        EXPECT_FALSE(view.awaiting_sign_in_outcome);

        // Awaiting: the form's error takes it and the wait ends; the next one goes to the
        // account area.
        CollaborationViewState awaiting;
        awaiting.awaiting_sign_in_outcome = true;
        awaiting.account_message = "old";
        s.set(awaiting);
        EXPECT_EQ(awaiting.sign_in_error, s.text);
        EXPECT_EQ(awaiting.account_message, "old");
        EXPECT_FALSE(awaiting.awaiting_sign_in_outcome);
        set_account_message_text(awaiting, AccountMessageSource::Other, "Next.");
        EXPECT_EQ(awaiting.sign_in_error, s.text);
        EXPECT_EQ(awaiting.account_message, "Next.");
        EXPECT_FALSE(view.sign_in_notice);
        EXPECT_FALSE(awaiting.sign_in_notice);
        EXPECT_FALSE(view.refusal_line);

        // With a window noted as the frame's origin the account message is also its refusal
        // line; a message that goes to the sign-in form is not.
        CollaborationViewState noted;
        note_refusal_origin(noted, CollaborationWindow::ProjectsBrowser);
        s.set(noted);
        EXPECT_EQ(noted.account_message, s.text);
        ASSERT_TRUE(noted.refusal_line);
        EXPECT_EQ(noted.refusal_line->window, CollaborationWindow::ProjectsBrowser);
        EXPECT_EQ(noted.refusal_line->text, s.text);
        EXPECT_EQ(noted.refusal_line->source, kSource);
        CollaborationViewState noted_awaiting;
        noted_awaiting.awaiting_sign_in_outcome = true;
        note_refusal_origin(noted_awaiting, CollaborationWindow::ProjectsBrowser);
        s.set(noted_awaiting);
        EXPECT_FALSE(noted_awaiting.refusal_line);
    }
}

TEST(AccountMessages, AMessageEndsWhenWhatItReportsNoLongerHolds) {
    using E = AccountMessageEvent;
    using S = AccountMessageSource;
    const S every_source[] = {
        S::Other,        S::Administration, S::AdministrationBusy, S::Connection,
        S::Projects,     S::ShareCapture,   S::RemoteViewOpen,     S::RemoteViewRead,
        S::RecordFilter, S::Search,         S::Inspection,         S::Export,
        S::Download,     S::Uploads,        S::ShareStart,         S::AccountLinking,
        S::ReadsBusy,    S::SearchBusy,     S::InspectionBusy,     S::FilterBusy,
        S::DownloadBusy, S::FilePickerBusy, S::PublicationBusy,    S::UploadResumeBusy,
        S::SharingBusy,  S::SignInBusy,     S::UploaderBusy,       S::MonitorLimitBusy};
    // A new sign-in, a completed one, the session's end and other settings end every message.
    for (const E event : {E::SignInStarted, E::SignInCompleted, E::SignedOut, E::IdentityChanged})
        for (const S source : every_source) {
            SCOPED_TRACE(::testing::Message() << "event " << static_cast<int>(event) << ", source "
                                              << static_cast<int>(source));
            EXPECT_TRUE(account_message_cleared_by(event, source));
        }
    // Each other event ends exactly these sources.
    const struct {
        E event;
        std::vector<S> ends;
    } cases[] = {
        // An administration answer says nothing about a browser, a file or a session.
        {E::AdministrationSucceeded, {S::Administration}},
        // "Still finishing" holds until the work it waited for has ended, and only that.
        {E::AdministrationIdle, {S::AdministrationBusy}},
        {E::ReadsIdle, {S::ReadsBusy}},
        {E::SearchIdle, {S::SearchBusy}},
        {E::InspectionIdle, {S::InspectionBusy}},
        {E::FilterIdle, {S::FilterBusy}},
        {E::DownloadIdle, {S::DownloadBusy}},
        {E::FilePickerIdle, {S::FilePickerBusy}},
        {E::PublicationIdle, {S::PublicationBusy}},
        {E::UploadResumeIdle, {S::UploadResumeBusy}},
        {E::SharingIdle, {S::SharingBusy}},
        {E::SignInIdle, {S::SignInBusy}},
        {E::UploaderIdle, {S::UploaderBusy}},
        {E::MonitorSetRoom, {S::MonitorLimitBusy}},
        // The view's own actions end with the view: one more opened, its reads, its filter,
        // search, inspection and export, and what they waited for. A download runs on without
        // the view; the projects and the account are not the view's.
        {E::RemoteViewClosed,
         {S::RemoteViewOpen, S::RemoteViewRead, S::RecordFilter, S::Search, S::Inspection,
          S::Export, S::SearchBusy, S::InspectionBusy, S::FilterBusy}},
        // "Still finishing" of an export ends with the export that ran.
        {E::ExportEnded, {S::Export}},
        // A share that starts ends an earlier start's failure, and the refusals because another
        // publication held the uploader: not the review's own refusals.
        {E::ShareStarted, {S::ShareStart, S::PublicationBusy, S::UploaderBusy}},
    };
    for (const auto& c : cases)
        for (const S source : every_source) {
            SCOPED_TRACE(::testing::Message() << "event " << static_cast<int>(c.event)
                                              << ", source " << static_cast<int>(source));
            const bool ends = std::find(c.ends.begin(), c.ends.end(), source) != c.ends.end();
            EXPECT_EQ(account_message_cleared_by(c.event, source), ends);
        }
    // The same action carried out again ends its own message, and no other; the account's own
    // messages (a browser, the session) are no action's.
    for (const S action : every_source)
        for (const S source : every_source) {
            SCOPED_TRACE(::testing::Message() << "action " << static_cast<int>(action)
                                              << ", source " << static_cast<int>(source));
            EXPECT_EQ(account_message_cleared_by_action(action, source),
                      action == source && action != S::Other);
        }
}

// A service or investigation error that says its kind of request still runs is the refusal of
// the work it waited for; any other error is the action's own.
TEST(AccountMessages, AStillFinishingRefusalIsTheWorksItWaitedFor) {
    using S = AccountMessageSource;
    const struct {
        S action;
        S busy;
    } cases[] = {
        {S::Administration, S::AdministrationBusy},
        {S::Projects, S::ReadsBusy},
        {S::RemoteViewOpen, S::ReadsBusy},
        {S::RemoteViewRead, S::ReadsBusy},
        {S::Search, S::SearchBusy},
        {S::Inspection, S::InspectionBusy},
        {S::RecordFilter, S::FilterBusy},
        {S::Download, S::DownloadBusy},
        // An export's "still finishing" ends with the export itself (ExportEnded).
        {S::Export, S::Export},
    };
    const ServiceError busy = ServiceError::of(ServiceError::Kind::StillFinishing);
    const ServiceError other = ServiceError::of(ServiceError::Kind::TimedOut);
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        EXPECT_EQ(still_finishing_source(c.action), c.busy);
        CollaborationViewState view;
        set_account_message_from_service_error(view, c.action, busy);
        EXPECT_EQ(view.account_message_source, c.busy);
        set_account_message_from_investigation_error(view, c.action,
                                                     InvestigationError::service(busy));
        EXPECT_EQ(view.account_message_source, c.busy);
        set_account_message_from_service_error(view, c.action, other);
        EXPECT_EQ(view.account_message_source, c.action);
    }
}

// Each action writes its own message: an export's refusal is ended by the next export, not by
// a download, and a message of the account's own stays until the account's events.
TEST(AccountMessages, TheActionCarriedOutEndsWhatItSaidBefore) {
    CollaborationViewState view;
    note_refusal_origin(view, CollaborationWindow::RemoteRecording);
    {
        const AccountMessageAction exporting(view, AccountMessageSource::Export);
        set_account_message_text(view, exporting.source(), "A file dialog is already open.");
    }
    EXPECT_EQ(view.account_message_source, AccountMessageSource::Export);
    ASSERT_TRUE(view.refusal_line);
    EXPECT_EQ(view.refusal_line->source, AccountMessageSource::Export);
    { const AccountMessageAction downloading(view, AccountMessageSource::Download); }
    EXPECT_EQ(view.account_message, "A file dialog is already open.");
    {
        const AccountMessageAction exporting(view, AccountMessageSource::Export);
        EXPECT_FALSE(view.account_message);
        EXPECT_FALSE(view.refusal_line);
        // A later answer of another action keeps its own source.
        set_account_message_for(view, CollaborationWindow::DownloadReview,
                                AccountMessageSource::Download, "Choose a folder.");
        EXPECT_EQ(view.account_message_source, AccountMessageSource::Download);
    }
    set_account_message_text(view, AccountMessageSource::Other, "The browser could not be opened.");
    EXPECT_EQ(view.account_message_source, AccountMessageSource::Other);
    clear_account_message_of(view, AccountMessageSource::Other);
    EXPECT_EQ(view.account_message, "The browser could not be opened.");

    // An administration refusal is the administration's whatever action noted it.
    const AccountMessageAction projects(view, AccountMessageSource::Projects);
    set_account_message_from_administration_refusal(
        view, ServiceError::message("There is no next administration page."));
    EXPECT_EQ(view.account_message_source, AccountMessageSource::Administration);
    set_account_message_from_administration_refusal(
        view, ServiceError::of(ServiceError::Kind::StillFinishing));
    EXPECT_EQ(view.account_message_source, AccountMessageSource::AdministrationBusy);
}

// A sign-in start's refusal in the notice slot ends with the session, a completed sign-in and a
// window's line with every message; the notice about the identity settings is not a refusal.
TEST(AccountMessages, TheSessionsEndTakesTheSignInRefusalAndEveryWindowLineAlong) {
    using E = AccountMessageEvent;
    for (const E event : {E::SignInCompleted, E::SignedOut, E::IdentityChanged}) {
        SCOPED_TRACE(static_cast<int>(event));
        CollaborationViewState view;
        view.sign_in_notice = std::string(sign_in_failure_text(SignInFailure::PreviousWorker));
        note_refusal_origin(view, CollaborationWindow::Login);
        set_account_message_text(view, AccountMessageSource::Projects, "Refused.");
        view.account_message = "Later.";
        clear_account_message(view, event);
        EXPECT_FALSE(view.sign_in_notice);
        EXPECT_FALSE(view.account_message);
        EXPECT_FALSE(view.refusal_line);
        EXPECT_FALSE(view.window_refusal_text);
    }
    CollaborationViewState view;
    view.sign_in_notice = "The identity settings of this installation are invalid.";
    clear_account_message(view, E::SignedOut);
    EXPECT_EQ(view.sign_in_notice, "The identity settings of this installation are invalid.");
    view.sign_in_notice = std::string(sign_in_failure_text(SignInFailure::PreviousWorker));
    clear_account_message(view, E::AdministrationSucceeded);
    EXPECT_TRUE(view.sign_in_notice);
}

// The account area shows what is about the account and the workspace; an administration
// message is said where the administration is shown.
TEST(AccountMessages, TheAccountAreaLeavesTheAdministrationsMessagesToItsScreens) {
    using S = AccountMessageSource;
    for (const S source : {S::Other, S::Connection, S::Projects, S::ShareCapture, S::RemoteViewOpen,
                           S::Download, S::Export, S::Uploads})
        EXPECT_TRUE(account_area_shows(source)) << static_cast<int>(source);
    EXPECT_FALSE(account_area_shows(S::Administration));
    EXPECT_FALSE(account_area_shows(S::AdministrationBusy));

    CollaborationViewState view;
    set_account_message_from_administration_error(view,
                                                  ServiceError::of(ServiceError::Kind::TimedOut));
    EXPECT_TRUE(view.account_message);
    EXPECT_FALSE(account_message_outside_windows(view));
}

TEST(AccountMessages, ClearingTakesTheSameTextsWindowLineAlong) {
    const ServiceError timed_out = ServiceError::of(ServiceError::Kind::TimedOut);
    CollaborationViewState view;
    note_refusal_origin(view, CollaborationWindow::MembersAccess);
    set_account_message_from_administration_error(view, timed_out);
    EXPECT_EQ(view.account_message_source, AccountMessageSource::Administration);
    ASSERT_TRUE(view.refusal_line);
    clear_account_message(view, AccountMessageEvent::AdministrationSucceeded);
    EXPECT_FALSE(view.account_message);
    EXPECT_FALSE(view.refusal_line);
    EXPECT_FALSE(view.window_refusal_text);

    // A later message of another kind is not the administration's any more.
    set_account_message_from_administration_error(view, timed_out);
    set_account_message_text(view, AccountMessageSource::Other,
                             "The browser could not open the address.");
    clear_account_message(view, AccountMessageEvent::AdministrationSucceeded);
    EXPECT_EQ(view.account_message, "The browser could not open the address.");

    // Another window's line with another text stays while an administration success ends
    // the administration's message.
    note_refusal_origin(view, CollaborationWindow::AccountTeam);
    set_account_message_text(view, AccountMessageSource::Projects, "Other.");
    begin_refusal_frame(view);
    set_account_message_from_administration_error(view, timed_out);
    clear_account_message(view, AccountMessageEvent::AdministrationSucceeded);
    EXPECT_FALSE(view.account_message);
    EXPECT_TRUE(view.refusal_line);

    // With the sign-in form awaiting the outcome the failure goes there, and is no
    // administration message in the account area.
    CollaborationViewState awaiting;
    awaiting.awaiting_sign_in_outcome = true;
    set_account_message_from_administration_error(awaiting, timed_out);
    EXPECT_EQ(awaiting.account_message_source, AccountMessageSource::Other);
}

}  // namespace
}  // namespace morvel
