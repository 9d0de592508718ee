/*
 * Carries sign-in events from the identity state into the rest of the application. Each pass of
 * the sign-in step retires finished browser openers, takes at most one event and applies it: an
 * address is opened, a session's work is torn down, or a token is installed in the reads, the
 * publish requests and the downloads. The identity's attempt counter ties events and openers to
 * the attempt they came from. An installation can stop halfway, so the token check looks for a
 * signed-in session with a missing token and resets it.
 */
#include "app/shell/collaboration/sign_in_step.hpp"

#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/authentication/account_messages.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/live_sharing_stop.hpp"
#include "app/shell/collaboration/publication_steps.hpp"

namespace morvel {

namespace {

void note(CollaborationResetTrace* trace, std::string_view step) {
    if (trace)
        trace->push_back(step);
}

std::optional<SignInEvent> take_waiting_event(IdentityState& identity) {
    std::optional<SignInEvent> event = std::move(identity.last_message);
    // Moving out of an optional leaves it engaged with a moved-from value; without the reset the
    // next call would take that hollow event as a new one.
    identity.last_message.reset();
    return event;
}

// Reaching a deadline exactly counts as passed. The wall-clock expiry matters only while a session
// is signed in; the monotonic one applies whenever it is set, and it still ends the session if the
// system's wall clock is turned back.
bool session_deadline_passed(const IdentityState& identity, const platform::Clock& clock) {
    if (identity.signed_in_session && clock.wall_now() >= identity.session_expiry_wall)
        return true;
    return identity.session_expiry_monotonic &&
           clock.monotonic_now() >= *identity.session_expiry_monotonic;
}

// Why the browser did not show an address: a sign-in attempt's is said in the window the
// sign-in was started from (its refusal line) and in the account area, and ends with the
// sign-in; another address (the account linking page) in the account area alone, until the
// page is opened again.
void say_browser_failure(CollaborationViewState& view, platform::OpenUrlError error,
                         std::uint64_t sign_in_attempt) {
    std::string text(platform::open_url_error_text(error));
    if (sign_in_attempt == 0) {
        set_account_message_for(view, CollaborationWindow::None,
                                AccountMessageSource::AccountLinking, std::move(text));
        return;
    }
    set_account_message_for(view, view.sign_in_window, AccountMessageSource::Other,
                            std::move(text));
}

// The opener's answer once its thread has ended; a browser that could not be opened is said
// on the card of the invitation whose draft it opened, else where the sign-in was started.
void collect_browser_openers(AppState& app) {
    auto& openers = app.browser_openers;
    for (auto it = openers.begin(); it != openers.end();) {
        AnswerWorker<platform::OpenUrlAnswer>& worker = it->worker;
        if (!worker.thread.is_finished()) {
            ++it;
            continue;
        }
        // Stands as the answer when the thread ended without sending one, which is why the result
        // of try_recv can be ignored.
        platform::OpenUrlAnswer answer = err(platform::OpenUrlError::OpenerFailed);
        static_cast<void>(worker.answer.try_recv(answer));
        worker.thread.join();  // finished: does not wait
        const PendingSignIn* pending = app.identity.pending ? &*app.identity.pending : nullptr;
        // An opener of attempt 4 is stale when attempt 5 is pending or when none is. Attempt 0
        // belongs to no sign-in, so such an opener is never stale and its failure is still
        // reported.
        const bool stale = it->sign_in_attempt != 0 &&
                           (!pending || pending->attempt_generation != it->sign_in_attempt);
        if (stale) {
            // Its attempt was cancelled or replaced meanwhile, or has ended.
        } else if (!answer && it->draft_invitation_id)
            app.collaboration_view.invitation_draft_failed_id = it->draft_invitation_id;
        else if (!answer)
            say_browser_failure(app.collaboration_view, answer.error(), it->sign_in_attempt);
        // erase returns the following element, so this path must not advance the iterator as the
        // still-running branch does.
        it = openers.erase(it);
    }
}

}  // namespace

namespace {

// `sign_in_attempt` is the attempt whose authorization address this is, 0 for another address.
void open_account_address(AppState& app, const std::string& url, std::uint64_t sign_in_attempt) {
    if (app.monitor_set.window_closing)
        return;
    auto opened = app.collaboration_os.open_url(url);
    if (!opened) {
        say_browser_failure(app.collaboration_view, opened.error(), sign_in_attempt);
        return;
    }
    // Keeps the worker alive after this call; collect_browser_openers joins it later and uses the
    // attempt number to decide whether a failure still concerns anyone.
    app.browser_openers.push_back({std::move(opened).value(), std::nullopt, sign_in_attempt});
}

}  // namespace

void open_sign_in_address(AppState& app, const std::string& url) {
    const AccountMessageAction linking(app.collaboration_view,
                                       AccountMessageSource::AccountLinking);
    open_account_address(app, url, 0);
}

bool open_invitation_draft(AppState& app, const std::string& url, ResourceId invitation_id) {
    auto opened = app.collaboration_os.open_url(url);
    if (!opened)
        return false;
    app.browser_openers.push_back({std::move(opened).value(), std::move(invitation_id)});
    return true;
}

namespace {

// The reads, the publish requests and the downloads get holders of their own.
Result<void, ServiceError> install_session_tokens(AppState& app, const SignedInAccount& account) {
    // Stops at the first failure and undoes nothing. If the publish part fails, the reads already
    // hold the new credential, so the caller has to clean up, as complete_sign_in does.
    CollaborationReadState& reads = app.collaboration_reads;
    if (!reads.service_address)
        return err(kCollaborationServiceNotConfigured);
    auto read_token = make_shared_access_token(account.access_token);
    if (!read_token)
        return err(std::move(read_token).error());
    // Comes after the token was made, so a token that cannot be made leaves the running reads
    // alone, and before the credential changes, so reads begun under the old one are cancelled
    // first.
    if (auto cancelled = cancel_collaboration_reads(reads); !cancelled)
        return cancelled;
    reads.sign_in_credential = std::move(read_token).value();
    reads.identity = AccountIdentityPair{account.issuer, account.subject};

    PublishRequestState& publish = app.publish_request;
    if (!publish.service_address)
        return err(kPublishServiceNotConfigured);
    auto publish_token = make_shared_access_token(account.access_token);
    if (!publish_token)
        return err(std::move(publish_token).error());
    // Has to be looked at before the advance. At the largest 64-bit value no higher number is left
    // to tell the new session's requests from earlier ones, so the installation fails.
    const bool exhausted = publish.generation == std::numeric_limits<std::uint64_t>::max();
    next_publish_request_generation(publish);
    if (exhausted)
        return err(kPublishGenerationsExhausted);
    publish.session = PublishSession{std::move(publish_token).value(), nullptr};

    return install_download_access_token(app.download_request, account.access_token);
}

void apply_sign_in_event(AppState& app, SignInEvent event) {
    std::visit(
        [&app](auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, SignInAuthorizationUrl>) {
                // Only the current attempt's address reaches here.
                open_account_address(app, e.url, app.identity.attempt_counter);
            } else if constexpr (std::is_same_v<E, SignInSignedOut>) {
                // A sign-out that belongs to an earlier attempt must not tear down the work of the
                // attempt that replaced it.
                if (e.attempt_generation == app.identity.attempt_counter)
                    tear_down_collaboration_session(app);
            } else if constexpr (std::is_same_v<E, SignInFailed>) {
                tear_down_collaboration_session(app);
                // Set after the teardown, so that nothing the teardown does to the view can remove
                // the message.
                set_sign_in_failure_message(app.collaboration_view, AccountMessageSource::Other,
                                            e.failure);
            } else {
                // Takes whatever event type the branches above did not name and relies on it
                // having an `account`. The attempt, expiry and closing checks are made in
                // complete_sign_in.
                complete_sign_in(app, e.account);
            }
        },
        event);
}

}  // namespace

