// The check of the self-hosted part of the saved server connection: the service address, the
// identity issuer and the public client id, normalized in place.
#pragma once

#include <string>

#include "support/result.hpp"

namespace morvel {

// In order: each of the three texts (address, issuer, client id) must hold no control
// character ("Self-hosted server URL cannot contain control characters." and likewise
// "Self-hosted identity issuer", "Self-hosted public client ID") and is trimmed in place as
// soon as it passed, so earlier texts stay trimmed when a later one fails; then issuer and
// client id must be both empty or both given ("Self-hosted identity requires both an OIDC
// issuer and a public client ID."); then a non-empty address must pass the service-origin rule
// (its service error text) and a given issuer and client id must build identity settings
// (the sign-in failure text).
Result<void, std::string> validate_self_hosted_connection(std::string& service_url,
                                                          std::string& oidc_issuer,
                                                          std::string& oidc_client_id);

}  // namespace morvel
