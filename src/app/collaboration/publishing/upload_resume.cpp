/*
 * Moves a saved upload from its claim to a running publication as a state machine in which the
 * phase says what answer is awaited. reconcile_upload polls the catalog client and the source
 * thread and passes their answers to handlers that check them against the phase; where a step
 * needs a worker, its request is submitted before the next phase is set. An answer that does not
 * fit the phase ends in fail_upload_resume. Stopping can span several frames: cancellation is
 * requested first, and continue_stopping clears the state once the workers have ended.
 * PublishRequestState is shared with the running publication, so owns_publish_request tells whose
 * request is in flight.
 */
#include "app/collaboration/publishing/upload_resume.hpp"

#include <limits>
#include <utility>
#include <variant>

#include "app/collaboration/publishing/upload_status.hpp"
#include "support/hex.hpp"
#include "support/text_rules.hpp"

namespace morvel {

namespace {

// Counters are checked against this value before they grow, so that none of them wraps to zero.
constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
// The largest signed 64-bit value, the upper bound for the epoch, first sequence and first offset
// of a target.
constexpr std::uint64_t kSignedLargest = 9223372036854775807ULL;

constexpr const char* kOtherAccount = "The upload changed or belongs to another account.";
constexpr const char* kUnexpectedCatalog = "Unexpected catalog response during upload resume.";
constexpr const char* kUnexpectedSource = "Unexpected source validation result; resume stopped.";
constexpr const char* kNoReviewedUpload = "Saved upload is unavailable.";
constexpr const char* kNoValidatedSource = "Validated source is unavailable.";
constexpr const char* kCatalogStopped = "The catalog worker stopped.";
constexpr const char* kAuthorizationChanged =
    "Resume authorization changed. Review the saved upload again.";
constexpr const char* kUploadDisappeared = "Saved upload disappeared.";
constexpr const char* kLeaseDisappeared = "Source lease disappeared.";
constexpr const char* kCatalogLeaseDisappeared = "Catalog lease disappeared.";
constexpr const char* kOtherDestination =
    "The upload reconciliation result did not match its reviewed destination.";
constexpr const char* kSelectedDisappeared = "Validated source disappeared.";
constexpr const char* kResumeSourceDiffers = "The reconciled source differs from its saved upload.";
constexpr const char* kResumeOrdinalExhausted = "Upload ordinal exhausted.";
constexpr const char* kFinishReviewFirst = "Finish the current resume review first.";

constexpr ServiceError kMetadataInvalid =
    ServiceError::invalid("Saved upload metadata is invalid.");
constexpr ServiceError kRangeInvalid =
    ServiceError::invalid("The requested publishing range or title is invalid.");
constexpr ServiceError kOtherService =
    ServiceError::invalid("The saved upload belongs to another service.");

// The source worker's answer, once its thread has ended.
std::optional<UploadSourceReply> take_source_answer(UploadState& state) {
    // An unfinished thread is left alone, so the join below does not hold up the frame.
    if (!state.source_worker || !state.source_worker->thread.is_finished()) {
        return std::nullopt;
    }
    // The slot is emptied before the join, so each return below leaves no source worker behind;
    // continue_stopping and request_pending_uploads both depend on that.
    UploadSourceWorker worker = std::move(*state.source_worker);
    state.source_worker.reset();
    const bool ended_normally = worker.thread.join().has_value();
    UploadSourceReply reply;
    // After an abnormal end the reply channel is not read at all. A normal end without a reply is
    // reported the same way, as WorkerStopped.
    if (!ended_normally || worker.reply.try_recv(reply) != RecvStatus::Received) {
        return UploadSourceError::of(UploadSourceError::Kind::WorkerStopped);
    }
    // A validation that finished although its cancel was requested counts as cancelled, so no
    // review opens for it. Errors and selected sources pass through unchanged.
    if (std::holds_alternative<ValidatedUploadSource>(reply) && is_cancelled(*worker.cancel)) {
        return UploadSourceError::of(UploadSourceError::Kind::Cancelled);
    }
    return reply;
}

// A publish request that belongs to the running publication is left untouched. The ownership flag
// stays set here, because continue_stopping still has to collect the cancelled request.
void stop_now(UploadState& state, PublishRequestState& publish) {
    if (state.owns_publish_request) {
        cancel_owned_publish_request(publish);
    }
    abandon_upload_operation(state);
}

// Step L: the claimed entry must be this account's and unsealed; then its journal is checked.
void start_source_check(UploadState& state, CatalogEntry entry, PublishRequestState& publish) {
    // An entry already Complete is refused with the same sentence as a foreign one, since it has
    // nothing left to resume.
    if (!state.account || entry.account != *state.account ||
        entry.state == SavedUploadState::Complete) {
        fail_upload_resume(state, kOtherAccount, publish);
        return;
    }
    auto worker = start_upload_source_worker(state.storage_folder, entry.source, entry.proof,
                                             entry.target.identity, state.os);
    if (!worker) {
        fail_upload_resume(state, error_to_owned_message(std::move(worker.error())), publish);
        return;
    }
    // The entry becomes the reviewed upload only after its worker has started, so a failed start
    // leaves no half-begun review.
    state.source_worker = std::move(*worker);
    state.reviewed_upload = std::move(entry);
    state.phase = UploadPhase::CheckingSource;
}

// The initializers are positional, so their order must follow the member order of SavedReceipt.
SavedReceipt saved_receipt_of(const UploadReceipt& receipt) {
    return SavedReceipt{receipt.ordinal,     receipt.sequence,
                        receipt.offset,      receipt.received_unix_micros,
                        receipt.byte_length, receipt.sha256};
}

// Step K, with the answer of the owned Reconcile request.
void apply_reconcile_answer(UploadState& state, TakenPublishAnswer taken,
                            PublishRequestState& publish) {
    // The answer has been taken, so ownership ends before any check. The failures below then go
    // through stop_now without cancelling a request or advancing the publish generation.
    state.owns_publish_request = false;
    if (!state.reviewed_upload) {
        fail_upload_resume(state, kUploadDisappeared, publish);
        return;
    }
    if (auto* failed = std::get_if<PublishFailed>(&taken.answer)) {
        // The service could not be checked: the saved upload is as it was, so it is listed
        // again, under its failure, to be reviewed once more.
        fail_upload_resume(state, format_service_error(failed->error), publish);
        // Set after fail_upload_resume, which clears this flag; the other way round the list would
        // not be read again.
        state.reload_after_stop = true;
        return;
    }
    auto* reconciled = std::get_if<Reconciled>(&taken.answer);
    if (!reconciled) {
        fail_upload_resume(state, kOtherDestination, publish);
        return;
    }
    // The answer is written into a copy; reviewed_upload keeps the earlier checkpoint while the
    // catalog has not accepted the new one.
    CatalogEntry updated = *state.reviewed_upload;
    auto target = saved_target_to_publish_target(updated);
    if (!target) {
        fail_upload_resume(state, target.error(), publish);
        return;
    }
    // The answer carries the target it was asked for, and it is applied only when that names the
    // same recording as the reviewed upload.
    if (taken.target.recording != target->recording) {
        fail_upload_resume(state, kOtherDestination, publish);
        return;
    }
    const ReconcileOutcome& outcome = reconciled->outcome;
    // The service's view replaces the saved one completely: when it reports no receipt, a receipt
    // saved earlier is removed.
    updated.receipt =
        outcome.receipt ? std::optional(saved_receipt_of(*outcome.receipt)) : std::nullopt;
    updated.acknowledged = outcome.position;
    updated.registered = outcome.registered;
    // Whatever state the entry had before, even Conflict, it leaves here as Complete or Active,
    // depending only on whether the service has sealed it.
    updated.state = outcome.sealed ? SavedUploadState::Complete : SavedUploadState::Active;
    if (!state.catalog) {
        fail_upload_resume(state, kCatalogLeaseDisappeared, publish);
        return;
    }
    if (auto submitted =
            submit_catalog_request(*state.catalog, CatalogRequest::update(std::move(updated)));
        !submitted) {
        fail_upload_resume(state, format_catalog_error(submitted.error()), publish);
        return;
    }
    // hand_over runs when the catalog answers Saved in this phase, so the publication starts from
    // a position that has been checkpointed.
    state.phase = UploadPhase::SavingServerCheckpoint;
}

// Step K, before the request: the checks, then the Reconcile request itself.
Result<void, ServiceError> start_reconcile(UploadState& state, const PublishTarget& target,
                                           PublishRequestState& publish) {
    // The caller must have checked that reviewed_upload is set; it is dereferenced here without a
    // test.
    const CatalogEntry& reviewed = *state.reviewed_upload;
    if (!check_catalog_entry(reviewed)) {
        return err(kMetadataInvalid);
    }
    // A first sequence of 0 is refused, and so is a number above the signed range: a first offset
    // of 9223372036854775807 passes, one more does not.
    if (target.first_sequence == 0 || target.epoch > kSignedLargest ||
        target.first_sequence > kSignedLargest || target.first_offset > kSignedLargest ||
        !is_bounded_display_text(target.title, 120)) {
        return err(kRangeInvalid);
    }
    // The address in use now must be the one the upload was saved under. Without this check, a
    // reconcile could ask one service about an upload held by another.
    if (!publish.service_address || publish.service_address->text != reviewed.account.service) {
        return err(kOtherService);
    }
    // The request gets copies of the entry and of the source handle; the state keeps its own,
    // which hand_over needs later.
    return start_publish_request(publish, target,
                                 ReconcileOperation{reviewed, state.validated_source}, state.os);
}

// Runs once per frame while the phase is CheckingServer. The first frame with a free publish
// worker starts the request and takes ownership; later frames come in through the first branch and
// look for the answer.
void check_server(UploadState& state, PublishRequestState& publish) {
    if (state.owns_publish_request) {
        auto taken = take_publish_answer(publish);
        if (!taken) {
            // No answer while the worker exists means the request is still running. No answer and
            // no worker means the request was dropped elsewhere, so the resume cannot wait for it
            // any longer.
            if (!publish.worker) {
                fail_upload_resume(state, kAuthorizationChanged, publish);
            }
            return;
        }
        apply_reconcile_answer(state, std::move(*taken), publish);
        return;
    }
    if (publish.worker) {
        return;  // the running publication's own request; wait until the worker is free
    }
    if (!state.reviewed_upload) {
        fail_upload_resume(state, kUploadDisappeared, publish);
        return;
    }
    if (!state.validated_source) {
        fail_upload_resume(state, kLeaseDisappeared, publish);
        return;
    }
    auto target = saved_target_to_publish_target(*state.reviewed_upload);
    if (!target) {
        fail_upload_resume(state, target.error(), publish);
        return;
    }
    if (auto started = start_reconcile(state, *target, publish); !started) {
        fail_upload_resume(state, format_service_error(started.error()), publish);
        return;
    }
    // Set only after a successful start, so a refused request is neither cancelled nor waited for.
    state.owns_publish_request = true;
}

// The selected journal as a closed journal at its proof: its whole identity, and finished
// when the proof ends with a final marker, so that the final hash can seal it.
SharedJournalStatus closed_journal_status(const SelectedUploadSource& source) {
    SharedJournalStatus status = make_journal_status();
    status->with_lock([&](JournalStatusFields& f) {
        f.identity = source.identity;
        f.journal_path = source.journal_path();
        f.recording_text = encode_hex_lower(source.identity.recording);
        f.committed_position = source.proof.position;
        f.proof = source.proof;
        // The proof's optional flag has three cases: no value gives an unfinished journal with
        // kJournalFinalNone, true gives a finished clean one, and false gives a finished one
        // marked kJournalFinalInterrupted. An interrupted journal therefore still counts as
        // finalized.
        f.finalized = source.proof.final_clean.has_value();
        f.final_status = !source.proof.final_clean   ? kJournalFinalNone
                         : *source.proof.final_clean ? kJournalFinalClean
                                                     : kJournalFinalInterrupted;
    });
    return status;
}

// Step H: the handover of the saved entry E.
std::optional<ResumedUpload> hand_over(UploadState& state, CatalogEntry entry,
                                       PublishRequestState& publish) {
    // The source handle leaves the state at once, so a failure further down releases this handle
    // on return instead of keeping it until the stop completes.
    SharedSelectedSource source = std::move(state.validated_source);
    state.validated_source.reset();
    if (!source) {
        fail_upload_resume(state, kSelectedDisappeared, publish);
        return std::nullopt;
    }
    if (!state.catalog) {
        fail_upload_resume(state, kCatalogLeaseDisappeared, publish);
        return std::nullopt;
    }
    CatalogClient catalog = std::move(*state.catalog);
    // A moved-from optional still holds a value, so the reset is needed. Without it, the reload at
    // the end would submit to the moved-from client instead of starting a new worker.
    state.catalog.reset();
    auto target = saved_target_to_publish_target(entry);
    if (!target) {
        fail_upload_resume(state, target.error(), publish);
        return std::nullopt;
    }
    // The entry has been through the catalog since the source was chosen, so identity and proof
    // are compared again before a reader is opened on the journal.
    if (source->identity != entry.target.identity || source->proof != entry.proof) {
        fail_upload_resume(state, kResumeSourceDiffers, publish);
        return std::nullopt;
    }
    SharedJournalStatus status = closed_journal_status(*source);
    // Reading starts at the position the service acknowledged, not at the start of the recording,
    // so acknowledged blocks are not read for upload again.
    auto reader = start_journal_upload_reader(source->journal_path(), source->identity,
                                              entry.acknowledged, 1, state.os);
    if (!reader) {
        fail_upload_resume(state, reader.error(), publish);
        return std::nullopt;
    }
    const Position first = entry.target.first;
    // Guards the ordinal computed below, which is the number of acknowledged blocks plus one. With
    // first at 10 and acknowledged at 14 the next ordinal is 5. An acknowledged position before
    // the first would underflow the subtraction, and a difference of kLargest would wrap the sum
    // to 0.
    if (entry.acknowledged.blocks < first.blocks ||
        entry.acknowledged.blocks - first.blocks == kLargest) {
        fail_upload_resume(state, kResumeOrdinalExhausted, publish);
        return std::nullopt;
    }
    // Braced initializers are evaluated in order, so source must stay the last member to be
    // filled: identity is read through it before it is moved away. The entry is copied because
    // several later members still read from it.
    ResumedUpload out{.status = std::move(status),
                      .reader = std::move(*reader),
                      .final_hash = entry.manifest,
                      .catalog = std::move(catalog),
                      .account = entry.account,
                      .entry = entry,
                      .target = std::move(*target),
                      .identity = source->identity,
                      .acknowledged = entry.acknowledged,
                      .first = first,
                      .next_ordinal = entry.acknowledged.blocks - first.blocks + 1,
                      .sealed = entry.state == SavedUploadState::Complete,
                      .registered = entry.registered,
                      .source = std::move(source)};
    // The service already holds a sealed upload in full, so its reader has nothing to deliver. The
    // publication is handed over all the same, marked as sealed.
    if (out.sealed) {
        stop_journal_upload_reader(out.reader);
    }
    // The review and the phase are cleared before the reload, because request_pending_uploads
    // refuses while an upload is under review or another phase is active.
    state.reviewed_upload.reset();
    state.phase = UploadPhase::ResumeAvailable;
    state.saved_uploads.clear();
    // The catalog worker went with the publication: a new one lists the other saved uploads,
    // which the queue keeps showing beside the resumed one.
    if (auto requested = reload_saved_uploads(state); !requested) {
        // A refused reload costs only the list; the resumed publication is still returned.
        state.last_message = std::move(requested.error());
    }
    return out;
}

// Step S.
void continue_stopping(UploadState& state, PublishRequestState& publish) {
    // The answer is taken just to let the request finish and is thrown away. Ownership lasts until
    // the worker is gone, so that a new request cannot be confused with this one.
    if (state.owns_publish_request) {
        (void)take_publish_answer(publish);
        if (!publish.worker) {
            state.owns_publish_request = false;
        }
    }
    // Leaves the phase at Stopping until the source worker, the owned request and the catalog
    // thread have all ended. The next frame tests again.
    if (state.source_worker || state.owns_publish_request ||
        (state.catalog && state.catalog->thread)) {
        return;
    }
    state.catalog.reset();
    // The reviewed upload is kept until this point, and upload_status_text uses it together with
    // last_message to count a failed review while the stop is under way.
    state.reviewed_upload.reset();
    state.validated_source.reset();
    state.phase = UploadPhase::ResumeAvailable;
    // The phase must already be ResumeAvailable here, or the request would be refused. The flag is
    // cleared first, so one stop leads to one reload; after fail_upload_resume it is normally
    // false and the list stays empty.
    if (state.account && state.reload_after_stop) {
        state.reload_after_stop = false;
        if (auto requested = reload_saved_uploads(state); !requested) {
            state.last_message = std::move(requested.error());
        }
    }
}

// Kind and phase are matched together, because a Saved answer means either the source checkpoint
// or the server checkpoint. A value is returned only through hand_over, after the second of the
// two.
std::optional<ResumedUpload> handle_catalog_answer(UploadState& state, CatalogAnswer answer,
                                                   PublishRequestState& publish) {
    using Kind = CatalogAnswer::Kind;
    if (answer.kind == Kind::Failed) {
        // Read before the failure is handled, which changes the phase to Stopping. The result is
        // stored afterwards, because abandon_upload_operation clears list_refused.
        const bool listing = state.phase == UploadPhase::LoadingPending;
        fail_upload_resume(state, format_catalog_error(answer.error), publish);
        state.list_refused = listing;
    } else if (answer.kind == Kind::Listed && state.phase == UploadPhase::LoadingPending) {
        state.saved_uploads = std::move(answer.entries);
        state.phase = UploadPhase::ResumeAvailable;
    } else if (answer.kind == Kind::Loaded && state.phase == UploadPhase::ClaimingSaved) {
        start_source_check(state, std::move(answer.entry), publish);
    } else if (answer.kind == Kind::Saved && state.phase == UploadPhase::SavingSourceCheckpoint) {
        // The entry as the catalog saved it replaces the reviewed one, so the reconcile request
        // carries the new source file name and proof.
        state.reviewed_upload = std::move(answer.entry);
        state.phase = UploadPhase::CheckingServer;
    } else if (answer.kind == Kind::Saved && state.phase == UploadPhase::SavingServerCheckpoint) {
        return hand_over(state, std::move(answer.entry), publish);
    } else {
        fail_upload_resume(state, kUnexpectedCatalog, publish);
    }
    return std::nullopt;
}

// Step R.7; true when the frame ends here.
bool handle_source_answer(UploadState& state, UploadSourceReply reply,
                          PublishRequestState& publish) {
    if (auto* error = std::get_if<UploadSourceError>(&reply)) {
        // Uses stop_now rather than fail_upload_resume, so reload_after_stop stays set: the saved
        // uploads are listed again after the stop, and reload_saved_uploads keeps this message
        // beside them.
        stop_now(state, publish);
        state.last_message = error_to_owned_message(std::move(*error));
        return false;
    }
    // From here the resume waits for the operator, not for a worker, so the frame has nothing more
    // to do.
    if (auto* prepared = std::get_if<ValidatedUploadSource>(&reply);
        prepared && state.phase == UploadPhase::CheckingSource) {
        state.source_review = std::move(*prepared);
        state.phase = UploadPhase::AwaitingReview;
        return true;
    }
    // An empty source handle is treated like an unexpected reply, so validated_source is never set
    // to null here.
    if (auto* selected = std::get_if<SharedSelectedSource>(&reply);
        selected && *selected && state.phase == UploadPhase::PreparingRecovery) {
        state.validated_source = std::move(*selected);
        if (auto checkpoint = checkpoint_selected_source(state); !checkpoint) {
            fail_upload_resume(state, std::move(checkpoint.error()), publish);
        }
        return false;
    }
    fail_upload_resume(state, kUnexpectedSource, publish);
    return false;
}

}  // namespace

std::string_view upload_phase_text(UploadPhase phase) {
    // The switch has no default, so a compiler that checks enum switches can report a phase
    // without a text. The empty text after it is for values outside the enumeration.
    switch (phase) {
        case UploadPhase::ResumeAvailable:
            return "Resume available";
        case UploadPhase::LoadingPending:
            return "Loading pending uploads…";
        case UploadPhase::ClaimingSaved:
        case UploadPhase::CheckingSource:
            return "Checking saved source…";
        case UploadPhase::AwaitingReview:
            return "Review the saved upload";
        case UploadPhase::PreparingRecovery:
            return "Preparing recovery copy…";
        case UploadPhase::SavingSourceCheckpoint:
        case UploadPhase::SavingServerCheckpoint:
            return "Saving upload checkpoint…";
        case UploadPhase::CheckingServer:
            return "Checking server checkpoint…";
        case UploadPhase::Stopping:
            return "Stopping resume…";
    }
    return "";
}

std::optional<ResumedUpload> reconcile_upload(UploadState& state,
                                              std::optional<AccountBinding> current,
                                              PublishRequestState& publish) {
    // Signing in, signing out and switching all pass here. From no account to account A, the phase
    // goes to Stopping first, and A's list is requested when the stop completes, because the stop
    // sets reload_after_stop. The old account's message is dropped with its work.
    if (current != state.account) {
        stop_now(state, publish);
        state.account = std::move(current);
        state.last_message.reset();
    }

    std::optional<CatalogAnswer> catalog_answer;
    // Both workers are polled before the phase is looked at, because a stop, too, can complete
    // only when their ends have been noticed.
    if (state.catalog) {
        auto polled = poll_catalog_answer(*state.catalog);
        if (!polled) {
            // A failed poll is turned into a Failed answer, so that losing the worker and a
            // refusal by the catalog take the same path.
            CatalogAnswer failed;
            failed.kind = CatalogAnswer::Kind::Failed;
            failed.error = polled.error();
            catalog_answer = std::move(failed);
        } else {
            catalog_answer = std::move(*polled);
        }
    }
    std::optional<UploadSourceReply> source_answer = take_source_answer(state);

    // Answers that arrive during a stop are dropped, including one polled in the very frame in
    // which the account changed.
    if (state.phase == UploadPhase::Stopping) {
        continue_stopping(state, publish);
        return std::nullopt;
    }
    if (catalog_answer) {
        if (auto resumed = handle_catalog_answer(state, std::move(*catalog_answer), publish)) {
            return resumed;
        }
    }
    if (source_answer && handle_source_answer(state, std::move(*source_answer), publish)) {
        return std::nullopt;
    }
    // A source checkpoint saved in this frame has already set this phase, so its reconcile request
    // can start without waiting for the next frame.
    if (state.phase == UploadPhase::CheckingServer) {
        check_server(state, publish);
    }
    return std::nullopt;
}

void abandon_upload_operation(UploadState& state) {
    // Each stop gives a new review id, so an id noted earlier no longer matches. At the largest
    // value it stays put instead of starting over at 0.
    if (state.review_id != kLargest) {
        ++state.review_id;
    }
    state.reload_after_stop = true;
    state.list_refused = false;
    if (state.source_worker) {
        // This only asks for the end; the worker stays in the state until take_source_answer joins
        // it.
        request_cancel(*state.source_worker->cancel);
    }
    if (state.catalog) {
        state.catalog->requests.reset();  // the worker finishes its request, closes and ends
    }
    state.saved_uploads.clear();
    state.source_review.reset();
    state.phase = UploadPhase::Stopping;
}

void cancel_owned_publish_request(PublishRequestState& publish) {
    // Only a signal; the worker stays in place until its answer is taken.
    if (publish.worker) {
        request_cancel(*publish.worker->cancel);
    }
    publish.last_error.reset();
    // The exception to keeping the session: with no generation left, wrapping to 0 would reuse an
    // old number, so the session is dropped and the reason is left in last_error.
    if (publish.generation == kLargest) {
        publish.session.reset();
        publish.last_error = kPublishGenerationsExhausted;
        return;
    }
    ++publish.generation;
}

void fail_upload_resume(UploadState& state, std::string message, PublishRequestState& publish) {
    stop_now(state, publish);
    // stop_now has just set this flag, so it must be cleared after the call, not before.
    state.reload_after_stop = false;
    state.last_message = std::move(message);
}

Result<void, std::string> checkpoint_selected_source(UploadState& state) {
    if (!state.reviewed_upload) {
        return err(std::string(kNoReviewedUpload));
    }
    if (!state.validated_source) {
        return err(std::string(kNoValidatedSource));
    }
    CatalogEntry updated = *state.reviewed_upload;
    // File name and proof are replaced together, because both describe the selected source;
    // updating one alone would pair a journal with another's proof.
    updated.source = state.validated_source->lease->file_name;
    updated.proof = state.validated_source->proof;
    updated.state = SavedUploadState::Active;
    if (!state.catalog) {
        return err(std::string(kCatalogStopped));
    }
    if (auto submitted =
            submit_catalog_request(*state.catalog, CatalogRequest::update(std::move(updated)));
        !submitted) {
        return err(format_catalog_error(submitted.error()));
    }
    // reviewed_upload is still the old entry here; it is replaced when the Saved answer arrives in
    // this phase.
    state.phase = UploadPhase::SavingSourceCheckpoint;
    return {};
}

bool has_pending_upload_work(const UploadState& state) {
    // AwaitingReview counts as idle, since it waits for a person. A source thread that has
    // finished but is not yet joined is not counted, though request_pending_uploads still refuses
    // until it has been taken.
    return (state.phase != UploadPhase::ResumeAvailable &&
            state.phase != UploadPhase::AwaitingReview) ||
           (state.source_worker && !state.source_worker->thread.is_finished()) ||
           (state.catalog && state.catalog->outstanding);
}

Result<void, std::string> request_pending_uploads(UploadState& state) {
    // A refusal here changes nothing, so the message and list on show survive. An upload under
    // review blocks the request even in AwaitingReview.
    if ((state.phase != UploadPhase::ResumeAvailable &&
         state.phase != UploadPhase::AwaitingReview) ||
        state.source_worker || (state.catalog && state.catalog->outstanding) ||
        state.reviewed_upload) {
        return err(std::string(kFinishReviewFirst));
    }
    state.last_message.reset();
    state.list_refused = false;
    if (!state.catalog) {
        // No list request follows the start: with the phase set to LoadingPending below, the first
        // answer awaited from a new worker is the list itself.
        auto spawned = spawn_upload_catalog(state.storage_folder, state.os);
        if (!spawned) {
            return err(format_catalog_error(spawned.error()));
        }
        state.catalog = std::move(*spawned);
    } else if (auto submitted = submit_catalog_request(*state.catalog, CatalogRequest::list());
               !submitted) {
        return err(format_catalog_error(submitted.error()));
    }
    state.phase = UploadPhase::LoadingPending;
    return {};
}

Result<void, std::string> reload_saved_uploads(UploadState& state) {
    if (!state.account) {
        return {};
    }
    // request_pending_uploads clears the message once it accepts, so the message is moved out
    // first and put back whatever the result.
    std::optional<std::string> kept = std::move(state.last_message);
    auto requested = request_pending_uploads(state);
    state.last_message = std::move(kept);
    return requested;
}

}  // namespace morvel
