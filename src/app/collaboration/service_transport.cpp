/*
 * Checks the service address, builds request URLs, sends requests with the access token and vets
 * replies before they are decoded. A ServiceCall is prepared first and carries the address, the
 * HTTP client, the token and the cancel flag through every later step. The senders all go through
 * one exchange that returns as soon as the headers are in; status, content type and body are
 * judged afterwards, in a separate step. Platform failures are translated into ServiceError kinds
 * on the way, and the shared cancel flag is looked at again between the slow steps.
 */
#include "app/collaboration/service_transport.hpp"

#include <algorithm>

#include "app/wire/failure.hpp"
#include "platform/port_identity.hpp"
#include "support/url.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;

constexpr ServiceError kOriginRefused = ServiceError::message(
    "Use an HTTPS service origin, or an HTTP loopback origin for the local service.");
constexpr ServiceError kUnsupportedOperation =
    ServiceError::invalid("Unsupported service operation.");
constexpr ServiceError kReplyTooLarge =
    ServiceError::invalid("The service response exceeds the native client's bounded page size.");
constexpr ServiceError kUnsupportedFormat =
    ServiceError::invalid("The service returned an unsupported response format.");

ServiceError cancelled() {
    return ServiceError::of(Kind::Cancelled);
}

const char* method_name(ServiceMethod method) {
    switch (method) {
        case ServiceMethod::Get:
            return "GET";
        case ServiceMethod::Post:
            return "POST";
        case ServiceMethod::Put:
            return "PUT";
        case ServiceMethod::Delete:
            return "DELETE";
    }
    return "GET";
}

// Builds the URL, sends the request and waits for the reply's headers.
Result<ServiceReply, ServiceError> exchange(const ServiceCall& call, ServiceMethod method,
                                            const ServicePath& path, const ServiceQuery& query,
                                            std::optional<std::string> json_body) {
    // The URL comes first, so an address that cannot be used ends the call before a request
    // exists.
    auto url = build_service_url(call.address, path, query);
    if (!url)
        return err(std::move(url).error());
    platform::HttpRequest request;
    request.method = method_name(method);
    request.url = std::move(url).value();
    request.headers.push_back({"Accept", "application/json", false});
    request.headers.push_back({"Authorization", "Bearer " + call.token->token(), true});
    // Presence decides, not length: a request without a body gets no Content-Type header, while an
    // empty string would still count as a body.
    if (json_body) {
        request.headers.push_back({"Content-Type", "application/json", false});
        request.body = std::move(json_body);
    }
    // The client gets the same flag, which is how a cancellation during the send can come back as
    // the Cancelled failure below.
    request.cancel = call.cancel;
    auto reply = call.client->send(request);
    if (!reply) {
        switch (reply.error()) {
            case platform::HttpFailure::Cancelled:
                return err(cancelled());
            case platform::HttpFailure::TimedOut:
                return err(ServiceError::of(Kind::TimedOut));
            case platform::HttpFailure::Failed:
                break;
        }
        return err(ServiceError::of(Kind::Unreachable));
    }
    // Any status counts as success at this point; a 500 is returned like a 200 and is judged by
    // whoever reads the reply.
    return std::move(reply).value();
}

// A 429 reply: its Failure body, read through 1,024 bytes, picks the kind.
ServiceError read_failure_reply(platform::HttpReply& reply) {
    // The fallback for everything that goes wrong below: an unreadable body, one that does not
    // decode, or a code without a meaning of its own.
    const ServiceError plain = ServiceError::http_status(429);
    auto body = reply.read_body(kFailureBodyLimit);
    if (!body)
        return plain;
    // Cuts the text to the limit even if read_body hands back more. A body that no longer decodes
    // after the cut ends as the plain 429.
    const std::string_view bytes = std::string_view(body.value()).substr(0, kFailureBodyLimit);
    auto failure = decode_failure_body(bytes);
    if (!failure)
        return plain;
    switch (failure_code_meaning(failure.value().code)) {
        case FailureCode::StorageQuota:
            return ServiceError::of(Kind::StorageQuota, 429);
        case FailureCode::StoredLogLimit:
            return ServiceError::of(Kind::StoredLogLimit, 429);
        case FailureCode::LiveShareLimit:
            return ServiceError::of(Kind::LiveShareLimit, 429);
        case FailureCode::Other:
            break;
    }
    return plain;
}

