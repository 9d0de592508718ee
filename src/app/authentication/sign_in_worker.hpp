// The browser sign-in worker: one attempt of the authorization-code flow with PKCE on thread
// morvel-oidc-sign-in. It discovers the provider, hands the authorization URL to the GUI
// thread, takes the browser's redirect on the loopback listener, exchanges the code and
// checks the tokens. Its three secrets (state, nonce, PKCE verifier) never leave it; the access
// token leaves only inside the Completed message.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "app/authentication/sign_in_event.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"

namespace morvel {

inline constexpr const char* kSignInWorkerName = "morvel-oidc-sign-in";
// Room for the URL and the last message, so the worker never waits on the GUI thread.
inline constexpr std::size_t kSignInChannelCapacity = 2;

struct SignInRequest {
    Sender<SignInEvent> result;
    std::string issuer;
    std::string client_id;
    std::optional<std::string> account_linking_address;  // carried, not used
    std::chrono::seconds wait{180};
    std::uint16_t loopback_port = 18453;
    SharedCancelFlag cancel;
    std::uint64_t attempt_generation = 0;
    bool google = false;
};

// The worker's body: sends at most one SignInAuthorizationUrl, then one SignInCompleted or
// SignInFailed (lost without harm when the receiver is gone).
void run_oidc_sign_in(SignInRequest request, const platform::OsSeam& os = {});

}  // namespace morvel
