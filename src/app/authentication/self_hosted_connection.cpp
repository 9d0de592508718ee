/*
 * Trims and checks the three texts of a self-hosted server connection and returns the text of the
 * first failure. All three are trimmed, in order, before any other check; the address then goes
 * before the identity pair, so its error wins when both are wrong.
 */
#include "app/authentication/self_hosted_connection.hpp"

#include <string_view>

#include "app/authentication/identity_settings.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/collaboration/service_transport.hpp"
#include "support/text_field.hpp"

namespace morvel {

Result<void, std::string> validate_self_hosted_connection(std::string& service_url,
                                                          std::string& oidc_issuer,
                                                          std::string& oidc_client_id) {
    if (auto r = trim_text_field(service_url, "Self-hosted server URL"); !r) {
        return r;
    }
    if (auto r = trim_text_field(oidc_issuer, "Self-hosted identity issuer"); !r) {
        return r;
    }
    if (auto r = trim_text_field(oidc_client_id, "Self-hosted public client ID"); !r) {
        return r;
    }
    if (!service_url.empty()) {
        if (auto origin = validate_service_origin(service_url); !origin)
            return err(format_service_error(origin.error()));
    }
    if (oidc_issuer.empty() && oidc_client_id.empty())
        return {};
    if (oidc_issuer.empty() || oidc_client_id.empty()) {
        return err(std::string(
            "Self-hosted identity requires both an OIDC issuer and a public client ID."));
    }
    // Built only to learn whether the two texts are acceptable; the settings themselves are
    // discarded here.
    if (auto settings = build_identity_settings(oidc_issuer, oidc_client_id); !settings)
        return err(std::string(sign_in_failure_text(settings.error())));
    return {};
}

}  // namespace morvel
