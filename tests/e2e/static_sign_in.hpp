// An application signed in to the collaboration test service with one of its static tokens:
// the sign-in worker's completion, left where its events wait, so that the frame's own
// sign-in step installs the token in the reads, the publish and the download clients and
// asks for the account. For journeys and benchmarks alike (no test framework here).
#pragma once

#include <chrono>
#include <string>

#include "app/authentication/identity_settings.hpp"
#include "app/authentication/pending_sign_in.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "collaboration/service_fixture.hpp"

namespace morvel::testing {

// Connects `app` to the service at `address` and completes the sign-in of `principal` with
// `token`, a static token the service knows; false when the address or the identity settings
// were refused.
inline bool sign_in_with_token(AppState& app, const std::string& address,
                               const ServicePrincipal& principal, const std::string& token) {
    if (!set_collaboration_service_address(app, address))
        return false;
    if (!app.download_request.service_address)
        app.download_request.service_address = validate_service_origin(address).value();
    auto settings = build_identity_settings(principal.issuer, "morvel-desktop");
    if (!settings)
        return false;
    apply_service_configuration(app, std::move(settings).value(), principal.issuer,
                                "morvel-desktop");
    IdentityState& identity = app.identity;
    const platform::Clock& clock = *app.collaboration_os.clock;
    SignedInAccount account;
    account.issuer = principal.issuer;
    account.subject = principal.subject;
    account.access_token = token;
    account.display_name = principal.subject;
    account.expiry = clock.wall_now() + std::chrono::hours(1);
    account.attempt_generation = ++identity.attempt_counter;
    identity.last_message =
        accept_sign_in_result(identity, SignInEvent{SignInCompleted{std::move(account)}}, clock);
    return true;
}

// The same for the service's static principal `index`.
inline bool sign_in_with_static_token(AppState& app, const CollaborationService& service,
                                      std::size_t index = 0) {
    return sign_in_with_token(app, service.address(), service.static_principal(index),
                              service.static_token(index));
}

// A direct caller of the service with its static token `index`.
inline ServiceCall service_call(const CollaborationService& service, std::size_t index) {
    auto token = make_shared_access_token(service.static_token(index));
    return prepare_service_call(validate_service_origin(service.address()).value(),
                                std::move(token).value(), make_cancel_flag())
        .value();
}

}  // namespace morvel::testing
