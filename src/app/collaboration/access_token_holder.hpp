// AccessTokenHolder: the signed-in account's access token together with the one HTTP client
// that every request made with it shares. It is shared by reference count between the
// collaboration state and every request made with it. A new sign-in makes a new holder, with
// a client of its own, so requests compare holders by identity, never by the token's text.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/collaboration/service_error.hpp"
#include "platform/http_client.hpp"
#include "support/result.hpp"

namespace morvel {

// Cheap shares of one client and its connection pool.
using ServiceClientHandle = std::shared_ptr<platform::HttpClient>;
using ServiceClientBuild = Result<ServiceClientHandle, ServiceError>;

class AccessTokenHolder {
  public:
    AccessTokenHolder(const AccessTokenHolder&) = delete;
    AccessTokenHolder& operator=(const AccessTokenHolder&) = delete;

    // The bearer token. Never logged, shown or put into an error.
    const std::string& token() const { return token_; }

    // The client cell: the first caller runs `build` and keeps its outcome, built or failed,
    // for the holder's whole life; callers meanwhile wait for that one build. Every caller
    // gets the kept client or a copy of the kept error.
    ServiceClientBuild client(const std::function<ServiceClientBuild()>& build) const;

  private:
    friend Result<std::shared_ptr<const AccessTokenHolder>, ServiceError> make_shared_access_token(
        std::string_view token);
    explicit AccessTokenHolder(std::string token) : token_(std::move(token)) {}

    std::string token_;
    mutable std::once_flag built_;
    mutable std::optional<ServiceClientBuild> cell_;
};

using SharedAccessToken = std::shared_ptr<const AccessTokenHolder>;

inline constexpr std::size_t kAccessTokenMaxLength = 16384;

// A holder with an empty client cell for a token of 1 to 16,384 characters, each from 0x21
// to 0x7E; SignInRequired for any other text.
Result<SharedAccessToken, ServiceError> make_shared_access_token(std::string_view token);

}  // namespace morvel