// Relies on repeated calls to notice the change: closing seen as true, true, false, true gives a
// reset, nothing, a rearmed flag and a second reset.
void run_closing_reset(AppState& app) {
    if (!app.monitor_set.window_closing) {
        app.closing_reset_done = false;
        return;
    }
    if (app.closing_reset_done)
        return;
    reset_collaboration_state(app);
    app.closing_reset_done = true;
}

void run_sign_in_step(AppState& app) {
    // Runs before the settings check, so finished openers are joined even when there are no
    // identity settings.
    collect_browser_openers(app);
    IdentityState& identity = app.identity;
    if (!identity.settings)
        return;
    const platform::Clock& clock = *app.collaboration_os.clock;
    // An event already waiting goes first; the deadline and the worker are looked at only when
    // there is none, and a later call gets to them.
    std::optional<SignInEvent> event = take_waiting_event(identity);
    if (!event) {
        if (session_deadline_passed(identity, clock)) {
            // Ended of a new generation, or Failed when the generations ran out. What was said
            // during the session ends with it.
            clear_account_message(app.collaboration_view, AccountMessageEvent::SignedOut);
            static_cast<void>(cancel_pending_sign_in(identity));
            event = take_waiting_event(identity);
        } else {
            // A received message need not leave an event, since stale ones are dropped, so the
            // slot is tested again below before the worker is polled.
            if (receive_sign_in_message(identity, clock))
                event = take_waiting_event(identity);
            if (!event) {
                poll_sign_in_worker(identity, clock);
                event = take_waiting_event(identity);
            }
        }
    }
    if (event)
        apply_sign_in_event(app, std::move(*event));
}

