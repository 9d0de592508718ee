/*
 * Sorts each of three environment variables into absent, text or not text, so that a defined but
 * undecodable value stays distinct from an undefined one. The lookup comes from the caller, so
 * nothing here touches the process environment itself.
 */
#include "app/shell/collaboration/service_overrides.hpp"

#include "support/utf8.hpp"

namespace morvel {

namespace {

OverrideValue read_one(const EnvironmentLookup& environment, const char* name) {
    OverrideValue out;
    std::optional<std::string> raw = environment(name);
    if (!raw)
        return out;
    if (is_valid_utf8(*raw)) {
        out.state = OverrideValue::State::Text;
        out.text = std::move(*raw);
    } else {
        // `text` stays empty here, so only the state separates this from an empty value.
        out.state = OverrideValue::State::NotText;
    }
    return out;
}

}  // namespace

ServiceOverrides read_service_overrides(const EnvironmentLookup& environment) {
    ServiceOverrides overrides;
    overrides.service_address = read_one(environment, kCollaborationUrlVariable);
    overrides.identity_issuer = read_one(environment, kOidcIssuerVariable);
    overrides.client_id = read_one(environment, kOidcClientIdVariable);
    return overrides;
}

}  // namespace morvel
