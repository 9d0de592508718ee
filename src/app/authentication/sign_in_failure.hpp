// SignInFailure: every way in which a sign-in can fail, each with one fixed user text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace morvel {

enum class SignInFailure : std::uint8_t {
    Configuration = 0,      // the identity settings are missing or not usable
    GoogleUnavailable = 1,  // the Google sign-in is not offered
    PreviousWorker = 2,     // a previous sign-in worker is still running
    IdentifiersExhausted = 3,
    WorkerFailed = 4,      // the sign-in worker ended without a result
    Randomness = 5,        // the secure random source failed
    CallbackPort = 6,      // the loopback callback port could not be opened
    CallbackInvalid = 7,   // the browser's callback request was malformed
    CallbackMismatch = 8,  // the callback's state did not match this attempt
    ProviderDeclined = 9,
    ProviderUnavailable = 10,
    ProviderConfiguration = 11,  // the discovery document failed its checks
    CodeExchange = 12,
    IdentityUnverified = 13,  // the ID token failed its checks
    UnusableSession = 14,     // the token response held no usable session
    Cancelled = 15,
    TimedOut = 16,
};

inline constexpr std::size_t kSignInFailureCount = 17;

// The failure's fixed user text; empty for a value outside the enumeration.
std::string_view sign_in_failure_text(SignInFailure failure);

}  // namespace morvel
