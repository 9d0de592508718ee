// IdentityState: the identity settings, the one sign-in worker that may run, the sign-in
// status the screens draw and the signed-in session's expiry; and the operations on the GUI
// thread that keep it in step with the worker. None of them waits: a worker is joined only
// once it has finished.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/authentication/identity_settings.hpp"
#include "app/authentication/sign_in_event.hpp"
#include "app/authentication/sign_in_failure.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "platform/clock.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr std::string_view kSignInNotSetUpText =
    "Browser sign-in hasn\u2019t been set up for this installation.";

// What the screens show of a signed-in account (never its access token).
struct SignedInIdentity {
    std::string issuer;
    std::string subject;
    std::optional<std::string> email;
    std::optional<std::string> display_name;
    platform::WallTime expiry;
    bool multi_factor = false;

    friend bool operator==(const SignedInIdentity&, const SignedInIdentity&) = default;
};

struct SignInStatus {
    enum class Kind : std::uint8_t { Idle, InProgress, SignedIn, Failed };
    Kind kind = Kind::Idle;
    SignedInIdentity identity;                             // SignedIn only
    SignInFailure failure = SignInFailure::Configuration;  // Failed only

    friend bool operator==(const SignInStatus&, const SignInStatus&) = default;
};

struct PendingSignIn {
    WorkerHandle<void> thread;
    Receiver<SignInEvent> events;
    SharedCancelFlag cancel;
    // 0 once cancelled: whatever the worker still sends is stale.
    std::uint64_t attempt_generation = 0;
    // Set once a message other than the URL came.
    bool final_message_received = false;
};

struct IdentityState {
    // None when browser sign-in is not set up; the rest then means nothing.
    std::optional<IdentitySettings> settings;
    std::optional<PendingSignIn> pending;
    SignInStatus status;
    // The one worker message waiting for the collaboration pump.
    std::optional<SignInEvent> last_message;
    std::optional<platform::MonotonicTime> session_expiry_monotonic;
    std::uint64_t attempt_counter = 0;
    bool signed_in_session = false;
    platform::WallTime session_expiry_wall;
    // When set, every attempt listens on this loopback port instead of the settings' port:
    // tests that run whole programs side by side give each its own. The program leaves it
    // unset.
    std::optional<std::uint16_t> loopback_port;
};

// Starts a sign-in worker and records it, or leaves the refusal's text in sign_in_notice.
// `service_address_configured`: a collaboration service address exists.
void start_oidc_sign_in_worker(IdentityState& state, CollaborationViewState& view,
                               bool service_address_configured, bool google,
                               const platform::OsSeam& os = {});

// The identity state holds an account: browser sign-in is set up and an account is signed in
// or a sign-in is under way.
inline bool identity_holds_account(const IdentityState& state) {
    return state.settings.has_value() && (state.status.kind == SignInStatus::Kind::SignedIn ||
                                          state.status.kind == SignInStatus::Kind::InProgress);
}

// Takes one message of the recorded worker without waiting, if one is queued: a message of the
// current attempt goes through accept_sign_in_result into last_message, a stale one is
// dropped. True when a message was taken.
bool receive_sign_in_message(IdentityState& state, const platform::Clock& clock);

// Reaps a finished worker: its last queued message first, then the join. A current attempt
// whose worker ended without its final message fails with WorkerFailed.
void poll_sign_in_worker(IdentityState& state, const platform::Clock& clock);

// Turns one worker message into status; returns the outcome.
SignInEvent accept_sign_in_result(IdentityState& state, SignInEvent event,
                                  const platform::Clock& clock);

// Ends the attempt or the session: the worker (kept until a later poll joins it) is told to
// stop and its messages become stale. IdentifiersExhausted when the counter is at its end.
Result<void, SignInFailure> cancel_pending_sign_in(IdentityState& state);

// cancel_pending_sign_in for a reset that tears the whole collaboration state down itself. The
// SignedOut it leaves for the pump would only ask for that teardown once more, so it is dropped
// when no worker is recorded: a sign-in or identity change queued after the reset in the same
// frame is then not refused for a worker that does not exist. With a worker still recorded the
// message stays, and a new start waits for that worker as usual.
Result<void, SignInFailure> cancel_sign_in_for_reset(IdentityState& state);

// Installs new identity settings (none: browser sign-in is not set up): no worker, status
// Idle, no waiting message and no session. The attempt counter goes on from where it was, so
// that nothing stamped with an attempt under the old settings matches an attempt under the new
// ones, and the loopback port given for tests stays.
void install_identity_settings(IdentityState& state, std::optional<IdentitySettings> settings);

}  // namespace morvel
