// The decisions of the sign-in controls and the login window: which button fits the state,
// which text the error and failure lines show, the status lines, the badge and service choice
// colours, the Google mark, the controls the login view allows and the card's sizes.
#include "ui/collaboration/account_status.hpp"
#include "ui/collaboration/login_window.hpp"

#include <gtest/gtest.h>

namespace morvel::ui {
namespace {

// Every status made here carries the Cancelled failure, even an Idle, InProgress or SignedIn one.
// A function that reads the failure without looking at the kind first would therefore return a
// text where the tests below expect none.
SignInStatus status_of(SignInStatus::Kind kind) {
    SignInStatus status;
    status.kind = kind;
    status.failure = SignInFailure::Cancelled;
    return status;
}

// The rows pair the same status with and without a session, because the order of the checks
// decides the result. A running sign-in wins over a session, a session wins over a failure, and
// the failure only shows once neither of those applies.
TEST(SignInButtonCase, TakesTheFirstCaseThatFits) {
    using Kind = SignInButtonCase::Kind;
    // The table keeps pointers to these four statuses, so they must stay alive as long as the
    // cases do.
    const SignInStatus idle = status_of(SignInStatus::Kind::Idle);
    const SignInStatus running = status_of(SignInStatus::Kind::InProgress);
    const SignInStatus failed = status_of(SignInStatus::Kind::Failed);
    const SignInStatus signed_in = status_of(SignInStatus::Kind::SignedIn);
    struct Case {
        const char* what;
        bool session;
        // Null stands for a state without any sign-in status, which is a different input from an
        // Idle one.
        const SignInStatus* status;
        SignInButtonCase expected;
    };
    const Case cases[] = {
        {"in progress, even with a session", true, &running, {Kind::CancelSignIn}},
        {"in progress without a session", false, &running, {Kind::CancelSignIn}},
        {"failed without a session: sign in again", false, &failed, {Kind::SignInActions, true}},
        {"idle without a session", false, &idle, {Kind::SignInActions, false}},
        {"signed-in status but no session yet", false, &signed_in, {Kind::SignInActions, false}},
        {"a session with a failed status", true, &failed, {Kind::SignOut}},
        {"a session without status", true, nullptr, {Kind::SignOut}},
        {"nothing at all", false, nullptr, {Kind::SignInActions, false}},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message; without it a failed comparison would not tell which
        // case it came from.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sign_in_button_case(c.session, c.status), c.expected);
    }
}

// The first check passes a notice and a failed status together, so it proves the order and not
// just that a notice is shown. The later checks drop the notice: then only a Failed status gives a
// text, and a running or absent one gives none.
TEST(SignInErrorText, NoticeBeforeTheFailedStatus) {
    const SignInStatus failed = status_of(SignInStatus::Kind::Failed);
    const SignInStatus running = status_of(SignInStatus::Kind::InProgress);
    const std::optional<std::string> notice = "Browser sign-in is not available.";
    EXPECT_EQ(sign_in_error_text(notice, &failed), notice);
    EXPECT_EQ(sign_in_error_text(std::nullopt, &failed),
              sign_in_failure_text(SignInFailure::Cancelled));
    EXPECT_EQ(sign_in_error_text(std::nullopt, &running), std::nullopt);
    EXPECT_EQ(sign_in_error_text(std::nullopt, nullptr), std::nullopt);
}

// A failed sign-in writes its text to the account message too; the views say it once, on the
// sign-in error line, whatever the kind.
TEST(AccountMessageBesideSignInError, LeavesTheFailedSignInsOwnTextToTheErrorLine) {
    // This text has to differ from each failure text in the loop, since a message equal to the
    // failure's own text is the one that gets left out.
    const std::string expired = "Your session expired. Sign in to resume collaboration.";
    // Casts the numbers 0 to 16 to the enum, which makes seventeen kinds. A kind with a higher
    // value is not tried until this bound is raised.
    for (int kind = 0; kind <= 16; ++kind) {
        const auto failure = static_cast<SignInFailure>(kind);
        SCOPED_TRACE(sign_in_failure_text(failure));
        SignInStatus failed = status_of(SignInStatus::Kind::Failed);
        // Replaces the Cancelled failure that status_of set, so that the status and the message
        // below speak of the same kind.
        failed.failure = failure;
        const SignInStatus idle = status_of(SignInStatus::Kind::Idle);
        CollaborationViewState view;
        view.account_message = std::string(sign_in_failure_text(failure));
        EXPECT_EQ(account_message_beside_sign_in_error(view, &failed), std::nullopt);
        // Not the status's failure: said.
        EXPECT_EQ(account_message_beside_sign_in_error(view, &idle), view.account_message);
        EXPECT_EQ(account_message_beside_sign_in_error(view, nullptr), view.account_message);
        // Another message beside the failure: said.
        view.account_message = expired;
        EXPECT_EQ(account_message_beside_sign_in_error(view, &failed), expired);
    }
}

// The facts are changed step by step and each check builds on the ones before it, so the order of
// these lines matters.
TEST(AccountStatusLine, VerifiedOnlyWithSessionAndPrincipal) {
    AccountFacts facts;
    EXPECT_EQ(account_status_line(facts), AccountStatusLine::NotSignedIn);
    // A principal alone is not enough: while no session is present the line still reads as not
    // signed in.
    facts.principal = VerifiedPrincipal{"p-1", "https://id.example", "sub"};
    EXPECT_EQ(account_status_line(facts), AccountStatusLine::NotSignedIn);
    facts.session_present = true;
    EXPECT_EQ(account_status_line(facts), AccountStatusLine::Verified);
    // The session stays present here, so losing the principal leads back to pending and not to
    // signed out, even with an error recorded.
    facts.principal.reset();
    facts.principal_error = ServiceError::of(ServiceError::Kind::AccessDenied);
    EXPECT_EQ(account_status_line(facts), AccountStatusLine::VerificationPending);
}

// Each stroke and fill is the badge colour with all four channels scaled by one factor. The
// numbers fit 0.45 for the stroke and 0.14 for the fill: 197 * 0.45 = 88.65 gives 89, 255 * 0.45 =
// 114.75 gives 115, and 197 * 0.14 = 27.58 gives 28.
TEST(ServerKindBadge, ColoursMultipliedWithTheirAlpha) {
    const ServerKindBadgeLook organization = server_kind_badge_look(true);
    EXPECT_EQ(organization.text, "Organization Server");
    EXPECT_EQ(organization.colour, IM_COL32(72, 197, 170, 255));
    EXPECT_EQ(organization.stroke, (PremultipliedColour{32, 89, 77, 115}));
    EXPECT_EQ(organization.fill, (PremultipliedColour{10, 28, 24, 36}));

    const ServerKindBadgeLook trial = server_kind_badge_look(false);
    EXPECT_EQ(trial.text, "Trial Server");
    EXPECT_EQ(trial.colour, IM_COL32(218, 174, 72, 255));
    EXPECT_EQ(trial.stroke, (PremultipliedColour{98, 78, 32, 115}));
    EXPECT_EQ(trial.fill, (PremultipliedColour{31, 24, 10, 36}));

    // Rounding is half up and the result stays within a byte.
    EXPECT_EQ(multiplied_colour(IM_COL32(72, 197, 170, 255), 0.16),
              (PremultipliedColour{12, 32, 27, 41}));
    // 255 * 1.5 = 382.5 would not fit a byte and is held at 255, while the zero channel stays
    // zero.
    EXPECT_EQ(multiplied_colour(IM_COL32(255, 0, 255, 255), 1.5),
              (PremultipliedColour{255, 0, 255, 255}));
}

TEST(GoogleLogo, FortyByFortyWithATransparentBackground) {
    const auto& pixels = google_logo_pixels();
    // 40 * 40 pixels of 4 bytes make 6400. It is an ASSERT because the lookups below index without
    // a bounds check and must not run on a shorter buffer.
    ASSERT_EQ(pixels.size(), 6400u);
    // Rows follow each other without padding and alpha is the fourth byte of a pixel. For (39, 39)
    // the index is (39 * 40 + 39) * 4 + 3 = 6399, the last byte of the image.
    auto alpha_at = [&](int x, int y) { return pixels[static_cast<std::size_t>(y * 40 + x) * 4 + 3]; };
    EXPECT_EQ(alpha_at(0, 0), 0);  // corners and the centre stay clear
    EXPECT_EQ(alpha_at(39, 39), 0);
    EXPECT_EQ(alpha_at(15, 15), 0);
    EXPECT_EQ(alpha_at(20, 4), 255);  // the ring at the top
    EXPECT_EQ(alpha_at(30, 20), 255);  // the bar
}

TEST(LoginControls, FollowTheView) {
    struct Case {
        const char* what;
        LoginView view;
        LoginControls expected;
    };
    // Most views below are copies of an earlier one with one or two fields changed, so a field set
    // here carries on into them. Changing an early view can change the meaning of several rows.
    LoginView idle;
    idle.preferences_ready = true;
    LoginView pending = idle;
    pending.sign_in_status = status_of(SignInStatus::Kind::InProgress);
    pending.service_address = "https://morvel.example.org/";
    LoginView failed = pending;
    failed.sign_in_status = status_of(SignInStatus::Kind::Failed);
    // Keeps the service address of the failed view, so the hidden managed sign-in in this row
    // comes from being signed in and not from a missing address.
    LoginView signed_in = failed;
    signed_in.signed_in = true;
    signed_in.sign_in_status.reset();
    // Starts from a fresh view and not from idle, which leaves preferences_ready at its default;
    // that is what disables the skip box in its row.
    LoginView busy;
    // Copied from idle with the preferences ready, so closing alone accounts for the disabled skip
    // box.
    LoginView closing = idle;
    closing.closing = true;
    LoginView trial = idle;
    trial.trial_endpoint_built_in = true;
    trial.trial_google_available = true;
    const char* offline = kContinueOfflineText;
    const Case cases[] = {
        {"idle, no address", idle, {true, true, offline, true, false, false, false}},
        {"pending: no choice, no close, no managed sign-in", pending,
         {false, false, offline, true, false, false, false}},
        {"failed with an address: the managed sign-in", failed,
         {true, true, offline, true, true, false, false}},
        {"signed in: Close, no managed sign-in", signed_in,
         {true, true, "Close", true, false, false, false}},
        {"preferences busy: the skip box is disabled", busy,
         {true, true, offline, false, false, false, false}},
        {"closing", closing, {false, false, offline, false, false, false, false}},
        {"a built-in trial endpoint with Google", trial,
         {true, true, offline, true, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LoginControls got = login_controls(c.view);
        // The fields are compared one by one so that a failure names the control that is wrong.
        EXPECT_EQ(got.service_choice_enabled, c.expected.service_choice_enabled);
        EXPECT_EQ(got.footer_close_enabled, c.expected.footer_close_enabled);
        // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(got.footer_close_label, c.expected.footer_close_label);
        EXPECT_EQ(got.skip_box_enabled, c.expected.skip_box_enabled);
        EXPECT_EQ(got.managed_sign_in_shown, c.expected.managed_sign_in_shown);
        EXPECT_EQ(got.trial_sign_in_enabled, c.expected.trial_sign_in_enabled);
        EXPECT_EQ(got.trial_google_shown, c.expected.trial_google_shown);
    }
}

// Sources are only added, never taken away. Each new text therefore has to win over those already
// set, which proves the order form, notice, status.
TEST(LoginFailureText, FormFailureThenNoticeThenFailedStatus) {
    LoginForm form;
    LoginView view;
    EXPECT_EQ(login_failure_text(form, view), std::nullopt);
    // This status holds the Cancelled failure too, but while the sign-in runs nothing may be
    // shown.
    view.sign_in_status = status_of(SignInStatus::Kind::InProgress);
    EXPECT_EQ(login_failure_text(form, view), std::nullopt);
    view.sign_in_status = status_of(SignInStatus::Kind::Failed);
    EXPECT_EQ(login_failure_text(form, view), sign_in_failure_text(SignInFailure::Cancelled));
    view.sign_in_notice = "Browser sign-in is not available.";
    EXPECT_EQ(login_failure_text(form, view), "Browser sign-in is not available.");
    form.failure = "Enter your organization's Morvel Server URL.";
    EXPECT_EQ(login_failure_text(form, view), "Enter your organization's Morvel Server URL.");
}

// Covers all four combinations of the two clicks. When both are reported at once a single action
// comes out, so one pass cannot start two sign-ins.
TEST(LoginWindowDecisions, SignInRowGoogleWins) {
    EXPECT_EQ(sign_in_row_click(false, false), SignInRowClick::None);
    EXPECT_EQ(sign_in_row_click(true, false), SignInRowClick::Primary);
    EXPECT_EQ(sign_in_row_click(false, true), SignInRowClick::Google);
    EXPECT_EQ(sign_in_row_click(true, true), SignInRowClick::Google);
}

TEST(LoginWindowDecisions, ServiceChoiceLookAndClick) {
    // The chosen fill 12,32,27 at alpha 41 (premultiplied) in straight alpha.
    EXPECT_EQ(server_choice_look(true),
              (ServerChoiceLook{IM_COL32(231, 231, 231, 255), IM_COL32(75, 199, 168, 41),
                                IM_COL32(72, 197, 170, 255)}));
    EXPECT_EQ(server_choice_look(false),
              (ServerChoiceLook{IM_COL32(183, 183, 183, 255), IM_COL32(26, 26, 26, 255),
                                IM_COL32(48, 48, 48, 255)}));

    LoginForm form;
    form.self_hosted = true;
    // The failure is set so that the two calls below can be told apart: choosing the current
    // service again keeps the message, and a real change drops it together with the old choice.
    form.failure = "Enter your organization's Morvel Server URL.";
    choose_server(form, true);  // the chosen one: nothing changes
    EXPECT_TRUE(form.self_hosted);
    EXPECT_TRUE(form.failure.has_value());
    choose_server(form, false);
    EXPECT_FALSE(form.self_hosted);
    EXPECT_FALSE(form.failure.has_value());
}

TEST(LoginWindowDecisions, CardSizesAndManagedNotice) {
    // The three widths hit the upper limit, the range between and the lower limit. 500 gives 452,
    // which is 48 less; 300 less 48 would be 252, so the minimum of 320 applies although it is
    // wider than the window.
    EXPECT_FLOAT_EQ(login_content_width(1200), 560);
    EXPECT_FLOAT_EQ(login_content_width(500), 452);
    EXPECT_FLOAT_EQ(login_content_width(300), 320);
    // 590 is 210 less than 800. The same margin would leave only 90 of a height of 300, and the
    // result is held at 120.
    EXPECT_FLOAT_EQ(login_form_max_height(800), 590);
    EXPECT_FLOAT_EQ(login_form_max_height(300), 120);

    // Without a service address the notice falls back to a general sentence; once one is set, the
    // address is named.
    LoginView view;
    EXPECT_EQ(managed_environment_notice(view),
              "Managed environment connection settings are active for this launch.");
    view.service_address = "https://morvel.example.org/";
    EXPECT_EQ(managed_environment_notice(view),
              "Managed environment connection active: https://morvel.example.org/");
}

}  // namespace
}  // namespace morvel::ui
