#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/authentication/account_messages.hpp"
#include "app/shell/collaboration/collaboration_messages.hpp"

namespace morvel {
namespace {

TEST(AccountMessages, EachSetterFollowsTheOneRoutingRule) {
    const struct {
        const char* name;
        std::function<void(CollaborationViewState&)> set;
        std::string text;
    } setters[] = {
        {"failure", [](auto& v) { set_sign_in_failure_message(v, SignInFailure::TimedOut); },
         "Sign-in timed out. Start a new sign-in."},
        {"owned", [](auto& v) { set_account_message(v, std::string("Owned.")); }, "Owned."},
        {"borrowed", [](auto& v) { set_account_message_text(v, "Borrowed."); }, "Borrowed."},
        {"service",
         [](auto& v) {
             set_account_message_from_service_error(v,
                                                    ServiceError::message("The service refused."));
         },
         "The service refused."},
        {"session",
         [](auto& v) {
             set_account_message_from_session_refusal(
                 v, SessionRefusal::of(SessionRefusalKind::Rejected));
         },
         fmt_session_refusal(SessionRefusal::of(SessionRefusalKind::Rejected))},
        {"investigation",
         [](auto& v) {
             set_account_message_from_investigation_error(v, InvestigationError::message("Odd."));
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
        set_account_message_text(awaiting, "Next.");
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
    const struct {
        E event;
        S source;
        bool cleared;
    } cases[] = {
        {E::SignInStarted, S::Other, true},
        {E::SignInStarted, S::Administration, true},
        {E::SignInCompleted, S::Other, true},
        {E::SignInCompleted, S::Administration, true},
        {E::SignedOut, S::Other, true},
        {E::SignedOut, S::Administration, true},
        {E::AdministrationSucceeded, S::Administration, true},
        // An administration answer says nothing about a browser, a file or a session.
        {E::AdministrationSucceeded, S::Other, false},
        // "Still finishing" holds until the administration's work has ended, and only that.
        {E::AdministrationIdle, S::AdministrationBusy, true},
        {E::AdministrationIdle, S::Administration, false},
        {E::AdministrationIdle, S::Other, false},
        {E::SignedOut, S::AdministrationBusy, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "event " << static_cast<int>(c.event) << ", source "
                                          << static_cast<int>(c.source));
        EXPECT_EQ(account_message_cleared_by(c.event, c.source), c.cleared);
    }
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
    set_account_message_text(view, "The browser could not open the address.");
    clear_account_message(view, AccountMessageEvent::AdministrationSucceeded);
    EXPECT_EQ(view.account_message, "The browser could not open the address.");

    // Another window's line with another text stays.
    note_refusal_origin(view, CollaborationWindow::AccountTeam);
    set_account_message_text(view, "Other.");
    view.account_message = "Newer.";
    clear_account_message(view, AccountMessageEvent::SignedOut);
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
