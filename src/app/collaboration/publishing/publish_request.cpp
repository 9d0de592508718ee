/*
 * Runs the service requests of a publication one at a time on a background thread and checks
 * targets, manifests and recordings against each other. A start function passes its job to
 * start_publish_worker, which fills the state's worker slot; the thread prepares the service call,
 * runs the operation or the lost-reply check and sends one answer through a channel.
 * take_publish_answer empties the slot once the thread has ended, and until then a further start
 * is refused. Answers are matched to the state by the generation and cancel flag kept in the slot.
 */
#include "app/collaboration/publishing/publish_request.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/collaboration/spawn_job.hpp"

#include "app/collaboration/recording_metadata.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "support/counter.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"
#include "support/text_rules.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;

// Exclusive upper bound for epochs, sequences, offsets and byte totals: 2^63 - 1 is the largest
// value that passes, so an accepted value also fits a signed 64-bit integer.
constexpr std::uint64_t kRequestCoordinateBound = std::uint64_t{1} << 63;
constexpr std::size_t kTitleMaxChars = 120;

}  // namespace

bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 && decode_hex_lower(text).has_value();
}

namespace {

// Both public start functions end here. The job variant carries either an operation or a
// lost-reply check, so one slot serves both kinds and they cannot run side by side for the same
// state.
Result<void, ServiceError> start_publish_worker(PublishRequestState& state,
                                                const PublishTarget& target,
                                                std::variant<PublishOperation, LostReplyCheck> job,
                                                const platform::OsSeam& os) {
    if (state.worker)
        return err(ServiceError::of(Kind::StillFinishing));
    if (!state.service_address)
        return err(ServiceError::message("Configure a collaboration service address."));
    if (!state.session)
        return err(ServiceError::of(Kind::SignInRequired));

    // The flag is shared between the thread and the slot, which is how
    // next_publish_request_generation reaches a request that is already running.
    auto cancel = make_cancel_flag();
    // Room for one answer is enough, because the worker sends once and nobody has to be reading at
    // that moment.
    auto [sender, receiver] = make_channel<PublishAnswer>(1);
    PublishWorkerStart start{std::move(sender),
                             *state.service_address,
                             state.session->token,
                             cancel,
                             target,
                             std::move(job),
                             os};
    auto thread = spawn_transfer_job(os, kPublishRequestWorkerName, std::move(start),
                                     run_publish_request_worker);
    if (!thread)
        return err(ServiceError::of(Kind::WorkerStopped));
    // The slot is filled only after the thread exists, so a failed spawn leaves the state free for
    // another attempt. It records the generation of this moment, which take_publish_answer
    // compares later.
    state.worker = PublishRequestSlot{std::move(receiver), target, std::move(cancel),
                                      std::move(thread.value()), state.generation};
    state.last_error.reset();
    return {};
}

}  // namespace

Result<void, ServiceError> start_publish_request(PublishRequestState& state,
                                                 const PublishTarget& target,
                                                 PublishOperation operation,
                                                 const platform::OsSeam& os) {
    return start_publish_worker(state, target, std::move(operation), os);
}

Result<void, ServiceError> start_lost_reply_check(PublishRequestState& state,
                                                  const PublishTarget& target, LostReplyCheck check,
                                                  const platform::OsSeam& os) {
    return start_publish_worker(state, target, std::move(check), os);
}

Result<void, ServiceError> check_publish_target(const PublishTarget& target) {
    if (!target.can_publish)
        return err(ServiceError::of(Kind::AccessDenied));
    // A first sequence of 0 is refused, while an epoch or offset of 0 is allowed: sequence 1 at
    // offset 0 passes.
    if (target.first_sequence == 0 || target.epoch >= kRequestCoordinateBound ||
        target.first_sequence >= kRequestCoordinateBound ||
        target.first_offset >= kRequestCoordinateBound ||
        !is_bounded_display_text(target.title, kTitleMaxChars)) {
        return err(ServiceError::invalid("The requested publishing range or title is invalid."));
    }
    return {};
}

Result<void, ServiceError> check_final_manifest(const PublishTarget& target,
                                                const SavedManifest& manifest) {
    if (auto checked = check_publish_target(target); !checked)
        return checked;
    constexpr ServiceError kMismatch =
        ServiceError::invalid("The final raw manifest does not match the publishing boundary.");
    // These bounds come before the sums below: two values under 2^63 add up to less than 2^64, and
    // last_sequence + 1 cannot wrap.
    if (!is_sha256_hex(manifest.sha256) || manifest.last_ordinal >= kRequestCoordinateBound ||
        manifest.last_sequence >= kRequestCoordinateBound ||
        manifest.total_bytes >= kRequestCoordinateBound) {
        return err(kMismatch);
    }
    const auto after_last = checked_add(target.first_sequence, manifest.last_ordinal);
    // Sequences are consecutive and ordinals count from 1, so the sum is the sequence after the
    // last block. With first_sequence 10 and last_ordinal 3 the blocks are 10, 11 and 12, and
    // last_sequence must be 12. With no blocks it must be 9.
    if (!after_last || *after_last != manifest.last_sequence + 1)
        return err(kMismatch);
    const auto end_offset = checked_add(target.first_offset, manifest.total_bytes);
    if (!end_offset || *end_offset >= kRequestCoordinateBound)
        return err(kMismatch);
    // The sequence that follows the last block must stay below the bound too, which rules out the
    // largest value the earlier test let through.
    if (manifest.last_sequence == kRequestCoordinateBound - 1)
        return err(kMismatch);
    // An empty recording has neither blocks nor bytes, so one count being zero while the other is
    // not is a contradiction.
    if ((manifest.last_ordinal == 0) != (manifest.total_bytes == 0))
        return err(kMismatch);
    return {};
}

