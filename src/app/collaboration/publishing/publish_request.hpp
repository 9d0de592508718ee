// The publish request worker: every service request of a publication runs on one
// `morvel-publish-request` thread per operation (reconcile a saved upload, register the
// recording, upload a run of raw blocks, finalize with the raw manifest), which sends back
// exactly one answer. PublishRequestState holds the one running request with the service
// address, the signed-in session and the request generation; answers of an older generation
// or of a cancelled request are dropped unread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/service_address.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/local_publication/account_binding.hpp"
#include "app/local_publication/catalog_entry.hpp"
#include "app/local_publication/publish_target.hpp"
#include "app/local_publication/upload_source.hpp"
#include "app/wire/recording.hpp"
#include "app/wire/upload.hpp"
#include "domain/journal/raw_journal_format.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr char kPublishRequestWorkerName[] = "morvel-publish-request";

inline constexpr ServiceError kPublishGenerationsExhausted =
    ServiceError::invalid("Publishing request generations exhausted. Restart before reconnecting.");

// What the service is found to hold against the capture, said alike by the reconciliation of a
// saved upload and by the check of a request refused as already done.
inline constexpr ServiceError kReceiptConflict =
    ServiceError::invalid("A remote receipt conflicts with the original capture. Upload paused.");
inline constexpr ServiceError kPageChanged =
    ServiceError::invalid("The reconciliation receipt page changed or is incomplete.");
inline constexpr ServiceError kSealedConflict =
    ServiceError::invalid("The sealed recording conflicts with the saved original manifest.");
// The most receipts one page may hold.
inline constexpr std::size_t kReceiptPageMax = 64;

struct ReconcileOperation {
    CatalogEntry entry;
    std::shared_ptr<const SelectedUploadSource> source;
    // Set for the check of a run the service refused as already held: the run as it was sent,
    // right after the entry's acknowledged position. The check then reads only the receipts of
    // the acknowledged block and of the run and compares them with the saved receipt and with
    // these blocks; without it every receipt is read and matched with the whole journal.
    std::shared_ptr<const std::vector<RawBlock>> refused_run;
};
struct RegisterOperation {};
struct UploadOperation {
    std::shared_ptr<const std::vector<RawBlock>> blocks;
    std::uint64_t first_ordinal = 0;
};
// The final raw manifest has the fields of the saved one.
struct FinalizeOperation {
    SavedManifest manifest;
};
using PublishOperation =
    std::variant<ReconcileOperation, RegisterOperation, UploadOperation, FinalizeOperation>;

// What the service holds after a request that changes it was refused as already done (409),
// read instead of sending the request again: its earlier send may have been carried out with
// its reply lost on the way.
// The recording's creation: the target's recording, open and still empty.
struct RegisterCheck {};
// The finalize: the target's recording sealed exactly as the manifest states.
struct FinalizeCheck {
    SavedManifest manifest;
};
// A run of blocks (a share without a saved entry): the receipts from the run's first ordinal,
// matched block by block with the run.
struct RunCheck {
    std::shared_ptr<const std::vector<RawBlock>> blocks;
    std::uint64_t first_ordinal = 0;
};
using LostReplyCheck = std::variant<RegisterCheck, FinalizeCheck, RunCheck>;

struct ReconcileOutcome {
    std::optional<UploadReceipt> receipt;  // the last block the service holds, matched locally
    Position position;  // the service's committed cursor, or the target's first position
    bool registered = false;
    bool sealed = false;  // sealed, and matching the saved final manifest
    friend bool operator==(const ReconcileOutcome&, const ReconcileOutcome&) = default;
};

struct Reconciled {
    ReconcileOutcome outcome;
};
struct Registered {
    Recording recording;
};
struct Uploaded {
    UploadReceipt receipt;  // of the run's last block
};
struct Finalized {
    Recording recording;
};
struct PublishFailed {
    ServiceError error;
};
using PublishAnswer = std::variant<Reconciled, Registered, Uploaded, Finalized, PublishFailed>;

// The signed-in session that publish requests are made with.
struct PublishSession {
    SharedAccessToken token;
    std::shared_ptr<const AccountBinding> account;
};

// The request in flight.
struct PublishRequestSlot {
    Receiver<PublishAnswer> answer;  // room for one answer
    PublishTarget target;
    SharedCancelFlag cancel;
    WorkerHandle<void> thread;
    std::uint64_t generation = 0;
};

