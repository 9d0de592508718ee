// What the login window is told of the collaboration session.
#include "ui/window/login_view.hpp"

#include <gtest/gtest.h>

#include "app/collaboration/service_transport.hpp"

namespace morvel::ui {
namespace {

// Fills one LoginView three times from the same AppState, which moves from empty to a running
// sign-in to a signed-in session. Reusing the view shows that a refill also takes back what an
// earlier one had set, such as the pending sign-in and the Google offer.
TEST(LoginViewSession, FollowsTheNoticeAddressStatusSessionAndGoogleOffer) {
    AppState app;
    LoginView view;
    fill_login_view_session(view, app);
    EXPECT_FALSE(view.sign_in_notice);
    EXPECT_FALSE(view.service_address);
    EXPECT_FALSE(view.sign_in_status);  // no identity settings: no status at all
    EXPECT_FALSE(view.signed_in);
    EXPECT_FALSE(view.configured_google_available);

    app.collaboration_view.sign_in_notice =
        "This installation has invalid browser sign-in settings.";
    app.collaboration_reads.service_address =
        validate_service_origin("https://svc.example.test").value();
    app.identity.settings = IdentitySettings{"https://broker.example.test", "desktop",
                                             "https://broker.example.test/account"};
    app.identity.status.kind = SignInStatus::Kind::InProgress;
    fill_login_view_session(view, app);
    EXPECT_EQ(view.sign_in_notice, app.collaboration_view.sign_in_notice);
    // The address was given without a slash at its end; the validated origin carries one.
    EXPECT_EQ(view.service_address, "https://svc.example.test/");
    ASSERT_TRUE(view.sign_in_status);
    EXPECT_TRUE(view.sign_in_pending());
    EXPECT_FALSE(view.signed_in);
    EXPECT_TRUE(view.configured_google_available);

    app.identity.status.kind = SignInStatus::Kind::SignedIn;
    // The credential is set together with the SignedIn status, as the session has both once a
    // sign-in has succeeded.
    app.collaboration_reads.sign_in_credential = make_shared_access_token("token").value();
    // Only the linking address goes and the other identity settings stay, which is enough to
    // withdraw the Google offer.
    app.identity.settings->account_linking_address.reset();
    fill_login_view_session(view, app);
    EXPECT_TRUE(view.signed_in);
    EXPECT_FALSE(view.sign_in_pending());
    EXPECT_FALSE(view.configured_google_available);
}

}  // namespace
}  // namespace morvel::ui