Result<void, ServiceError> start_finalize_request(PublishRequestState& state,
                                                  const PublishTarget& target,
                                                  const SavedManifest& manifest,
                                                  const platform::OsSeam& os) {
    // The manifest is judged before the worker slot is looked at, so a bad manifest is reported as
    // such even while another request is running.
    if (auto checked = check_final_manifest(target, manifest); !checked)
        return checked;
    return start_publish_request(state, target, FinalizeOperation{manifest}, os);
}

void next_publish_request_generation(PublishRequestState& state) {
    // Without a session start_publish_worker refuses, so nothing new starts until another session
    // is stored.
    state.session.reset();
    // Cancelling only raises the flag. The thread may run on for a while, and its slot is left for
    // take_publish_answer to collect.
    if (state.worker)
        request_cancel(*state.worker->cancel);
    state.last_error.reset();
    // Wrapping to 0 would make old generation numbers current again, so the counter stays at its
    // maximum and the error is stored.
    if (state.generation == std::numeric_limits<std::uint64_t>::max()) {
        state.session.reset();
        state.last_error = kPublishGenerationsExhausted;
        return;
    }
    ++state.generation;
}

std::optional<TakenPublishAnswer> take_publish_answer(PublishRequestState& state) {
    // The end of the thread counts, not the arrival of its answer. A poll in between returns
    // nothing and leaves the slot as it is, so the caller can simply ask again.
    if (!state.worker || !state.worker->thread.is_finished())
        return std::nullopt;
    // The slot is emptied before the answer is judged, so a stale answer also makes room for the
    // next request.
    PublishRequestSlot slot = std::move(*state.worker);
    state.worker.reset();
    slot.thread.release();
    // The generation alone is not enough: at its largest value it no longer advances, and then
    // only the cancel flag marks the answer as stale.
    if (slot.generation != state.generation || is_cancelled(*slot.cancel))
        return std::nullopt;
    // This default remains when the channel holds nothing, as after a thread that ended before
    // sending.
    PublishAnswer answer = PublishFailed{ServiceError::of(Kind::WorkerStopped)};
    (void)slot.answer.try_recv(answer);
    // Starting the request cleared last_error, so only a failure has to write it.
    if (const auto* failed = std::get_if<PublishFailed>(&answer))
        state.last_error = failed->error;
    return TakenPublishAnswer{std::move(slot.target), std::move(answer)};
}

// The start data is taken by value, so the target, the job and the sending end last until the
// answer is sent, whatever happens to the state meanwhile.
void run_publish_request_worker(PublishWorkerStart start) {
    auto call = prepare_service_call(std::move(start.address), std::move(start.token), start.cancel,
                                     start.os);
    PublishAnswer answer = PublishFailed{ServiceError::of(Kind::WorkerStopped)};
    if (!call)
        answer = PublishFailed{call.error()};
    else if (auto* operation = std::get_if<PublishOperation>(&start.job))
        answer = run_publish_request(call.value(), start.target, std::move(*operation));
    else
        answer =
            run_lost_reply_check(call.value(), start.target, std::get<LostReplyCheck>(start.job));
    // Nobody may be waiting any more: the answer is then dropped.
    (void)start.answer.try_send(answer);
}

// Leaves out the cursor, state and seal, which move as blocks are uploaded; recordings_equal
// covers those.
Result<void, ServiceError> check_recording_boundary(const PublishTarget& target,
                                                    const Recording& recording) {
    if (recording.id != target.recording || recording.stream_id != target.stream ||
        recording.organization_id != target.organization ||
        recording.project_id != target.project || recording.epoch != target.epoch ||
        recording.first_sequence != target.first_sequence ||
        recording.first_offset != target.first_offset || recording.title != target.title ||
        recording.restricted != target.restricted) {
        return err(ServiceError::invalid(
            "The service acknowledged a different recording or sharing boundary."));
    }
    return {};
}

// Adds the moving fields to the metadata, so Reconciliation notices a block or a seal that arrived
// between two of its reads.
bool recordings_equal(const Recording& a, const Recording& b) {
    return recording_metadata_equals(a, b) && a.next_sequence == b.next_sequence &&
           a.next_offset == b.next_offset && a.committed_ordinal == b.committed_ordinal &&
           a.state == b.state && a.final_sha256 == b.final_sha256 && a.final_clean == b.final_clean;
}

