#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/authentication/sign_in_failure.hpp"

namespace morvel {
namespace {

TEST(SignInFailureText, EveryKindHasItsOwnText) {
    const std::string texts[] = {
        "Review the identity issuer and public client configuration.",
        "Google sign-in is unavailable for this workspace.",
        "Wait for the previous sign-in worker to finish, then retry.",
        "Account operation identifiers exhausted. Restart Morvel.",
        "The sign-in worker could not finish. Retry sign-in.",
        "Secure randomness is unavailable. Sign-in was not started.",
        "The local sign-in callback port is unavailable. Close another sign-in and retry.",
        "The sign-in callback was invalid. Start a new sign-in.",
        "The sign-in callback did not match this request. Start a new sign-in.",
        "The identity provider declined sign-in. Start again when ready.",
        "The identity provider is unavailable. Check connectivity and retry.",
        "The identity provider configuration could not be verified.",
        "The sign-in code could not be exchanged. Start a new sign-in.",
        "The signed account identity could not be verified. Sign-in was rejected.",
        "The provider returned an unusable account session. Sign-in was rejected.",
        "Sign-in was cancelled.",
        "Sign-in timed out. Start a new sign-in.",
    };
    static_assert(std::size(texts) == kSignInFailureCount);
    std::set<std::string> seen;
    for (std::size_t kind = 0; kind < kSignInFailureCount; ++kind) {
        SCOPED_TRACE(kind);
        const std::string text = enum_name_to_string(static_cast<SignInFailure>(kind));
        EXPECT_EQ(text, texts[kind]);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), kSignInFailureCount);
    EXPECT_EQ(enum_name_to_string(SignInFailure::Cancelled), "Sign-in was cancelled.");
}

}  // namespace
}  // namespace morvel
