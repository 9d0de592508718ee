/*
 * Runs one verified download at a time away from the GUI thread and turns its end into state and a
 * status line. A start checks the request, hands a worker thread everything it needs and keeps the
 * receiving end in the state's slot. The thread downloads, gives the job back and sends a single
 * outcome, which the GUI side picks up by polling collect_download_outcome. An outcome counts only
 * while the slot's generation equals the state's, so a sign-in change can outdate a running
 * download without waiting for it. The folder helpers serve the step before a start, when the
 * operator picks where the files go.
 */
#include "app/collaboration/investigation/download_worker.hpp"

#include <limits>
#include <utility>

#include "app/collaboration/recording_metadata.hpp"
#include "app/collaboration/service_transport.hpp"
#include "support/hex.hpp"
#include "support/text_helpers.hpp"

namespace morvel {
namespace {

// A path that ends in a separator has an empty filename, so "/data/x/" is refused just as
// "/data/.." is.
bool is_plain_folder_name(const std::filesystem::path& name) {
    return !name.empty() && name != "." && name != "..";
}

bool asks_for_sign_in(const ServiceError& error) {
    return error.kind == ServiceError::Kind::SignInRequired;
}

}  // namespace

Result<void, ServiceError> start_verified_download(DownloadRequestState& state,
                                                   const Recording& recording,
                                                   const std::filesystem::path& destination,
                                                   const platform::OsSeam& os) {
    // A worker that has finished but was not yet collected still fills the slot, so
    // collect_download_outcome must run before the next start.
    if (state.worker)
        return err(ServiceError::of(ServiceError::Kind::StillFinishing));
    if (auto valid = validate_recording_metadata(recording); !valid)
        return valid;
    if (!recording.can_view || !recording.can_download)
        return err(ServiceError::of(ServiceError::Kind::AccessDenied));
    if (!destination.is_absolute() || !is_plain_folder_name(destination.filename()))
        return err(kDownloadDestinationRefused);
    if (!state.service_address)
        return err(kDownloadServiceMissing);
    if (!state.credentials)
        return err(ServiceError::of(ServiceError::Kind::SignInRequired));

    auto [sender, receiver] = make_channel<DownloadOutcome>(1);
    DownloadRequest request{*state.service_address,
                            state.credentials,
                            make_cancel_flag(),
                            make_cancel_flag(),
                            std::make_shared<DownloadProgress>(),
                            recording,
                            destination,
                            std::move(sender),
                            os};
    // These handles are taken before the request moves into the thread's closure below. The stored
    // generation later tells a current outcome from a superseded one.
    DownloadWorkerSlot slot{std::move(receiver), request.cancel, request.release_cancel,
                            request.progress, {}, state.generation};
    auto thread = os.spawn("morvel-download", [request = std::move(request)]() mutable {
        run_download_worker(std::move(request));
    });
    if (!thread)
        return err(ServiceError::of(ServiceError::Kind::WorkerStopped));
    slot.thread = std::move(thread).value();
    // The state is first written here, once the thread exists; a failed spawn only drops the local
    // slot and leaves the earlier result readable.
    state.worker = std::move(slot);
    state.target = DownloadTarget{recording, destination};
    state.last_result.reset();
    state.release_error.reset();
    state.last_error.reset();
    return {};
}

void next_download_request_generation(DownloadRequestState& state) {
    state.credentials.reset();
    if (state.worker) {
        // Both flags are raised because the job release runs under the same forgotten sign-in as
        // the transfer. The slot stays filled, so no second worker can start beside the one
        // winding down.
        request_cancel(*state.worker->cancel);
        request_cancel(*state.worker->release_cancel);
    }
    state.target.reset();
    state.last_error.reset();
    // The counter must not wrap, or an old slot's generation could match again. At the maximum the
    // number stays equal to the slot's, and the cleared target is then what makes
    // collect_download_outcome drop the old download.
    if (state.generation < std::numeric_limits<std::uint64_t>::max())
        ++state.generation;
    else
        state.last_error = kDownloadGenerationsExhausted;
}

Result<void, ServiceError> install_download_access_token(DownloadRequestState& state,
                                                         std::string_view token) {
    if (!state.service_address)
        return err(kDownloadServiceNotConfigured);
    // The holder is made before the generation step, so a refused token leaves a running download
    // untouched.
    auto holder = make_shared_access_token(token);
    if (!holder)
        return err(std::move(holder).error());
    // Read before the step, since afterwards a counter that just reached the maximum looks like
    // one already stuck there. One below the maximum still installs the token; at the maximum it
    // is refused.
    const bool exhausted = state.generation == std::numeric_limits<std::uint64_t>::max();
    next_download_request_generation(state);
    if (exhausted)
        return err(kDownloadGenerationsExhausted);
    state.credentials = std::move(holder).value();
    return {};
}

Result<void, ServiceError> release_download_job(const ServiceCall& call, std::string_view job_id) {
    auto reply =
        send_bodyless_request(call, ServiceMethod::Delete, {"v1", "downloads", std::string(job_id)});
    if (!reply)
        return err(std::move(reply).error());
    auto answer = read_service_reply(call, *reply.value(), true, decode_cancellation);
    if (!answer)
        return err(std::move(answer).error());
    // A reply can decode well and still decline, so the job counts as released only when no
    // refusal is found.
    if (cancellation_refusal(answer.value()))
        return err(kDownloadReleaseUnconfirmed);
    return {};
}

void run_download_worker(DownloadRequest request) {
    DownloadOutcome outcome;
    auto call = prepare_service_call(request.address, request.credentials, request.cancel,
                                     request.os);
    // Without a call there is no job, so the release keeps its default success and only the result
    // carries the error.
    if (!call) {
        outcome.result = err(std::move(call).error());
    } else {
        // Held apart from the result, so a download that failed can still name the job to release.
        std::optional<ResourceId> job_id;
        outcome.result = download_verified_raw(call.value(), request.recording,
                                               request.destination, *request.progress, job_id,
                                               {request.os.clock, request.os.files});
        if (job_id) {
            // A cancelled download still gives its job back: the release has a flag of its own.
            ServiceCall release = call.value();
            release.cancel = request.release_cancel;
            outcome.release = release_download_job(release, *job_id);
        }
    }
    // A reset state has dropped the receiver: the outcome goes nowhere.
    (void)request.outcome.try_send(outcome);
}

std::optional<std::string> collect_download_outcome(DownloadRequestState& state) {
    if (!state.worker || !state.worker->thread.is_finished())
        return std::nullopt;
    DownloadWorkerSlot slot = std::move(*state.worker);
    state.worker.reset();
    // The slot is already empty here, so a new download can start even when this outcome is
    // dropped.
    if (slot.generation != state.generation || !state.target)
        return std::nullopt;
    // The default result is WorkerStopped, so a thread that ended without sending is reported as a
    // failure.
    DownloadOutcome outcome;
    if (auto sent = slot.outcome.try_recv())
        outcome = std::move(*sent);
    if ((!outcome.result && asks_for_sign_in(outcome.result.error())) ||
        (!outcome.release && asks_for_sign_in(outcome.release.error())))
        state.credentials.reset();
    state.last_result = outcome.result;
    if (!outcome.result)
        state.last_error = outcome.result.error();
    if (!outcome.release)
        state.release_error = outcome.release.error();
    else
        state.release_error.reset();
    return download_status_text(*state.target, outcome.result, outcome.release);
}

// A complete 2048-byte download titled "Boot" into /d/x reads "Boot: verified 2048 raw bytes in
// /d/x. Complete selected recording." A failed release is appended to either form, since it does
// not undo a verified download.
std::string download_status_text(const DownloadTarget& target,
                                 const Result<DownloadJob, ServiceError>& result,
                                 const Result<void, ServiceError>& release) {
    std::string text = target.recording.title;
    const std::string folder = target.destination.string();
    if (result) {
        text += ": verified ";
        text += std::to_string(result->total_bytes);
        text += " raw bytes in ";
        text += folder;
        text += ". ";
        text += result->complete ? "Complete selected recording."
                                 : "Verified snapshot; source completeness is not established.";
    } else {
        text += ": download incomplete: ";
        text += format_service_error(result.error());
        // The error's own sentence usually ends with its full stop; one stop joins them.
        text = as_sentence(std::move(text));
        text += " Any partial files remain in ";
        text += folder;
        text += ".";
    }
    if (!release) {
        text += " Temporary server snapshot cleanup is pending: ";
        text += format_service_error(release.error());
    }
    return as_sentence(std::move(text));
}

std::optional<std::string_view> download_folder_refusal(const PendingDownload& pending,
                                                        const DownloadFolderAnswerFacts& facts) {
    // Session facts are judged before the recording, so an operator who signed out and closed the
    // view is told that the selection expired.
    if (facts.requester != pending.monitor_id || facts.monitor_set_closing ||
        !facts.monitor_open || !facts.signed_in ||
        facts.sign_in_generation != pending.sign_in_generation || !facts.credentials_present)
        return kDownloadSelectionExpiredText;
    if (facts.open_recording == nullptr)
        return kDownloadRecordingClosedText;
    if (facts.open_recording->id != pending.recording.id || !facts.open_recording->can_download)
        return kDownloadRecordingChangedText;
    return std::nullopt;
}

std::string download_folder_name(std::string_view recording_id,
                                 std::span<const std::uint8_t, 8> random) {
    // Id "r1" with the bytes 0 to 7 gives "Morvel-r1-0001020304050607".
    return "Morvel-" + std::string(recording_id) + "-" + encode_hex_lower(random);
}

}  // namespace morvel