// ---- What the service holds after a request refused as already done ------------------------

namespace {

// The common answer when a read does not show the refused request's own effect.
PublishAnswer refusal_stands() {
    return PublishFailed{ServiceError::of(Kind::Conflict)};
}

// The creation's reply was lost when the recording is the target's, open and empty: what a
// creation leaves. A recording that holds anything was not made by the refused request.
PublishAnswer check_register(const ServiceCall& call, const PublishTarget& target) {
    auto recording = fetch_recording(call, target.recording);
    if (!recording)
        return PublishFailed{recording.error()};
    const Recording& r = recording.value();
    if (auto usable = check_upload_recording(target, r); !usable)
        return PublishFailed{usable.error()};
    if (r.state != "open" || r.committed_ordinal != 0 || r.next_sequence != target.first_sequence ||
        r.next_offset != target.first_offset) {
        return refusal_stands();
    }
    return Registered{std::move(recording).value()};
}

// The finalize's reply was lost when the recording is sealed exactly as the manifest states;
// sealed otherwise is a conflict with the manifest; still open, the refusal stands.
PublishAnswer check_finalize(const ServiceCall& call, const PublishTarget& target,
                             const SavedManifest& manifest) {
    auto recording = fetch_recording(call, target.recording);
    if (!recording)
        return PublishFailed{recording.error()};
    const Recording& r = recording.value();
    // Only the metadata and boundary are checked here, not the upload permission that
    // check_upload_recording asks for, as a finished recording takes no more blocks.
    if (auto valid = validate_recording_metadata(r); !valid)
        return PublishFailed{valid.error()};
    if (auto boundary = check_recording_boundary(target, r); !boundary)
        return PublishFailed{boundary.error()};
    if (r.state != "sealed")
        return refusal_stands();
    if (!recording_sealed_as(target, r, manifest))
        return PublishFailed{kSealedConflict};
    return Finalized{std::move(recording).value()};
}

// The receipts from the run's first ordinal on, one page: the run's held prefix is the lost
// acknowledgement of those blocks; a receipt with other bytes is the conflict.
PublishAnswer check_run(const ServiceCall& call, const PublishTarget& target, const RunCheck& run) {
    // Ordinals count from 1; a first ordinal of 0 would also make the subtraction below wrap.
    if (!run.blocks || run.blocks->empty() || run.first_ordinal == 0)
        return refusal_stands();
    auto page =
        fetch_chunk_page(call, target.recording,
                         {{"after", std::to_string(run.first_ordinal - 1)}, {"wait_ms", "0"}});
    if (!page)
        return PublishFailed{page.error()};
    const ChunkPage& p = page.value();
    if (auto usable = check_upload_recording(target, p.recording); !usable)
        return PublishFailed{usable.error()};
    if (p.chunks.empty())
        return refusal_stands();
    if (p.chunks.size() > kReceiptPageMax)
        return PublishFailed{kPageChanged};
    const std::vector<RawBlock>& blocks = *run.blocks;
    // The service may hold fewer blocks than the run or more, so only the common prefix is
    // compared. For a run of 5 and a page of 3 receipts, three are matched and the third is the
    // answer. Neither side is empty here, so held is at least 1 and held - 1 is a valid index.
    const std::size_t held = std::min(blocks.size(), p.chunks.size());
    for (std::size_t i = 0; i < held; ++i) {
        if (is_cancelled(*call.cancel))
            return PublishFailed{ServiceError::of(Kind::Cancelled)};
        if (!receipt_matches(p.chunks[i], run.first_ordinal + i, blocks[i],
                             encode_hex_lower(sha256(blocks[i].data))))
            return PublishFailed{kReceiptConflict};
    }
    return Uploaded{p.chunks[held - 1]};
}

}  // namespace

bool recording_sealed_as(const PublishTarget& target, const Recording& r, const SavedManifest& m) {
    // The service's cursor stands one past the data, so the last sequence is next_sequence - 1 and
    // the length is next_offset - first_offset: offsets 100 and 250 give 150 bytes. The tests
    // against 0 and first_offset come first so that neither subtraction wraps.
    return r.state == "sealed" && r.committed_ordinal == m.last_ordinal && r.next_sequence != 0 &&
           r.next_sequence - 1 == m.last_sequence && r.next_offset >= target.first_offset &&
           r.next_offset - target.first_offset == m.total_bytes && r.final_sha256 == m.sha256 &&
           r.final_clean == m.clean;
}

PublishAnswer run_lost_reply_check(const ServiceCall& call, const PublishTarget& target,
                                   const LostReplyCheck& check) {
    // Tested before the first read, so a check cancelled early sends no request of its own.
    if (is_cancelled(*call.cancel))
        return PublishFailed{ServiceError::of(Kind::Cancelled)};
    return std::visit(
        [&](const auto& c) -> PublishAnswer {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, RegisterCheck>)
                return check_register(call, target);
            else if constexpr (std::is_same_v<C, FinalizeCheck>)
                return check_finalize(call, target, c.manifest);
            else
                return check_run(call, target, c);
        },
        check);
}

}  // namespace morvel