void tear_down_collaboration_session(AppState& app, CollaborationResetTrace* trace) {
    // Live sharing first, while the reads still hold the connection its share was sent on.
    note(trace, "stop live sharing");
    stop_live_sharing(app);
    start_live_share_revocation(app.live_sharing, app.collaboration_reads);
    release_collaboration_requests(app, trace);
    note(trace, "mark signed out");
    mark_collaboration_signed_out(app, trace);
    note(trace, "close remote view");
    close_remote_view(app);
}

void complete_sign_in(AppState& app, const SignedInAccount& account) {
    // Expiry is exclusive: a token that expires at this very instant is already dropped. All three
    // checks precede any change, so a dropped completion leaves the present session as it was.
    if (account.attempt_generation != app.identity.attempt_counter ||
        app.collaboration_os.clock->wall_now() >= account.expiry || app.monitor_set.window_closing)
        return;
    // The work of the session before has to end before its tokens are replaced, and the share's
    // revocation starts while the reads still hold the old connection.
    stop_upload_operation(app);
    stop_live_sharing(app);
    start_live_share_revocation(app.live_sharing, app.collaboration_reads);
    if (auto installed = install_session_tokens(app, account); !installed) {
        // Undoes a partial installation. Without it the reads could keep the new credential while
        // the publish requests or downloads had none.
        static_cast<void>(reset_collaboration_reads(app.collaboration_reads));
        next_publish_request_generation(app.publish_request);
        next_download_request_generation(app.download_request);
        set_account_message_from_service_error(app.collaboration_view, AccountMessageSource::Other,
                                               installed.error());
        return;
    }
    app.collaboration_reads.projects_reload = true;
    app.login_prompt_pending = false;
    app.login.form.failure.reset();
    clear_account_message(app.collaboration_view, AccountMessageEvent::SignInCompleted);
}

void reset_expired_session(AppState& app) {
    reset_collaboration_state(app);
    // Written after the reset, so the reset cannot take the message away.
    app.collaboration_view.account_message = std::string(kSessionExpiredText);
    app.collaboration_view.account_message_source = AccountMessageSource::Other;
}

void check_token_consistency(AppState& app) {
    if (!app.identity.settings || app.identity.status.kind != SignInStatus::Kind::SignedIn)
        return;
    // All three clients must hold their token; testing `publish.session` first also guards the
    // access to its token.
    const PublishRequestState& publish = app.publish_request;
    const bool complete = app.collaboration_reads.sign_in_credential && publish.session &&
                          publish.session->token && app.download_request.credentials;
    if (complete)
        return;
    CollaborationViewState& view = app.collaboration_view;
    if (app.collaboration_reads.last_error) {
        // Formatted into a string of its own before the reset, because the error lives in the
        // reads that are about to be reset.
        std::string message = format_service_error(*app.collaboration_reads.last_error);
        reset_collaboration_state(app);
        view.account_message = std::move(message);
        view.account_message_source = AccountMessageSource::Other;
        return;
    }
    // Without a read error, the message that said why a token is missing (a completion's
    // failure earlier in this frame) is what the operator must still see.
    std::optional<std::string> account_message = view.account_message;
    // Saved and restored together with the text, so the message keeps the source that later
    // decides when it is cleared.
    const AccountMessageSource source = view.account_message_source;
    std::optional<std::string> sign_in_error = view.sign_in_error;
    reset_collaboration_state(app);
    view.account_message = std::move(account_message);
    view.account_message_source = source;
    view.sign_in_error = std::move(sign_in_error);
}

}  // namespace morvel
