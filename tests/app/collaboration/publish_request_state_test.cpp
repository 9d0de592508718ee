// The publish request state without a service: the refusals of a start, the checks of a
// finalize before any thread, the generation, and a worker that ended without answering.
#include "app/collaboration/publishing/publish_request.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace morvel {
namespace {

using namespace std::chrono_literals;
using Kind = ServiceError::Kind;

// The finalize cases calculate from this boundary: with first sequence 3, three blocks end at
// sequence 5, and their bytes are added to offset 100.
PublishTarget target() {
    PublishTarget t;
    t.project = std::string(32, 'c');
    t.organization = std::string(32, 'b');
    t.can_publish = true;
    t.recording = std::string(32, 'a');
    t.stream = std::string(32, 'd');
    t.title = "Bench rig";
    t.epoch = 1;
    t.first_sequence = 3;
    t.first_offset = 100;
    return t;
}

// Holds both things a start asks for, a service address and a session, at the initial generation.
// A test takes one away to reach the matching refusal.
PublishRequestState ready_state() {
    PublishRequestState state;
    state.service_address = validate_service_origin("http://127.0.0.1:9/").value();
    state.session = PublishSession{make_shared_access_token("token").value(), nullptr};
    return state;
}

// A seam whose threads run a body that never calls the real one: the worker ends silently.
platform::OsSeam silent_workers() {
    platform::OsSeam os;
    // The request body is dropped without being run, so no connection is made and no answer is
    // sent. The thread itself is real and keeps its name, which lets the slot finish as usual.
    os.spawn = [](std::string name, std::function<void()>) {
        return spawn_worker(std::move(name), [] {});
    };
    return os;
}

// Polls until the worker's thread has ended, then takes exactly once. The 20 second limit keeps a
// stuck thread from hanging the test; the take still happens after it, and the caller's
// expectations then decide. With no worker in the slot the loop is skipped.
std::optional<TakenPublishAnswer> take_when_finished(PublishRequestState& state) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (state.worker && !state.worker->thread.is_finished() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    return take_publish_answer(state);
}

TEST(PublishRequestState, StartRefusesInOrderAndChangesNothing) {
    // Every case starts with this failing spawn. The first three must therefore be refused before
    // a thread is attempted, or they would report WorkerStopped like the last one.
    platform::OsSeam no_threads;
    no_threads.spawn = [](std::string, std::function<void()>)
        -> Result<WorkerHandle<void>, std::string> { return err(std::string("no threads")); };

    PublishRequestState running = ready_state();
    // The silent thread may already have ended when the cases run. The slot stays occupied until
    // its answer is taken, and that alone makes the next start report StillFinishing.
    ASSERT_TRUE(start_publish_request(running, target(), RegisterOperation{}, silent_workers()).ok());
    PublishRequestState no_address = ready_state();
    no_address.service_address.reset();
    PublishRequestState signed_out = ready_state();
    signed_out.session.reset();
    PublishRequestState fresh = ready_state();

    struct Case {
        const char* name;
        PublishRequestState* state;
        ServiceError error;
    };
    const std::vector<Case> cases = {
        {"a request runs", &running, ServiceError::of(Kind::StillFinishing)},
        {"no service address", &no_address,
         ServiceError::message("Configure a collaboration service address.")},
        {"signed out", &signed_out, ServiceError::of(Kind::SignInRequired)},
        {"no thread", &fresh, ServiceError::of(Kind::WorkerStopped)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // True only for the running state, whose slot must survive the refusal; the other three
        // must not gain one.
        const bool had_worker = c.state->worker.has_value();
        // None of the expected refusals is a Conflict, so finding it afterwards shows that a
        // refused start returns its error without storing it.
        c.state->last_error = ServiceError::of(Kind::Conflict);
        auto started = start_publish_request(*c.state, target(), RegisterOperation{}, no_threads);
        ASSERT_FALSE(started.ok());
        EXPECT_EQ(started.error(), c.error);
        EXPECT_EQ(c.state->worker.has_value(), had_worker);
        EXPECT_EQ(c.state->last_error, ServiceError::of(Kind::Conflict));
    }
    // Empties the slot that the refused start left in place.
    take_when_finished(running);
}

TEST(PublishRequestState, AWorkerThatEndedWithoutAnsweringIsAStoppedWorker) {
    PublishRequestState state = ready_state();
    ASSERT_TRUE(start_publish_request(state, target(), RegisterOperation{}, silent_workers()).ok());
    EXPECT_FALSE(state.last_error);
    // The missing answer is turned into a failure at the take: it carries the target the request
    // was started with, and the same error is also stored in last_error.
    auto taken = take_when_finished(state);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->target, target());
    ASSERT_TRUE(std::holds_alternative<PublishFailed>(taken->answer));
    EXPECT_EQ(std::get<PublishFailed>(taken->answer).error, ServiceError::of(Kind::WorkerStopped));
    EXPECT_EQ(state.last_error, ServiceError::of(Kind::WorkerStopped));
    EXPECT_FALSE(state.worker);
    // The first take emptied the slot, so a failure is reported once and a second take finds
    // nothing.
    EXPECT_FALSE(take_publish_answer(state));
}

TEST(PublishRequestState, ANewGenerationCancelsTheRunningRequestAndForgetsTheSession) {
    PublishRequestState state = ready_state();
    ASSERT_TRUE(start_publish_request(state, target(), RegisterOperation{}, silent_workers()).ok());
    // Planted so that the new generation has an error to clear.
    state.last_error = ServiceError::of(Kind::Conflict);
    next_publish_request_generation(state);
    EXPECT_EQ(state.generation, 1u);
    EXPECT_FALSE(state.session);
    EXPECT_FALSE(state.last_error);
    ASSERT_TRUE(state.worker);  // the slot stays until its thread has ended
    EXPECT_TRUE(is_cancelled(*state.worker->cancel));
    // The slot was filled under generation 0 and the state is now at 1, so even the WorkerStopped
    // failure of the previous test is not reported. The take still frees the slot.
    EXPECT_FALSE(take_when_finished(state));  // dropped unread
    EXPECT_FALSE(state.worker);
    // No thread seam is passed here: the start is refused for the missing session before it would
    // need one.
    EXPECT_EQ(start_publish_request(state, target(), RegisterOperation{}).error(),
              ServiceError::of(Kind::SignInRequired));
}

TEST(PublishRequestState, TheLargestGenerationIsKeptAndTheExhaustionStored) {
    PublishRequestState state = ready_state();
    // One more step would wrap the counter to 0 and make old generations look current. The value
    // stays where it is, but the session is still dropped, as the refused start at the end shows.
    state.generation = std::numeric_limits<std::uint64_t>::max();
    next_publish_request_generation(state);
    EXPECT_EQ(state.generation, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(state.last_error, kPublishGenerationsExhausted);
    EXPECT_EQ(format_service_error(*state.last_error),
              "Publishing request generations exhausted. Restart before reconnecting.");
    EXPECT_EQ(start_publish_request(state, target(), RegisterOperation{}).error(),
              ServiceError::of(Kind::SignInRequired));
}

TEST(PublishRequestState, FinalizeChecksTheManifestAgainstTheBoundaryBeforeAnyThread) {
    const std::string digest(64, 'e');
    // first sequence 3, first offset 100: blocks 3..5 hold 30 bytes.
    const SavedManifest good{3, 5, 30, digest, true};
    const ServiceError range = ServiceError::invalid("The requested publishing range or title is invalid.");
    const ServiceError mismatch =
        ServiceError::invalid("The final raw manifest does not match the publishing boundary.");
    // One past the largest signed 64-bit value. The cases below expect epochs, sequences and end
    // offsets that reach it to be refused.
    constexpr std::uint64_t k63 = std::uint64_t{1} << 63;

    struct Case {
        const char* name;
        std::function<void(PublishTarget&, SavedManifest&)> change;
        // Empty when the manifest must be accepted. An empty range is one of those: 3 + 0 - 1 = 2
        // with zero bytes.
        std::optional<ServiceError> error;
    };
    const std::vector<Case> cases = {
        {"as asked", [](PublishTarget&, SavedManifest&) {}, std::nullopt},
        {"empty range", [](PublishTarget&, SavedManifest& m) { m = {0, 2, 0, m.sha256, true}; },
         std::nullopt},
        {"cannot publish", [](PublishTarget& t, SavedManifest&) { t.can_publish = false; },
         ServiceError::of(Kind::AccessDenied)},
        {"first sequence 0", [](PublishTarget& t, SavedManifest&) { t.first_sequence = 0; }, range},
        {"epoch 2^63", [](PublishTarget& t, SavedManifest&) { t.epoch = k63; }, range},
        {"blank title", [](PublishTarget& t, SavedManifest&) { t.title = "  "; }, range},
        {"title of 121 characters",
         [](PublishTarget& t, SavedManifest&) { t.title = std::string(121, 'x'); }, range},
        {"upper-case digest",
         [](PublishTarget&, SavedManifest& m) { m.sha256 = std::string(64, 'E'); }, mismatch},
        {"short digest", [](PublishTarget&, SavedManifest& m) { m.sha256.pop_back(); }, mismatch},
        {"no blocks but bytes",
         [](PublishTarget&, SavedManifest& m) {
             // Sequence 2 is right for zero blocks after first sequence 3, so only the 5 bytes
             // contradict the empty range.
             m.last_ordinal = 0;
             m.last_sequence = 2;
             // In the later byte case, offset 100 + (2^63 - 100) lands exactly on 2^63, which is
             // already too far.
             m.total_bytes = 5;
         },
         mismatch},
        {"sequence off by one", [](PublishTarget&, SavedManifest& m) { m.last_sequence = 6; },
         mismatch},
        {"bytes reach 2^63",
         [](PublishTarget&, SavedManifest& m) { m.total_bytes = k63 - 100; }, mismatch},
        {"last sequence past 2^63",
         [](PublishTarget&, SavedManifest& m) {
             // The sum agrees, 3 + (2^63 - 1) - 1 = 2^63 + 1, so the refusal comes from the size
             // of the sequence and not from a mismatch.
             m.last_ordinal = k63 - 1;
             m.last_sequence = k63 + 1;
         },
         mismatch},
        {"largest last sequence",
         [](PublishTarget& t, SavedManifest& m) {
             // Again the sum agrees: (2^63 - 3) + 3 - 1 = 2^63 - 1. That last sequence is below
             // the limit, yet it is refused; the sequence following it would be 2^63.
             t.first_sequence = k63 - 3;
             m.last_ordinal = 3;
             m.last_sequence = k63 - 1;
         },
         mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PublishTarget t = target();
        SavedManifest m = good;
        c.change(t, m);
        auto checked = check_final_manifest(t, m);
        if (c.error) {
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error(), *c.error);
            // Refused before a thread: nothing runs and nothing is kept.
            PublishRequestState state = ready_state();
            // The state is ready in every other respect, so the error can only come from the
            // manifest check, and the start must pass it on unchanged. Accepted manifests are
            // never started here, which keeps the test free of threads and connections.
            EXPECT_EQ(start_finalize_request(state, t, m).error(), *c.error);
            EXPECT_FALSE(state.worker);
        } else {
            EXPECT_TRUE(checked.ok()) << format_service_error(checked.error());
        }
    }
}

}  // namespace
}  // namespace morvel
