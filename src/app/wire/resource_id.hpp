// ResourceId: every identifier that the collaboration service sends or that we make for it:
// exactly 32 lower-case hexadecimal digits.
//
// Fresh identifiers are idempotency keys: a predictable or repeated one must never be sent.
// They come from the system's secure random source only, and when the system gives no secure
// random bytes no identifier is made: the caller gets the refusal and refuses its operation.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/random.hpp"
#include "support/result.hpp"

namespace morvel {

using ResourceId = std::string;

inline constexpr std::size_t kResourceIdLength = 32;

// Why no identifier came out: a text that is not one (Invalid), or no secure random bytes
// for a fresh one (NoSecureRandom). The service client maps it to its own error.
enum class ResourceIdError { Invalid, NoSecureRandom };

// The sentence of each refusal.
const char* resource_id_error_text(ResourceIdError error);

// A fresh identifier from 16 bytes of the secure random source, each written as two
// lower-case digits; NoSecureRandom when the source fails. Never throws.
Result<ResourceId, ResourceIdError> new_resource_id(
    const platform::RandomFill& random = platform::fill_secure_random);

// True for exactly 32 lower-case hexadecimal digits.
bool is_resource_id(std::string_view text);

// An owned copy of a valid identifier, or ResourceIdError::Invalid.
Result<ResourceId, ResourceIdError> parse_resource_id(std::string_view text);

// The last request that was given an identifier, with that identifier.
template <std::equality_comparable Request>
struct RememberedRequestId {
    Request request;
    ResourceId id;
};

// The identifier of a request that may be a retry: the remembered identifier when `request`
// equals the remembered request (the same kind, every field equal), else a fresh identifier
// that replaces the remembered pair. When no fresh identifier can be made, the refusal is
// passed on and the memory stays as it was.
template <std::equality_comparable Request>
Result<ResourceId, ResourceIdError> mutation_id_for_request(
    std::optional<RememberedRequestId<Request>>& remembered, const Request& request,
    const platform::RandomFill& random = platform::fill_secure_random) {
    if (remembered && remembered->request == request) {
        return remembered->id;
    }
    auto fresh = new_resource_id(random);
    if (!fresh) {
        return err(fresh.error());
    }
    remembered = RememberedRequestId<Request>{request, *fresh};
    return fresh;
}

}  // namespace morvel
