// Journeys against the collaboration test service: an application signed in with one of the
// service's static tokens (the sign-in worker's completion, installed by the frame's own
// sign-in step), a teammate's application state run headless beside the window, and direct
// calls to the service as a third person who is not in any window.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/authentication/identity_settings.hpp"
#include "app/authentication/pending_sign_in.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "app/shell/app_frame.hpp"
#include "app/shell/collaboration_publication.hpp"
#include "app/shell/collaboration_reset.hpp"
#include "app/shell/startup_fixtures.hpp"
#include "collaboration/service_fixture.hpp"
#include "frame_driver.hpp"

namespace morvel::testing {

// Connects `app` to `service` and leaves the completed sign-in of the service's static
// principal `index` where the sign-in worker's events wait; the next frame installs its
// token in the reads, the publish and the download clients and asks for the account.
inline void sign_in_with_static_token(AppState& app, const CollaborationService& service,
                                      std::size_t index = 0) {
    const ServicePrincipal& principal = service.static_principal(index);
    ASSERT_TRUE(set_collaboration_service_address(app, service.address()));
    if (!app.download_request.service_address)
        app.download_request.service_address = validate_service_origin(service.address()).value();
    auto settings = build_identity_settings(principal.issuer, "morvel-desktop");
    ASSERT_TRUE(settings);
    apply_service_configuration(app, std::move(settings).value(), principal.issuer,
                                "morvel-desktop");
    IdentityState& identity = app.identity;
    const platform::Clock& clock = *app.collaboration_os.clock;
    SignedInAccount account;
    account.issuer = principal.issuer;
    account.subject = principal.subject;
    account.access_token = service.static_token(index);
    account.display_name = principal.subject;
    account.expiry = clock.wall_now() + std::chrono::hours(1);
    account.attempt_generation = ++identity.attempt_counter;
    identity.last_message =
        accept_sign_in_result(identity, SignInEvent{SignInCompleted{std::move(account)}}, clock);
}

// A direct caller of the service with its static token `index`.
inline ServiceCall service_call(const CollaborationService& service, std::size_t index) {
    auto token = make_shared_access_token(service.static_token(index));
    return prepare_service_call(validate_service_origin(service.address()).value(),
                                std::move(token).value(), make_cancel_flag())
        .value();
}

// The program in the window and a teammate's application without one, frame by frame.
class TwoApplications {
  public:
    explicit TwoApplications(ui::testing::FrameDriver& driver)
        : driver_(driver), teammate_(app_state_from(startup_without_folders())) {}

    AppState& window() { return driver_.app(); }
    AppState& teammate() { return *teammate_; }

    // One frame of each; `in_window` and `in_teammate` run in their frame before its end, as
    // a screen's command would.
    void frame(const std::function<void(AppState&)>& in_window = {},
               const std::function<void(AppState&)>& in_teammate = {}) {
        driver_.frame(in_window);
        update_app_frame(*teammate_, {});
        if (in_teammate)
            in_teammate(*teammate_);
        finish_app_frame(*teammate_);
    }

    // Frames of both, 20 ms apart, until `done` holds; false after `limit`.
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto give_up = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < give_up) {
            frame();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    ui::testing::FrameDriver& driver_;
    std::unique_ptr<AppState> teammate_;
};

}  // namespace morvel::testing
