#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/authentication/sign_in_failure.hpp"

namespace morvel {
namespace {

// Every kind has a text of its own, a sentence; the row of a kind is its own, not a
// neighbour's (checked at both ends and in between).
TEST(SignInFailureText, EveryKindHasItsOwnText) {
    std::set<std::string> seen;
    for (std::size_t kind = 0; kind < kSignInFailureCount; ++kind) {
        SCOPED_TRACE(kind);
        const std::string text(sign_in_failure_text(static_cast<SignInFailure>(kind)));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '.');
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), kSignInFailureCount);

    const std::pair<SignInFailure, const char*> rows[] = {
        {SignInFailure::Configuration,
         "Review the identity issuer and public client configuration."},
        {SignInFailure::Randomness, "Secure randomness is unavailable. Sign-in was not started."},
        {SignInFailure::CallbackMismatch,
         "The sign-in callback did not match this request. Start a new sign-in."},
        {SignInFailure::UnusableSession,
         "The provider returned an unusable account session. Sign-in was rejected."},
        {SignInFailure::Cancelled, "Sign-in was cancelled."},
        {SignInFailure::TimedOut, "Sign-in timed out. Start a new sign-in."},
    };
    for (const auto& [kind, text] : rows) {
        EXPECT_EQ(sign_in_failure_text(kind), text);
    }
}

}  // namespace
}  // namespace morvel
