// The HTTP function of the sign-in's OpenID Connect client (discovery, key set, code
// exchange): every request stays on the issuer's origin, request and response bodies are
// bounded, redirects are refused, and each request ends by the attempt's deadline. Its refusal
// texts are never shown; the sign-in turns any refusal into a failure kind.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/clock.hpp"
#include "platform/http_client.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace morvel {

inline constexpr std::size_t kIdentityRequestBodyMaxBytes = 16 * 1024;
inline constexpr std::size_t kIdentityResponseBodyMaxBytes = 64 * 1024;
inline constexpr std::chrono::seconds kIdentityRequestMaxTime{10};

struct IdentityProviderContext {
    Url issuer;  // as parse_issuer_url gave it
    platform::MonotonicTime deadline;
    SharedCancelFlag cancel;
    std::shared_ptr<platform::HttpClient> client;  // from make_identity_provider_client
};

struct IdentityProviderRequest {
    std::string method;
    std::string uri;
    std::vector<platform::HttpHeader> headers;
    std::string body;
};

struct IdentityProviderResponse {
    std::uint16_t status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

// The sign-in's HTTP client: connect within 5 s, 10 s for the headers and for each wait of
// the body, no redirect, no proxy.
Result<std::shared_ptr<platform::HttpClient>, platform::HttpFailure> make_identity_provider_client(
    const platform::OsSeam& os = {});

// Same scheme, host and port as the issuer (a default port spelled out or omitted alike), and
// no user name, password or fragment; a query is allowed.
bool is_allowed_endpoint(const Url& issuer, const Url& endpoint);

// The time a request may take: what is left until the deadline, at most 10 s.
std::chrono::milliseconds identity_request_timeout(platform::MonotonicTime now,
                                                   platform::MonotonicTime deadline);

// The response with every header, or the refusal's text.
Result<IdentityProviderResponse, std::string> identity_provider_http(
    const IdentityProviderContext& context, const IdentityProviderRequest& request);

}  // namespace morvel