// Bytes from 0x80 up are rejected whether char is signed or not: as negative values they fail the
// lower bound, as positive ones the upper. Empty text passes here and is refused by the media type
// comparison.
bool is_visible_ascii_or_tab(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

}  // namespace

Result<ServiceAddress, ServiceError> validate_service_origin(std::string_view text) {
    // The length is tested on the raw text, surrounding white space included, so oversized input
    // never reaches the parser.
    if (text.size() > kServiceAddressMaxBytes)
        return err(kOriginRefused);
    // The parser removes the surrounding white space.
    auto parsed = parse_url(text);
    if (!parsed)
        return err(kOriginRefused);
    Url url = std::move(parsed).value();
    if (url.host.empty() || !url.username.empty() || !url.password.empty() || url.query ||
        url.fragment || url.path != "/" || url.port == std::optional<std::uint16_t>(0)) {
        return err(kOriginRefused);
    }
    // The hosts are compared as literals, the IPv6 one with its brackets. Plain http to
    // "localhost" is therefore refused, while https is accepted with any host.
    const bool loopback = url.host == "127.0.0.1" || url.host == "[::1]";
    if (url.scheme != "https" && !(url.scheme == "http" && loopback))
        return err(kOriginRefused);
    // Has to run before `url` is moved into the result.
    std::string serialized = url.serialize();
    return ServiceAddress{std::move(serialized), std::move(url)};
}

Result<ServiceClientHandle, ServiceError> init_shared_service_client(
    const platform::OsSeam& os, const ServiceClientWaits& waits) {
    platform::HttpClientSettings settings;
    settings.connect_timeout = waits.connect;
    settings.header_timeout = waits.headers;
    settings.body_wait_timeout = waits.each_body_wait;
    settings.extra_trust_anchors_pem = os.extra_trust_anchors_pem;
    auto client = platform::make_http_client(settings);
    if (!client)
        return err(ServiceError::of(Kind::Unreachable));
    return std::move(client).value();
}

// Without a token the call ends as SignInRequired before any client is asked for. The client is
// obtained through the token, so the token may be moved into the result only afterwards.
Result<ServiceCall, ServiceError> prepare_service_call(ServiceAddress address,
                                                       SharedAccessToken token,
                                                       SharedCancelFlag cancel,
                                                       const platform::OsSeam& os,
                                                       const ServiceClientWaits& waits) {
    if (!token)
        return err(ServiceError::of(Kind::SignInRequired));
    // The factory captures `os` and `waits` by reference and is valid only while this function
    // runs.
    auto client = token->client([&] { return init_shared_service_client(os, waits); });
    if (!client)
        return err(std::move(client).error());
    return ServiceCall{std::move(address), std::move(client).value(), std::move(token),
                       std::move(cancel)};
}

Result<std::string, ServiceError> build_service_url(const ServiceAddress& address,
                                                    const ServicePath& path,
                                                    const ServiceQuery& query) {
    // ServiceAddress is a plain struct that can be filled without validate_service_origin, so the
    // rule is tested again here. The path is rebuilt from nothing below, and a base path would be
    // lost silently.
    if (address.url.path != "/") {
        return err(ServiceError::invalid("The service address cannot contain a path."));
    }
    Url url = address.url;
    url.path.clear();
    // Segments arrive unencoded and are encoded one at a time, with the slashes added outside the
    // encoding: {"v1", "me"} gives "/v1/me".
    for (const std::string& segment : path) {
        url.path.push_back('/');
        url.path += percent_encode_path_segment(segment);
    }
    if (url.path.empty())
        url.path.push_back('/');  // not = "/": GCC 12 falsely warns of an unbounded copy there
    url.query.reset();
    url.fragment.reset();
    // An empty list leaves the query unset, which differs from a query that is set but empty.
    if (!query.empty())
        url.query = form_urlencode(query);
    return url.serialize();
}

// "Application/JSON ; charset=utf-8" is cut at the semicolon, trimmed to "Application/JSON" and
// matches. Without a semicolon, find returns npos and the whole value is taken.
// "application/problem+json" does not match.
bool is_json_content_type(std::string_view value) {
    std::string_view media = value.substr(0, value.find(';'));
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!media.empty() && is_space(media.front()))
        media.remove_prefix(1);
    while (!media.empty() && is_space(media.back()))
        media.remove_suffix(1);
    return platform::equal_ignoring_ascii_case(media, "application/json");
}

