/*
 * Keeps the GUI thread's side of browser sign-in: one worker at a time, tied to the state by a
 * channel, a shared cancel flag and a generation number. Starting takes the next number and
 * records the worker; polling a finished worker takes one queued message or, with none left, joins
 * the thread. A message counts only while its worker's number equals attempt_counter, so
 * cancelling changes both numbers instead of waiting for the thread. A new start is refused while
 * a worker, a session or an untaken last_message remains.
 */
#include "app/authentication/pending_sign_in.hpp"

#include <limits>
#include <type_traits>
#include <utility>

#include "app/authentication/account_messages.hpp"
#include "app/authentication/sign_in_worker.hpp"

namespace morvel {
namespace {

// Starting and cancelling both stop here instead of wrapping: the next value would be 0, the mark
// of a cancelled worker, and later ones would repeat numbers already used.
constexpr std::uint64_t kLastGeneration = std::numeric_limits<std::uint64_t>::max();

SignInStatus failed_status(SignInFailure failure) {
    SignInStatus status;
    status.kind = SignInStatus::Kind::Failed;
    status.failure = failure;
    return status;
}

void refuse_start(CollaborationViewState& view, SignInFailure failure) {
    view.sign_in_notice = std::string(sign_in_failure_text(failure));
}

}  // namespace

void start_oidc_sign_in_worker(IdentityState& state, CollaborationViewState& view,
                               bool service_address_configured, bool google,
                               const platform::OsSeam& os) {
    view.sign_in_notice.reset();
    if (!service_address_configured || !state.settings) {
        view.sign_in_notice = std::string(kSignInNotSetUpText);
        return;
    }
    const IdentitySettings& settings = *state.settings;
    if (google && !settings.account_linking_address) {
        return refuse_start(view, SignInFailure::GoogleUnavailable);
    }
    // A finished worker that nobody has joined yet would block this start, so it is polled first.
    // One poll does one step: if it takes a message, the worker stays recorded and the check below
    // still refuses.
    poll_sign_in_worker(state, *os.clock);
    if (state.pending || state.signed_in_session || state.last_message) {
        return refuse_start(view, SignInFailure::PreviousWorker);
    }
    if (state.attempt_counter == kLastGeneration) {
        return refuse_start(view, SignInFailure::IdentifiersExhausted);
    }
    // The number is spent even if the spawn below fails, so no two attempts share one. From a
    // counter of 4 this attempt is 5; cancelling it makes the counter 6, and the next start gets
    // 7.
    const std::uint64_t generation = ++state.attempt_counter;

    auto [sender, receiver] = make_channel<SignInEvent>(kSignInChannelCapacity);
    SharedCancelFlag cancel = make_cancel_flag();
    SignInRequest request{std::move(sender),
                          settings.issuer,
                          settings.client_id,
                          settings.account_linking_address,
                          settings.wait,
                          state.loopback_port.value_or(settings.loopback_port),
                          cancel,
                          generation,
                          google};
    // The closure owns the request and a copy of os because the thread runs on after this function
    // returns, when the caller's os may be gone.
    auto thread = os.spawn(kSignInWorkerName, [request = std::move(request), os]() mutable {
        run_oidc_sign_in(std::move(request), os);
    });
    if (!thread)
        return refuse_start(view, SignInFailure::WorkerFailed);

    state.pending = PendingSignIn{std::move(thread).value(), std::move(receiver), std::move(cancel),
                                  generation, false};
    state.status = SignInStatus{SignInStatus::Kind::InProgress, {}, {}};
    // What the account area said belongs to the attempt or session before this one.
    clear_account_message(view, AccountMessageEvent::SignInStarted);
    view.sign_in_window = view.refusal_origin;
}

bool receive_sign_in_message(IdentityState& state, const platform::Clock& clock) {
    if (!state.pending)
        return false;
    PendingSignIn& pending = *state.pending;
    SignInEvent event;
    if (pending.events.try_recv(event) != RecvStatus::Received)
        return false;
    if (!std::holds_alternative<SignInAuthorizationUrl>(event)) {
        pending.final_message_received = true;
    }
    if (pending.attempt_generation == state.attempt_counter) {
        state.last_message = accept_sign_in_result(state, std::move(event), clock);
    }
    return true;
}

void poll_sign_in_worker(IdentityState& state, const platform::Clock& clock) {
    if (!state.pending || !state.pending->thread.is_finished())
        return;
    // The thread can finish with messages still queued, and joining now would drop them together
    // with the receiver. The worker therefore stays recorded after each message, and the join
    // waits for a poll that finds the queue empty.
    if (receive_sign_in_message(state, clock))
        return;
    PendingSignIn pending = std::move(*state.pending);
    state.pending.reset();
    const bool ended_normally = pending.thread.join().has_value();
    if (pending.attempt_generation == state.attempt_counter &&
        (!ended_normally || !pending.final_message_received)) {
        state.status = failed_status(SignInFailure::WorkerFailed);
        state.last_message = SignInEvent{SignInFailed{SignInFailure::WorkerFailed}};
    }
}

SignInEvent accept_sign_in_result(IdentityState& state, SignInEvent event,
                                  const platform::Clock& clock) {
    if (auto* completed = std::get_if<SignInCompleted>(&event)) {
        const SignedInAccount& account = completed->account;
        const platform::WallTime wall_now = clock.wall_now();
        // The account carries its own attempt number, checked in addition to the worker's. An
        // expiry equal to the present moment already counts as over, so the difference taken below
        // is positive.
        if (account.attempt_generation != state.attempt_counter || wall_now >= account.expiry) {
            state.status = failed_status(SignInFailure::UnusableSession);
            return SignInFailed{SignInFailure::UnusableSession};
        }
        state.status.kind = SignInStatus::Kind::SignedIn;
        state.status.identity = {account.issuer,       account.subject, account.email,
                                 account.display_name, account.expiry,  account.multi_factor};
        state.signed_in_session = true;
        state.session_expiry_wall = account.expiry;
        // The remaining lifetime is moved to the monotonic clock, so that a later change of the
        // wall clock does not shift it: an expiry 3,600 seconds after wall_now becomes the
        // monotonic now plus 3,600 seconds.
        state.session_expiry_monotonic =
            clock.monotonic_now() + std::chrono::duration_cast<platform::MonotonicTime::duration>(
                                        account.expiry - wall_now);
        return event;
    }
    if (const auto* failed = std::get_if<SignInFailed>(&event)) {
        state.status = failed_status(failed->failure);
    }
    return event;
}

Result<void, SignInFailure> cancel_pending_sign_in(IdentityState& state) {
    if (state.pending) {
        request_cancel(*state.pending->cancel);
        // This makes the worker stale even in the exhausted case below, where the counter cannot
        // move on: 0 still differs from the largest number.
        state.pending->attempt_generation = 0;
    }
    state.status = SignInStatus{};
    state.signed_in_session = false;
    state.session_expiry_monotonic.reset();
    if (state.attempt_counter == kLastGeneration) {
        state.status = failed_status(SignInFailure::IdentifiersExhausted);
        state.last_message = SignInEvent{SignInFailed{SignInFailure::IdentifiersExhausted}};
        return err(SignInFailure::IdentifiersExhausted);
    }
    ++state.attempt_counter;
    state.last_message = SignInEvent{SignInSignedOut{state.attempt_counter}};
    return {};
}

Result<void, SignInFailure> cancel_sign_in_for_reset(IdentityState& state) {
    auto cancelled = cancel_pending_sign_in(state);
    // After a failed cancel the message stays, because it then holds IdentifiersExhausted rather
    // than a sign-out.
    if (cancelled && !state.pending)
        state.last_message.reset();
    return cancelled;
}

void install_identity_settings(IdentityState& state, std::optional<IdentitySettings> settings) {
    state.settings = std::move(settings);
    state.pending.reset();
    state.status = SignInStatus{};
    state.last_message.reset();
    state.session_expiry_monotonic.reset();
    state.signed_in_session = false;
    state.session_expiry_wall = {};
}

}  // namespace morvel