struct PublishRequestState {
    std::optional<PublishRequestSlot> worker;
    std::optional<ServiceAddress> service_address;
    std::optional<PublishSession> session;
    std::uint64_t generation = 0;
    std::optional<ServiceError> last_error;
};

// A taken answer with the target its request was started for.
struct TakenPublishAnswer {
    PublishTarget target;
    PublishAnswer answer;
};

// Starts the worker for one operation. Refusals, in order: a request runs (StillFinishing),
// no service address (Message), no session (SignInRequired), the thread cannot start
// (WorkerStopped). A refusal drops the operation and changes nothing else.
Result<void, ServiceError> start_publish_request(PublishRequestState& state,
                                                 const PublishTarget& target,
                                                 PublishOperation operation,
                                                 const platform::OsSeam& os = {});

// Starts the worker for one check of a refused request, with the refusals of
// start_publish_request.
Result<void, ServiceError> start_lost_reply_check(PublishRequestState& state,
                                                  const PublishTarget& target, LostReplyCheck check,
                                                  const platform::OsSeam& os = {});

// Checks the final manifest against the target before anything starts, then starts Finalize.
Result<void, ServiceError> start_finalize_request(PublishRequestState& state,
                                                  const PublishTarget& target,
                                                  const SavedManifest& manifest,
                                                  const platform::OsSeam& os = {});

// Exactly 64 lower-case hexadecimal digits.
bool is_sha256_hex(std::string_view text);

// The target allows publishing (else AccessDenied), and its range and title are valid.
Result<void, ServiceError> check_publish_target(const PublishTarget& target);

// The checks of start_finalize_request: the target's permission, its range and title, and
// the manifest against the range.
Result<void, ServiceError> check_final_manifest(const PublishTarget& target,
                                                const SavedManifest& manifest);

// Forgets the session, raises the running request's cancel flag (the slot stays until its
// thread ends), clears the last error and advances the generation; at the largest generation
// it stores the exhaustion error instead.
void next_publish_request_generation(PublishRequestState& state);

// The answer of a finished worker, never waiting. An answer of an older generation or of a
// cancelled request is dropped unread; a worker that ended without answering is a Failed
// WorkerStopped. A Failed answer is also kept as the state's last error.
std::optional<TakenPublishAnswer> take_publish_answer(PublishRequestState& state);

// What the worker thread is started with.
struct PublishWorkerStart {
    Sender<PublishAnswer> answer;
    ServiceAddress address;
    SharedAccessToken token;
    SharedCancelFlag cancel;
    PublishTarget target;
    std::variant<PublishOperation, LostReplyCheck> job;
    platform::OsSeam os;
};

// The thread body: prepares the call (a failure is the answer, and the job is never run), runs
// the operation or the check once and sends its answer; an answer nobody waits for is dropped.
void run_publish_request_worker(PublishWorkerStart start);

// The operation as a fixed sequence of requests, each reply checked against what was sent
// and against the local journal.
PublishAnswer run_publish_request(const ServiceCall& call, const PublishTarget& target,
                                  PublishOperation operation);

// The check's reads and the answer they give: Registered, Finalized or Uploaded (the receipt of
// the last block of the run's held prefix) when the service holds what the refused request
// asked for; Failed with Conflict when it holds nothing of it; Failed with the reason when it
// holds something else.
PublishAnswer run_lost_reply_check(const ServiceCall& call, const PublishTarget& target,
                                   const LostReplyCheck& check);

// The receipt names this block: its ordinal and the block's coordinates, length and digest
// (`digest`: the block's SHA-256 in lower-case hex).
bool receipt_matches(const UploadReceipt& receipt, std::uint64_t ordinal, const RawBlock& block,
                     std::string_view digest);

// The recording is sealed exactly as the manifest states: its cursor, length, digest and clean
// flag.
bool recording_sealed_as(const PublishTarget& target, const Recording& recording,
                         const SavedManifest& manifest);

// The registered recording is the target's: the same ids, boundary, title and restriction.
Result<void, ServiceError> check_recording_boundary(const PublishTarget& target,
                                                    const Recording& recording);
// Metadata rules, then the boundary, then view and upload permission.
Result<void, ServiceError> check_upload_recording(const PublishTarget& target,
                                                  const Recording& recording);
// The same source, cursor, state and seal.
bool recordings_equal(const Recording& a, const Recording& b);

}  // namespace morvel