std::size_t service_request_body_limit(const ServicePath& path) {
    // The size test comes first and keeps the indexing in range. v1/recordings/{recording}/batch
    // gets the batch limit; the same path with one more segment gets the ordinary one.
    const bool batch =
        path.size() == 4 && path[0] == "v1" && path[1] == "recordings" && path[3] == "batch";
    return batch ? kServiceBatchBodyLimit : kServiceRequestBodyLimit;
}

ServiceError service_status_error(std::uint16_t status) {
    switch (status) {
        case 401:
            return ServiceError::of(Kind::SignInRequired, status);
        case 403:
            return ServiceError::of(Kind::AccessDenied, status);
        case 404:
            return ServiceError::of(Kind::Unavailable, status);
        case 409:
            return ServiceError::of(Kind::Conflict, status);
        // A 429 lands here as well, because the quota kinds can only be told apart by the reply
        // body.
        default:
            return ServiceError::http_status(status);
    }
}

// The order matters: cancellation, status, declared length and content type are settled from the
// headers, and only a reply that passes them has its body read under the large limit.
Result<std::string, ServiceError> read_service_reply_body(const ServiceCall& call,
                                                          platform::HttpReply& reply,
                                                          bool accept_created) {
    if (is_cancelled(*call.cancel))
        return err(cancelled());
    const std::uint16_t status = reply.status();
    switch (status) {
        case 200:
            break;
        case 201:
            if (!accept_created)
                return err(ServiceError::http_status(201));
            break;
        case 429:
            return err(read_failure_reply(reply));
        default:
            return err(service_status_error(status));
    }
    // A declared length above the limit fails without reading anything. A missing length is no
    // error, since the size is tested again after the read.
    if (auto declared = reply.content_length(); declared && *declared > kServiceReplyBodyLimit) {
        return err(kReplyTooLarge);
    }
    const auto content_type = reply.header("Content-Type");
    if (!content_type || !is_visible_ascii_or_tab(*content_type) ||
        !is_json_content_type(*content_type)) {
        return err(kUnsupportedFormat);
    }
    auto body = reply.read_body(kServiceReplyBodyLimit);
    if (!body && body.error() == platform::HttpBodyFailure::Cancelled)
        return err(cancelled());
    if (!body)
        return err(ServiceError::of(Kind::Unreachable));
    // The flag may have been set while the body was arriving, so even a complete body is dropped.
    if (is_cancelled(*call.cancel))
        return err(cancelled());
    // A body of exactly the limit passes; one byte more is refused.
    if (body.value().size() > kServiceReplyBodyLimit)
        return err(kReplyTooLarge);
    return std::move(body).value();
}

Result<ServiceReply, ServiceError> send_get_exchange(const ServiceCall& call,
                                                     const ServicePath& path,
                                                     const ServiceQuery& query) {
    // The status and body are still unchecked when this returns.
    return exchange(call, ServiceMethod::Get, path, query, std::nullopt);
}

// Runs before the body is encoded. If the call is both cancelled and of a wrong method, Cancelled
// is reported.
Result<void, ServiceError> check_json_request(const ServiceCall& call, ServiceMethod method) {
    if (is_cancelled(*call.cancel))
        return err(cancelled());
    if (method != ServiceMethod::Post && method != ServiceMethod::Put) {
        return err(kUnsupportedOperation);
    }
    return {};
}

Result<ServiceReply, ServiceError> send_encoded_json(const ServiceCall& call, ServiceMethod method,
                                                     const ServicePath& path, std::string body) {
    // Counts encoded bytes, not the record's size. The method is not checked here, so
    // check_json_request has to come first, as in send_json_request.
    if (body.size() > service_request_body_limit(path)) {
        return err(ServiceError::invalid("The service request exceeds its bounded size."));
    }
    return exchange(call, method, path, {}, std::move(body));
}

Result<ServiceReply, ServiceError> send_bodyless_request(const ServiceCall& call,
                                                         ServiceMethod method,
                                                         const ServicePath& path) {
    if (is_cancelled(*call.cancel))
        return err(cancelled());
    // PUT is refused here although the JSON form allows it, and DELETE the other way round.
    if (method != ServiceMethod::Post && method != ServiceMethod::Delete) {
        return err(kUnsupportedOperation);
    }
    return exchange(call, method, path, {}, std::nullopt);
}

}  // namespace morvel
