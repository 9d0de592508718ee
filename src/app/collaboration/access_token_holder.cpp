/*
 * Makes token holders from checked text and gives each one a client cell that is filled once.
 */
#include "app/collaboration/access_token_holder.hpp"

#include <algorithm>

namespace morvel {

ServiceClientBuild AccessTokenHolder::client(
    const std::function<ServiceClientBuild()>& build) const {
    // If `build` throws, the flag stays unset and the next caller builds again.
    std::call_once(built_, [&] { cell_.emplace(build()); });
    return *cell_;
}

Result<SharedAccessToken, ServiceError> make_shared_access_token(std::string_view token) {
    const bool visible_ascii =
        std::all_of(token.begin(), token.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
    if (token.empty() || token.size() > kAccessTokenMaxLength || !visible_ascii) {
        return err(ServiceError::of(ServiceError::Kind::SignInRequired));
    }
    // The constructor is private, so std::make_shared couldn't reach it.
    return SharedAccessToken(new AccessTokenHolder(std::string(token)));
}

}  // namespace morvel
