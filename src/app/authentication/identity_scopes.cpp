/*
 * Looks for one exact, case-sensitive scope name in the offered list, so "Email" does not count as
 * "email" and an empty list offers nothing.
 */
#include "app/authentication/identity_scopes.hpp"

#include <algorithm>
#include <string_view>

namespace morvel {
namespace {

bool offers(const std::vector<std::string>& offered, std::string_view scope) {
    return std::any_of(offered.begin(), offered.end(),
                       [scope](const std::string& s) { return s == scope; });
}

}  // namespace

bool scopes_include_email(const std::vector<std::string>& offered) {
    return offers(offered, "email");
}

bool scopes_include_profile(const std::vector<std::string>& offered) {
    return offers(offered, "profile");
}

}  // namespace morvel
