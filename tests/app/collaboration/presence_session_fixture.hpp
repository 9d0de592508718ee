// A presence session on injected clocks whose operations are recorded instead of run: the
// test sees every operation started and answers it through the worker's own channel.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/collaboration/presence/presence_commands.hpp"
#include "app/collaboration/presence/presence_protocol.hpp"
#include "app/collaboration/presence/presence_session.hpp"

namespace morvel::presence_fixture {

using namespace std::chrono_literals;

inline constexpr std::uint64_t kStartUnix = 1'800'000'000;
// Each id is 32 characters of one letter, so they differ from each other and a mismatch is easy to
// read in a failure message.
inline const ResourceId kOwnLease = std::string(32, 'a');
inline const ResourceId kOwnPrincipal = std::string(32, 'b');
inline const ResourceId kFence = std::string(32, 'c');
inline const ResourceId kOtherFence = std::string(32, 'd');
inline const ResourceId kInstance = std::string(32, 'e');

inline Recording viewed_recording() {
    Recording r;
    r.id = "0123456789abcdef0123456789abcdef";
    r.organization_id = r.project_id = r.stream_id = std::string(32, '1');
    r.epoch = 1;
    r.first_sequence = 1;
    r.next_sequence = 1;
    r.title = "Remote";
    r.state = "open";
    r.can_view = true;
    return r;
}

// Every call makes a new object. The default view id 7 is the one a test has to use for a view
// that should match this link.
inline SharedPresenceViewLink make_link(std::uint64_t view_id = 7) {
    auto link = std::make_shared<PresenceViewLink>();
    link->recording = viewed_recording();
    link->view_id = view_id;
    return link;
}

// By default this is the session's own principal and lease, so a test that needs another person
// must overwrite principal_id. The anchor names record 3 of viewed_recording, which is the
// sequence a follower's lookup asks for.
inline Presenter presenter(std::uint64_t revision, std::uint64_t expires,
                           const ResourceId& fence = kFence, std::string query = "boot",
                           std::vector<LogLevel> levels = {LogLevel::Error}) {
    Presenter p;
    p.principal_id = kOwnPrincipal;
    p.presence_lease_id = kOwnLease;
    p.fence_id = fence;
    p.revision = revision;
    p.expires_unix_seconds = expires;
    p.anchor = Anchor{viewed_recording().id, viewed_recording().stream_id, 1, "morvel-line-v1", 3};
    p.filters = Filters{std::move(query), std::move(levels)};
    return p;
}

// Records every operation a session starts and holds the sending end of the last one's
// answer. A default thread handle counts as finished, so an answer is taken once it is sent.
struct OperationRecorder {
    std::vector<PresenceOperation> started;
    std::optional<Sender<PresenceAnswer>> answer_slot;
    SharedCancelFlag last_cancel;

    // The starter captures this, so the recorder must outlive the session's use of it. It can be
    // installed again after a test has put in a starter of its own.
    void install(PresenceSessionState& session) {
        session.starter =
            [this](SharedPresenceViewLink link,
                   PresenceOperation operation) -> Result<PresenceWorker, PresenceError> {
            started.push_back(operation);
            auto [sender, receiver] = make_channel<PresenceAnswer>(1);
            answer_slot.emplace(std::move(sender));
            // The worker and last_cancel share one flag, so a test can see whether the session
            // cancelled the operation.
            last_cancel = make_cancel_flag();
            return PresenceWorker{std::move(receiver), std::move(link), last_cancel, {}, {}};
        };
    }
    // Needs a started operation whose answer is still open, since answer_slot is used without a
    // check. Resetting it closes the channel after the one value.
    void send(PresenceAnswer value) {
        answer_slot->try_send(std::move(value));
        answer_slot.reset();
    }
    // Valid only once an operation has been started, because back() on an empty vector is
    // undefined.
    std::size_t last_index() const { return started.back().value.index(); }
};

// Keep it where it was built: the session holds a pointer to clock, and the starter captures this.
// The clock is declared before the session and is therefore destroyed after it.
struct Harness : OperationRecorder {
    platform::ManualClock clock{platform::WallTime(std::chrono::seconds(kStartUnix)),
                                platform::MonotonicTime(1000s)};
    PresenceSessionState session;

    Harness() {
        session.os.clock = &clock;
        session.view_link = make_link();
        install(session);
    }

    // Gives 0 when there is no Unix time, as with a wall clock before 1970, so leases made then
    // expire at just expires_in.
    std::uint64_t unix_now() const { return presence_unix_now(clock).value_or(0); }

    Lease lease(std::uint64_t expires_in = 30) const {
        return Lease{kOwnLease, kOwnPrincipal, unix_now() + expires_in};
    }
    PresenceSnapshot snapshot(std::uint64_t expires_in = 30,
                              std::optional<Presenter> current = std::nullopt,
                              bool can_present = true) const {
        return PresenceSnapshot{
            lease(expires_in), {lease(expires_in)}, std::move(current), can_present};
    }

    // Answers the running operation and collects it; the error goes through the policy.
    std::optional<PresenceError> answer(PresenceAnswer value) {
        send(std::move(value));
        // Returns the operation's error, or nothing if it succeeded. The policy has already run by
        // the time the caller sees the error, so the session's state can be checked at once.
        auto error = collect_presence_worker(session, true);
        if (error)
            end_presence_failure(session, *error);
        return error;
    }
    std::optional<PresenceError> reply(PresenceReply value) {
        return answer(PresenceAnswer{std::move(value)});
    }

    // Joins with a lease that expires `expires_in` seconds from now.
    void join(std::uint64_t expires_in = 30, std::optional<Presenter> current = std::nullopt) {
        // A failed ASSERT leaves only this function. The calling test goes on, with a session that
        // has not joined.
        ASSERT_TRUE(apply_presence_command(session, {}, {PresenceCommand::JoinCollaboration{}}));
        reply({PresenceReply::Joined{kInstance, snapshot(expires_in, std::move(current))}});
    }

    Result<void, PresenceError> command(PresenceCommand command) {
        // Expiry runs first, so a command does not act on a presentation whose time has already
        // passed.
        expire_presentations(session);
        return apply_presence_command(session, {}, std::move(command));
    }
};

// Reads the effects without removing them, so counts grow over a whole test and include those of
// earlier steps.
template <class Effect>
std::vector<Effect> effects_of(const PresenceSessionState& session) {
    std::vector<Effect> out;
    for (const auto& effect : session.effects)
        if (const auto* e = std::get_if<Effect>(&effect.value))
            out.push_back(*e);
    return out;
}

}  // namespace morvel::presence_fixture
