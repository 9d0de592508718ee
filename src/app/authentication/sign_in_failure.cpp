/*
 * Turns a sign-in failure into its fixed user text, with the failure's number as the index into a
 * constant table. The rows must keep the order of the enumeration: TimedOut is 16 and reads the
 * seventeenth row. The compiler refuses a row too many, but a missing one would leave an empty
 * text at the end of the table.
 */
#include "app/authentication/sign_in_failure.hpp"

#include <array>
#include <string_view>

namespace morvel {
namespace {

// Indexed by the failure's value.
constexpr std::array<std::string_view, kSignInFailureCount> kTexts = {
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

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run.
std::string_view sign_in_failure_text(SignInFailure failure) {
    // The enumeration's base type is unsigned, so one upper bound covers every outside value.
    const auto index = static_cast<std::size_t>(failure);
    // Every value of the enumeration has its row; a value from outside it has no text.
    return index < kTexts.size() ? kTexts[index] : std::string_view();
}

}  // namespace morvel
