/*
 * Sends one request to the identity provider and hands back its response, or a short text naming
 * the refusal. identity_provider_http works in a fixed order: end of attempt, address and body
 * size, send, status, size of the reply, then end of attempt again. The origin test comes before
 * the send, so nothing leaves for another origin. The deadline and cancel flag in the context
 * belong to the whole attempt, so a request gets only the time its predecessors left over.
 */
#include "app/authentication/identity_provider_http.hpp"

#include <algorithm>

#include "app/authentication/sign_in_failure.hpp"

namespace morvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kInvalidUrl = "Invalid OIDC URL";
constexpr std::string_view kOutsideOrigin = "OIDC endpoint outside configured issuer origin";
constexpr std::string_view kRequestFailed = "OIDC HTTP request failed";
constexpr std::string_view kRedirectRefused = "OIDC redirects are refused";
constexpr std::string_view kResponseTooLarge = "OIDC response exceeds limit";
constexpr std::string_view kReadFailed = "OIDC response read failed";

Err<std::string> refuse(std::string_view text) {
    return err(std::string(text));
}

// The cancel and deadline checks made before sending and after reading.
std::optional<std::string_view> attempt_ended(const IdentityProviderContext& context) {
    // Cancelling wins when the deadline has passed as well; a null flag means the attempt cannot
    // be cancelled.
    if (context.cancel && is_cancelled(*context.cancel))
        return sign_in_failure_text(SignInFailure::Cancelled);
    if (Clock::now() >= context.deadline)
        return sign_in_failure_text(SignInFailure::TimedOut);
    return std::nullopt;
}

}  // namespace

Result<std::shared_ptr<platform::HttpClient>, platform::HttpFailure> make_identity_provider_client(
    const platform::OsSeam& os) {
    platform::HttpClientSettings settings;
    settings.connect_timeout = std::chrono::seconds(5);
    settings.header_timeout = kIdentityRequestMaxTime;
    settings.body_wait_timeout = kIdentityRequestMaxTime;
    settings.extra_trust_anchors_pem = os.extra_trust_anchors_pem;
    return platform::make_http_client(settings);
}

bool is_allowed_endpoint(const Url& issuer, const Url& endpoint) {
    // Parsed URLs carry no default port, so an omitted and a spelled-out one compare equal.
    return endpoint.scheme == issuer.scheme && endpoint.host == issuer.host &&
           endpoint.port == issuer.port && endpoint.username.empty() && endpoint.password.empty() &&
           !endpoint.fragment;
}

std::chrono::milliseconds identity_request_timeout(platform::MonotonicTime now,
                                                   platform::MonotonicTime deadline) {
    // The cast drops fractions of a millisecond and the clamp turns a passed deadline into 0: 3 s
    // left gives 3,000 ms, 40 s left gives 10,000 ms.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    return std::clamp<std::chrono::milliseconds>(left, std::chrono::milliseconds(0),
                                                 kIdentityRequestMaxTime);
}

Result<IdentityProviderResponse, std::string> identity_provider_http(
    const IdentityProviderContext& context, const IdentityProviderRequest& request) {
    if (auto ended = attempt_ended(context))
        return refuse(*ended);
    auto url = parse_url(request.uri);
    if (!url)
        return refuse(kInvalidUrl);
    if (!is_allowed_endpoint(context.issuer, *url) ||
        request.body.size() > kIdentityRequestBodyMaxBytes) {
        return refuse(kOutsideOrigin);
    }

    platform::HttpRequest http;
    http.method = request.method;
    // Sends the parsed address written out again, so the address tested above is the one used.
    http.url = url->serialize();
    http.headers = request.headers;
    if (!request.body.empty() || request.method != "GET")
        http.body = request.body;
    http.total_timeout = identity_request_timeout(Clock::now(), context.deadline);
    auto sent = context.client->send(http);
    if (!sent)
        return refuse(kRequestFailed);
    // Refers into `sent`, which must outlive it.
    platform::HttpReply& reply = **sent;
    if (reply.status() >= 300 && reply.status() <= 399)
        return refuse(kRedirectRefused);
    // A declared length over the limit, such as 65,537 bytes, is refused before the body is read.
    // A reply may declare none, so the size is tested again afterwards.
    if (auto declared = reply.content_length();
        declared && *declared > kIdentityResponseBodyMaxBytes)
        return refuse(kResponseTooLarge);
    auto body = reply.read_body(kIdentityResponseBodyMaxBytes);
    if (!body)
        return refuse(kReadFailed);
    if (body->size() > kIdentityResponseBodyMaxBytes)
        return refuse(kResponseTooLarge);
    if (auto ended = attempt_ended(context))
        return refuse(*ended);
    // Statuses outside 300 to 399 pass, errors such as 404 included, so the caller must look at
    // the status.
    return IdentityProviderResponse{reply.status(), reply.headers(), std::move(*body)};
}

}  // namespace morvel
