// The messages of the browser sign-in worker and the account it verified.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "app/authentication/sign_in_failure.hpp"
#include "platform/clock.hpp"

namespace morvel {

// The account of a verified sign-in. The access token is the one secret that leaves the
// worker, inside the Completed message: nothing prints this record.
struct SignedInAccount {
    std::string issuer;
    std::string subject;
    std::string access_token;
    std::optional<std::string> email;         // only when the provider verified it
    std::optional<std::string> display_name;  // as received, untrimmed
    platform::WallTime expiry;
    bool multi_factor = false;
    std::uint64_t attempt_generation = 0;
};

struct SignInAuthorizationUrl {
    std::string url;
};
struct SignInCompleted {
    SignedInAccount account;
};
struct SignInFailed {
    SignInFailure failure;
};
// Written by the pending sign-in when an attempt or a session ends; never sent by the worker.
struct SignInSignedOut {
    std::uint64_t attempt_generation = 0;
};

using SignInEvent =
    std::variant<SignInAuthorizationUrl, SignInCompleted, SignInFailed, SignInSignedOut>;

}  // namespace morvel
