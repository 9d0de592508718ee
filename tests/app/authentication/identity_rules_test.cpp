#include <gtest/gtest.h>

#include "app/authentication/identity_scopes.hpp"
#include "app/authentication/loopback_host.hpp"

namespace morvel {
namespace {

TEST(IdentityScopes, ExactMatchesOnly) {
    EXPECT_TRUE(scopes_include_email({"openid", "email"}));
    EXPECT_FALSE(scopes_include_profile({"openid", "email"}));
    EXPECT_TRUE(scopes_include_profile({"profile"}));
    EXPECT_FALSE(scopes_include_email({"Email", "email ", "emails", "openid email"}));
    EXPECT_FALSE(scopes_include_email({}));
}

TEST(LoopbackHost, Cases) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},  {"127.0.0.1:8080", true},
        {"127.0.0.1:", true}, {"[::1]", true},
        {"[::1]:8443", true}, {"127.0.0.10", false},
        {"127.0.0.2", false}, {"127.0.0.1.evil", false},
        {"localhost", false}, {"localhost:8080", false},
        {"[::1", false},      {"::1", false},
        {"", false},          {"127.", false},
        {"[::1]x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(is_loopback_host(c.host), c.loopback);
    }
}

}  // namespace
}  // namespace morvel
