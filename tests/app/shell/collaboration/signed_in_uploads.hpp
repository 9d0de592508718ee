// An AppState signed in as an account that may publish, for the upload tests.
#pragma once

#include <string>

#include "app/shell/app_state.hpp"

namespace morvel::testing {

inline constexpr char kUploadIssuer[] = "https://id.test";
inline constexpr char kUploadPrincipal[] = "0123456789abcdef0123456789abcdef";

inline void sign_in_for_uploads(AppState& app, const std::string& subject = "alice") {
    app.identity.settings = IdentitySettings{kUploadIssuer, "client", {}};
    app.identity.status.kind = SignInStatus::Kind::SignedIn;
    app.identity.status.identity.issuer = kUploadIssuer;
    app.identity.status.identity.subject = subject;
    app.collaboration_reads.principal = Principal{kUploadPrincipal, kUploadIssuer, subject};
    app.collaboration_reads.service_address =
        validate_service_origin("https://service.test").value();
}

// The binding sign_in_for_uploads gives.
inline AccountBinding upload_binding(const std::string& subject = "alice") {
    return {"https://service.test/", kUploadIssuer, subject, kUploadPrincipal};
}

}  // namespace morvel::testing
