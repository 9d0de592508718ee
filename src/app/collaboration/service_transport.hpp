// The one way requests reach the collaboration service: the address check, the shared client
// of a token, the three request forms and the reading of every reply under one fixed order of
// checks that ends in a decoded record or one ServiceError. Nothing here retries; callers
// decide when to ask again.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/service_address.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/wire/wire_reader.hpp"
#include "platform/http_client.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"

namespace morvel {

inline constexpr std::size_t kServiceAddressMaxBytes = 2048;
inline constexpr std::size_t kServiceRequestBodyLimit = 32768;
inline constexpr std::size_t kServiceBatchBodyLimit = 524288;
inline constexpr std::size_t kServiceReplyBodyLimit = 2097152;

inline constexpr ServiceError kInvalidServiceJson =
    ServiceError::invalid("The collaboration service returned invalid JSON data.");

// The waits of the client that a token's first request builds. The program keeps these;
// tests shorten them.
struct ServiceClientWaits {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds headers{10000};
    std::chrono::milliseconds each_body_wait{10000};
};

// What one request is built from. Lives for one worker job.
struct ServiceCall {
    ServiceAddress address;
    ServiceClientHandle client;
    SharedAccessToken token;
    SharedCancelFlag cancel;
};

// Path segments under the service address, the first always "v1", and query pairs.
using ServicePath = std::vector<std::string>;
using ServiceQuery = std::vector<std::pair<std::string, std::string>>;

enum class ServiceMethod : std::uint8_t { Get, Post, Put, Delete };

// A reply whose status and headers have arrived, its body still unread.
using ServiceReply = std::unique_ptr<platform::HttpReply>;

// The address as the service address: at most 2,048 bytes before trimming, https, or http on
// 127.0.0.1 or [::1] (never a host name), no user, password, query or fragment, the path "/"
// and no explicit port 0. Any refusal is Message "Use an HTTPS service origin, or an HTTP
// loopback origin for the local service.".
Result<ServiceAddress, ServiceError> validate_service_origin(std::string_view text);

// A client with the service's settings; Unreachable when it cannot be built.
Result<ServiceClientHandle, ServiceError> init_shared_service_client(
    const platform::OsSeam& os, const ServiceClientWaits& waits);

// A call with the token's client, built now when this is the token's first call. A failed
// build is kept by the token and every later call gets a copy of its error.
Result<ServiceCall, ServiceError> prepare_service_call(ServiceAddress address,
                                                       SharedAccessToken token,
                                                       SharedCancelFlag cancel,
                                                       const platform::OsSeam& os = {},
                                                       const ServiceClientWaits& waits = {});

// The request URL: the address with each segment encoded as one path segment and the pairs,
// when there are any, form-encoded after a single "?". An address with a path of its own
// gives Invalid "The service address cannot contain a path.".
Result<std::string, ServiceError> build_service_url(const ServiceAddress& address,
                                                    const ServicePath& path,
                                                    const ServiceQuery& query);

// True when the media type before any ";", trimmed, is "application/json" in any ASCII case.
bool is_json_content_type(std::string_view value);

// The bound of a JSON request body: 524,288 bytes for v1/recordings/{any}/batch, else 32,768.
std::size_t service_request_body_limit(const ServicePath& path);

// The error of a status that is not success and carries no body worth reading: 401, 403, 404
// and 409 as their kinds, any other as HttpStatus.
ServiceError service_status_error(std::uint16_t status);

// The checks of a reply up to its bytes: cancel flag, status (an accepted 200 or 201 goes
// on, 429 reads its Failure body, every other status leaves its body unread), declared
// length, media type, the bounded read, cancel flag again, actual length.
Result<std::string, ServiceError> read_service_reply_body(const ServiceCall& call,
                                                          platform::HttpReply& reply,
                                                          bool accept_created);

// The GET exchange after its cancel check; the reply unread.
Result<ServiceReply, ServiceError> send_get_exchange(const ServiceCall& call,
                                                     const ServicePath& path,
                                                     const ServiceQuery& query);

// The checks that come before a JSON body is encoded: cancel flag, then POST or PUT only.
Result<void, ServiceError> check_json_request(const ServiceCall& call, ServiceMethod method);

// The JSON exchange of an encoded body after its bound check; the reply unread.
Result<ServiceReply, ServiceError> send_encoded_json(const ServiceCall& call, ServiceMethod method,
                                                     const ServicePath& path, std::string body);

// POST or DELETE without a body; the reply unread, for read_service_reply or the caller.
Result<ServiceReply, ServiceError> send_bodyless_request(const ServiceCall& call,
                                                         ServiceMethod method,
                                                         const ServicePath& path);

// The record type that a reply decoder gives.
template <class Decode>
using DecodedRecord = typename WireReadValue<std::invoke_result_t<Decode&, std::string_view>>::type;

template <class Decode>
Result<DecodedRecord<Decode>, ServiceError> read_service_reply(const ServiceCall& call,
                                                               platform::HttpReply& reply,
                                                               bool accept_created,
                                                               Decode&& decode) {
    auto body = read_service_reply_body(call, reply, accept_created);
    if (!body)
        return err(std::move(body).error());
    auto record = decode(std::string_view(body.value()));
    if (!record)
        return err(kInvalidServiceJson);
    return std::move(record).value();
}

template <class Decode>
Result<DecodedRecord<Decode>, ServiceError> send_get_request(const ServiceCall& call,
                                                             const ServicePath& path,
                                                             const ServiceQuery& query,
                                                             Decode&& decode) {
    if (is_cancelled(*call.cancel))
        return err(ServiceError::of(ServiceError::Kind::Cancelled));
    auto reply = send_get_exchange(call, path, query);
    if (!reply)
        return err(std::move(reply).error());
    return read_service_reply(call, *reply.value(), false, decode);
}

}  // namespace morvel
