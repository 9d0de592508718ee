/*
 * Checks that a scope counts only as a whole list entry spelled exactly; another case, a trailing
 * space or two scopes in one string fail.
 */
#include <gtest/gtest.h>

#include "app/authentication/identity_scopes.hpp"

namespace morvel {
namespace {

TEST(IdentityScopes, ExactMatchesOnly) {
    EXPECT_TRUE(scopes_include_email({"openid", "email"}));
    EXPECT_FALSE(scopes_include_profile({"openid", "email"}));
    EXPECT_TRUE(scopes_include_profile({"profile"}));
    EXPECT_FALSE(scopes_include_email({"Email", "email ", "emails", "openid email"}));
    EXPECT_FALSE(scopes_include_email({}));
}

}  // namespace
}  // namespace morvel
