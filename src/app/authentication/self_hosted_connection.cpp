#include "app/authentication/self_hosted_connection.hpp"

#include <string_view>

#include "support/text_rules.hpp"

namespace morvel {

namespace {

Result<void, std::string> trim_checked(std::string& field, std::string_view name) {
    if (has_control_character(field)) {
        return err(std::string(name) + " cannot contain control characters.");
    }
    field = std::string(trim_unicode_white_space(field));
    return {};
}

}  // namespace

Result<void, std::string> validate_self_hosted_connection(std::string& service_url,
                                                          std::string& oidc_issuer,
                                                          std::string& oidc_client_id) {
    if (auto r = trim_checked(service_url, "Self-hosted server URL"); !r) {
        return r;
    }
    if (auto r = trim_checked(oidc_issuer, "Self-hosted identity issuer"); !r) {
        return r;
    }
    if (auto r = trim_checked(oidc_client_id, "Self-hosted public client ID"); !r) {
        return r;
    }
    if (oidc_issuer.empty() != oidc_client_id.empty()) {
        return err(std::string(
            "Self-hosted identity requires both an OIDC issuer and a public client ID."));
    }
    return {};
}

}  // namespace morvel
