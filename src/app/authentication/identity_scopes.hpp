// Which of the optional sign-in scopes the identity provider offers.
#pragma once

#include <string>
#include <vector>

namespace morvel {

// True when the offered scopes hold exactly "email", respectively "profile".
bool scopes_include_email(const std::vector<std::string>& offered);
bool scopes_include_profile(const std::vector<std::string>& offered);

}  // namespace morvel
