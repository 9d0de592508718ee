// AccessTokenHolder: the signed-in account's access token, shared by reference count between
// the collaboration state and every request made with it. A new sign-in makes a new holder, so
// requests compare holders by identity, never by the token's text.
#pragma once

#include <memory>
#include <string>

namespace morvel {

struct AccessTokenHolder {
    std::string token;
};

using SharedAccessToken = std::shared_ptr<const AccessTokenHolder>;

}  // namespace morvel
