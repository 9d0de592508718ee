/*
 * Uploads a capture's journal blocks to the service, for a live share or a saved publication, as a
 * state machine that run_publication moves on at each call. A call first takes what the catalog,
 * request, reader and hash workers have answered, then starts at most one publish request:
 * registration, then runs of blocks, then the finalize after the final hash. A saved publication
 * writes confirmed progress to its catalog entry before its own state advances. A status text
 * closes the gate to new requests until a due retry clears it.
 */
#include "app/collaboration/publishing/publication_controller.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "app/wire/resource_id.hpp"
#include "platform/folders.hpp"
#include "support/hex.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

using Kind = ServiceError::Kind;
constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
// Exclusive bound, 2^63, for the sequences and byte ends of an upload batch; values below it also
// fit a signed 64-bit integer.
constexpr std::uint64_t kCoordinateBound = std::uint64_t{1} << 63;

constexpr char kCatalogPausedSuffix[] = " Upload paused; reload its saved state before resuming.";
constexpr char kUnexpectedCatalogText[] = "Unexpected publication catalog response; upload paused.";
constexpr char kIdentityDiffersText[] =
    "Publication identity or selected boundary differs from its source.";
constexpr char kUnexpectedAcknowledgementText[] =
    "Unexpected upload acknowledgment; local cursor did not advance.";

using HeldRunCheck = PublicationControllerState::HeldRunCheck;

// The worker hears no more requests: it checkpoints, closes and ends; later polls join it.
void release_catalog_worker(PublicationCatalogLink& link) {
    if (link.worker)
        link.worker->requests.reset();
    link.request_in_flight = false;
}

// Pausing is final for the link: no function here clears `paused`. run_publication copies the
// error text into the status text on every pass, which keeps the gate closed.
void pause_catalog(PublicationCatalogLink& link, std::string text) {
    link.error_text = std::move(text);
    link.paused = true;
    release_catalog_worker(link);
}

// Each failure pauses the link, so false means that the catalog takes no more requests, not that
// the caller may try again. The in-flight mark is set only after the worker took the request.
bool submit(PublicationCatalogLink& link, CatalogRequest request) {
    if (!link.worker) {
        pause_catalog(link,
                      format_catalog_error(CatalogError::of(CatalogError::Kind::WorkerStopped)));
        return false;
    }
    if (auto sent = submit_catalog_request(*link.worker, std::move(request)); !sent) {
        pause_catalog(link, format_catalog_error(sent.error()));
        return false;
    }
    link.request_in_flight = true;
    return true;
}

// Step 1: one catalog answer. Once paused, answers only let the worker's thread be joined.
void poll_catalog(PublicationCatalogLink& link) {
    if (!link.worker)
        return;
    auto polled = poll_catalog_answer(*link.worker);
    if (!link.worker->thread && !link.worker->requests)
        link.worker.reset();  // joined and released
    if (link.paused)
        return;
    if (!polled) {
        pause_catalog(link, format_catalog_error(polled.error()) + kCatalogPausedSuffix);
        return;
    }
    if (!polled.value())
        return;
    CatalogAnswer& answer = *polled.value();
    link.request_in_flight = false;
    switch (answer.kind) {
        case CatalogAnswer::Kind::Listed:
            // A new publication's entry waits for the first listing and is inserted then. Until
            // its Saved answer arrives there is no current entry, and catalog_blocks holds back
            // the upload.
            if (link.waiting) {
                CatalogEntry entry = std::move(*link.waiting);
                link.waiting.reset();
                submit(link, CatalogRequest::insert(std::move(entry)));
            }
            break;
        case CatalogAnswer::Kind::Saved:
            // The saved entry replaces the current one whole, including the revision that the next
            // update will carry.
            link.current = std::move(answer.entry);
            break;
        case CatalogAnswer::Kind::Loaded:
            pause_catalog(link, kUnexpectedCatalogText);
            break;
        case CatalogAnswer::Kind::Failed:
            pause_catalog(link, format_catalog_error(answer.error) + kCatalogPausedSuffix);
            break;
        case CatalogAnswer::Kind::Closed:
            break;
    }
}

// The conditions are those under which checkpoint_publication_entry refuses to submit; keep the
// two in step.
bool catalog_blocks(const PublicationCatalogLink& link) {
    return !link.current || link.error_text || link.request_in_flight || link.paused;
}

// Cancelled and sealed are final, while a status text may be temporary: step 9 clears it when a
// retry falls due.
bool stopped_or_failing(const PublicationControllerState& p) {
    return p.cancelled || p.sealed || p.status_text.has_value();
}

// `stalled` is what sets this apart from set_status: it keeps step 9 from clearing the text, so
// the publication stays stopped.
void stall(PublicationControllerState& p, std::string text) {
    p.status_text = std::move(text);
    p.stalled = true;
}

void set_status(PublicationControllerState& p, const ServiceError& error) {
    p.status_text = format_service_error(error);
}

void clear_retry(PublicationControllerState& p) {
    p.first_failure.reset();
    p.attempts = 0;
}

void schedule_retry(PublicationControllerState& p, platform::MonotonicTime now) {
    // The wait doubles with each attempt and is capped at 32 seconds: attempts 0, 1 and 2 wait 1,
    // 2 and 4 seconds, and from 5 on it stays at 32.
    const auto at =
        now + std::chrono::seconds(std::uint64_t{1} << std::min<std::uint32_t>(p.attempts, 5));
    if (p.live) {
        if (!p.first_failure)
            p.first_failure = now;
        // A live share gives up when the next try would fall outside the window counted from its
        // first failure. Returning without a retry time leaves the status text in place, so the
        // gate stays closed. A saved publication has no such limit.
        if (at - *p.first_failure > kLiveShareRetryWindow)
            return;
    }
    // The counter saturates, since wrapping to zero would bring the delay back to one second.
    if (p.attempts != std::numeric_limits<std::uint32_t>::max())
        ++p.attempts;
    p.retry_at = at;
}

const RawBlock* first_block(const PublicationControllerState& p) {
    return p.current_batch && !p.current_batch->empty() ? &p.current_batch->front() : nullptr;
}

bool receipt_names_block(const UploadReceipt& r, const RawBlock& b) {
    return r.sequence == b.sequence && r.offset == b.raw_offset && r.byte_length == b.data.size();
}

SavedReceipt saved_receipt(const UploadReceipt& r) {
    return SavedReceipt{r.ordinal,     r.sequence, r.offset, r.received_unix_micros,
                        r.byte_length, r.sha256};
}

// Step 5: the entry copy that records what the answer changes, if it changes anything.
std::optional<CatalogEntry> checkpoint_of(const PublicationControllerState& p,
                                          const PublishAnswer& answer) {
    // Needs a current entry; take_and_apply_answer keeps the answer waiting until there is one.
    CatalogEntry copy = *p.catalog->current;
    if (const auto* reg = std::get_if<Registered>(&answer)) {
        if (!reg->recording.can_upload)
            return std::nullopt;
        copy.registered = true;
    } else if (const auto* up = std::get_if<Uploaded>(&answer)) {
        const RawBlock* block = first_block(p);
        const UploadReceipt& r = up->receipt;
        // A receipt that does not name the first current block under the next ordinal is not
        // recorded. The answer still goes on to apply_uploaded, which makes its own checks and
        // reports a mismatch.
        if (!block || r.ordinal != p.next_ordinal || !receipt_names_block(r, *block) ||
            block->raw_offset > kU64Max - block->data.size()) {
            return std::nullopt;
        }
        // The position is the block's sequence with the byte offset just past it: sequence 7 at
        // offset 4096 with 100 bytes gives 7 and 4196.
        copy.acknowledged = Position{block->sequence, block->raw_offset + block->data.size()};
        copy.receipt = saved_receipt(r);
    } else if (const auto* fin = std::get_if<Finalized>(&answer)) {
        if (fin->recording.state != "sealed")
            return std::nullopt;
        copy.state = SavedUploadState::Complete;
    } else {
        return std::nullopt;
    }
    // This ends the wait for a checkpoint. Once the update is saved, the same answer yields a copy
    // equal to the current entry, and the caller goes on to apply it.
    if (copy == *p.catalog->current)
        return std::nullopt;
    return copy;
}

// The acknowledgement of the current batch's first `count` blocks, the last named by `r`: the
// blocks that follow stay current (the held prefix of a checked run), else the next batch is.
void apply_uploaded(PublicationControllerState& p, const UploadReceipt& r, bool from_check) {
    const auto fail = [&] { p.status_text = kUnexpectedAcknowledgementText; };
    if (!p.current_batch || p.current_batch->empty())
        return fail();
    const std::vector<RawBlock>& batch = *p.current_batch;
    std::uint64_t count = batch.size();
    // A normal receipt must name the last block of the batch, while a check may find only a prefix
    // held. With next ordinal 5 and four blocks, a run's receipt must carry ordinal 8; a check's
    // receipt with ordinal 6 gives a count of 2 and leaves two blocks to send.
    if (from_check && r.ordinal >= p.next_ordinal && r.ordinal - p.next_ordinal < count)
        count = r.ordinal - p.next_ordinal + 1;
    // The first comparison keeps the addition in the second from overflowing. The batch is not
    // empty, so the count is at least 1 and the subtraction cannot wrap.
    if (p.next_ordinal > kU64Max - (count - 1) || p.next_ordinal + count - 1 != r.ordinal)
        return fail();
    const RawBlock& last = batch[count - 1];
    if (!receipt_names_block(r, last) || r.offset > kU64Max - r.byte_length)
        return fail();
    p.acknowledged = Position{r.sequence, r.offset + r.byte_length};
    if (count < batch.size()) {
        // The remainder becomes a new vector because batches are shared as constants and a request
        // may still hold the old one. It is built before the assignment lets go of the old batch
        // that `batch` refers to.
        p.current_batch = std::make_shared<const std::vector<RawBlock>>(
            batch.begin() + static_cast<std::ptrdiff_t>(count), batch.end());
    } else {
        // Without a batch read ahead this leaves no current one, and the next pass goes on to read
        // or finish.
        p.current_batch = std::move(p.next_batch);
        p.next_batch.reset();
    }
    clear_retry(p);
    // The next ordinal could not be represented. The status text is set with no retry pending, so
    // the publication stops here with its last block acknowledged.
    if (r.ordinal == kU64Max) {
        p.status_text = "Publishing cursor exhausted; original bytes remain saved locally.";
        return;
    }
    p.next_ordinal = r.ordinal + 1;
}

// The request that a Conflict refused, as read from the publication: the creation while not
// registered, a run while one is current, else the finalize of the final manifest.
enum class RefusedRequest : std::uint8_t { None, Register, Run, Finalize };

RefusedRequest refused_request(const PublicationControllerState& p) {
    if (!p.registered)
        return RefusedRequest::Register;
    if (p.current_batch)
        return RefusedRequest::Run;
    if (p.final_manifest && !p.sealed)
        return RefusedRequest::Finalize;
    return RefusedRequest::None;
}

// A request refused with Conflict may be one the service already carried out: an earlier send
// did it and its reply was lost. Before anything is sent again the service is read to check
// that; the check's own answers are never checked again.
bool refused_as_held(const PublicationControllerState& p, const ServiceError& error,
                     bool from_check) {
    return error.kind == Kind::Conflict && !from_check &&
           refused_request(p) != RefusedRequest::None;
}

// The answer of the check that follows a run refused as already held, as the run's answer.
// The service holding the run exactly as the journal has it (every receipt matched block by
// block, as a resume matches them) and nothing past it: the run's lost acknowledgement, the
// receipt of its last block. Holding nothing past the acknowledged position: the refusal
// stands. A check that fails answers its own reason, such as a receipt that conflicts with the
// capture.
PublishAnswer held_run_answer(const PublicationControllerState& p, PublishAnswer answer) {
    const auto* reconciled = std::get_if<Reconciled>(&answer);
    // Failures, and checks that answer in the form of the request itself, pass through as they
    // are.
    if (!reconciled)
        return answer;
    const ReconcileOutcome& outcome = reconciled->outcome;
    const bool open = outcome.registered && !outcome.sealed;
    if (open && outcome.position == p.acknowledged)
        return PublishFailed{ServiceError::of(Kind::Conflict)};
    const RawBlock* last =
        p.current_batch && !p.current_batch->empty() ? &p.current_batch->back() : nullptr;
    if (open && outcome.receipt && last && receipt_names_block(*outcome.receipt, *last) &&
        outcome.position == Position{last->sequence, last->raw_offset + last->data.size()}) {
        return Uploaded{*outcome.receipt};
    }
    // Reached when the recording is unregistered or sealed, when the run is held only in part, and
    // when the service's position lies past the run's last block. This error kind is not retried.
    return PublishFailed{ServiceError::invalid(kUnexpectedAcknowledgementText)};
}

// Step 6. `from_check`: the answer is that of the check of a run refused as already held.
void apply_answer(PublicationControllerState& p, TakenPublishAnswer taken,
                  platform::MonotonicTime now, bool from_check) {
    // An answer for another recording, or one arriving after cancellation, changes nothing.
    if (taken.target.recording != p.target.recording || p.cancelled)
        return;
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Registered>) {
                if (a.recording.can_upload) {
                    p.registered = true;
                    clear_retry(p);
                } else {
                    p.status_text = "Publishing permission is unavailable for this recording.";
                }
            } else if constexpr (std::is_same_v<A, Uploaded>) {
                apply_uploaded(p, a.receipt, from_check);
            } else if constexpr (std::is_same_v<A, Finalized>) {
                if (a.recording.state == "sealed") {
                    p.sealed = true;
                    // A sealed recording takes no more blocks, so the reader thread is told to
                    // end; later passes join it in take_reader_answer.
                    stop_journal_upload_reader(p.reader);
                    p.attempts = 0;
                }
            } else if constexpr (std::is_same_v<A, PublishFailed>) {
                // Returning before set_status leaves the gate open, so that step 11, 12 or 13 can
                // start the check in place of the refused request.
                if (refused_as_held(p, a.error, from_check)) {
                    p.held_run_check = HeldRunCheck::Due;
                    return;
                }
                set_status(p, a.error);
                if (is_retryable_publish_failure(a.error, p.live))
                    schedule_retry(p, now);
            }
            // Any other Reconciled belongs to the resume of a saved upload.
        },
        taken.answer);
}

// Steps 4 to 6: false when the answer waits for its checkpoint.
void take_and_apply_answer(PublicationControllerState& p, PublishRequestState& publish,
                           platform::MonotonicTime now) {
    // A waiting answer goes before any new one. A moved-from optional still counts as holding a
    // value, so the reset is what marks it as taken.
    std::optional<TakenPublishAnswer> taken = std::move(p.waiting_answer);
    p.waiting_answer.reset();
    if (!taken)
        taken = take_publish_answer(publish);
    if (!taken) {
        // The check ended without an answer (it was dropped for a newer request generation):
        // the request it checked is sent again, and a refusal of it is checked again.
        if (p.held_run_check == HeldRunCheck::Running && !publish.worker)
            p.held_run_check = HeldRunCheck::None;
        return;
    }
    const bool from_check = p.held_run_check == HeldRunCheck::Running;
    // The check's answer is translated before it can be put aside for a checkpoint. On the next
    // pass it is no longer marked as a check's, so by then it must already read as the run's
    // answer.
    if (from_check) {
        p.held_run_check = HeldRunCheck::None;
        taken->answer = held_run_answer(p, std::move(taken->answer));
    }
    if (p.catalog && !p.cancelled) {
        if (!p.catalog->current) {
            p.waiting_answer = std::move(taken);
            return;
        }
        if (taken->target.recording == p.target.recording) {
            if (auto copy = checkpoint_of(p, taken->answer)) {
                // False means that the update was just submitted or that the catalog is blocked.
                // Either way the answer waits and comes through here again on the next pass, so
                // the cursor in memory does not move ahead of the saved one.
                if (!checkpoint_publication_entry(*p.catalog, std::move(*copy))) {
                    p.waiting_answer = std::move(taken);
                    return;
                }
            }
        }
    }
    apply_answer(p, std::move(*taken), now, from_check);
}

// Step 7.
void take_reader_answer(PublicationControllerState& p) {
    JournalUploadReader& reader = p.reader;
    std::optional<UploadReadAnswer> answer;
    if (reader.answers.valid()) {
        UploadReadAnswer received;
        switch (reader.answers.try_recv(received)) {
            case RecvStatus::Received:
                answer = std::move(received);
                reader.busy = false;
                break;
            case RecvStatus::Disconnected:
                // A closed channel matters only while an answer is owed; otherwise it is the
                // ordinary end of the thread.
                if (reader.busy) {
                    reader.busy = false;
                    answer = std::string("Raw upload reader stopped before returning its result.");
                }
                break;
            default:
                break;
        }
    }
    if (reader.thread.valid() && reader.thread.is_finished()) {
        // A failed join replaces even an answer received just above. After a good one the sender
        // is dropped, so later requests are refused as stopped.
        if (!reader.thread.join()) {
            reader.busy = false;
            answer = std::string("Raw upload reader stopped unexpectedly.");
        } else {
            reader.requests.reset();
        }
    }
    if (!answer || p.cancelled)
        return;
    if (auto* blocks = std::get_if<std::vector<RawBlock>>(&*answer)) {
        auto batch = std::make_shared<const std::vector<RawBlock>>(std::move(*blocks));
        // The second slot is free when it is needed: start_upload reads ahead only without a next
        // batch, and read_or_finish reads only without a current one.
        if (!p.current_batch)
            p.current_batch = std::move(batch);
        else
            p.next_batch = std::move(batch);
    } else {
        stall(p, std::move(std::get<std::string>(*answer)));
    }
}

// Step 8.
void take_final_hash(PublicationControllerState& p) {
    // Joining waits for a thread, so it is done only once the thread has finished and the caller
    // is not held up.
    if (!p.final_hash || !p.final_hash->thread.valid() || !p.final_hash->thread.is_finished())
        return;
    std::optional<std::string> failure;
    if (!p.final_hash->thread.join()) {
        failure = "Final hash worker stopped unexpectedly.";
    } else if (auto result = p.final_hash->answer.try_recv()) {
        // The manifest is kept even after cancellation; a failure is reported only while the
        // publication is still wanted.
        if (const auto* proof = std::get_if<FinalHashProof>(&*result))
            p.final_manifest = final_manifest_of(*proof);
        else
            failure = std::get<std::string>(*result);
    } else {
        failure = "Final hash worker returned no result.";
    }
    if (failure && !p.cancelled)
        stall(p, std::move(*failure));
}

std::optional<ServiceError> check_upload_batch(const PublicationControllerState& p) {
    const auto& blocks = *p.current_batch;
    if (blocks.empty() || blocks.size() > kLiveShareBlocksPerRun)
        return ServiceError::invalid("Invalid number of committed blocks.");
    constexpr ServiceError kMismatch =
        ServiceError::invalid("The committed raw block does not match the publishing range.");
    const std::uint64_t n = p.next_ordinal;
    const std::uint64_t first_sequence = p.target.first_sequence;
    // Ordinals start at 1. The overflow test comes before the sum it protects, so the order of
    // these conditions matters.
    if (n < 1 || first_sequence > kU64Max - n || first_sequence + n > kCoordinateBound - 1)
        return kMismatch;
    const RawBlock& first = blocks.front();
    // Ordinal n belongs to sequence first_sequence + n - 1: with a first sequence of 101, ordinal
    // 3 must be block 103. Only ordinal 1 has a known offset, the target's own; later blocks must
    // merely not lie before it.
    if (first.sequence != first_sequence + n - 1 || first.raw_offset < p.target.first_offset ||
        (n == 1 && first.raw_offset != p.target.first_offset)) {
        return kMismatch;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const RawBlock& b = blocks[i];
        // The size limit is tested before the size is subtracted from the bound, which keeps that
        // subtraction from wrapping.
        if (b.data.empty() || b.data.size() > 4096 || b.sequence >= kCoordinateBound - 1 ||
            b.raw_offset >= kCoordinateBound - b.data.size()) {
            return kMismatch;
        }
        if (i > 0) {
            const RawBlock& prev = blocks[i - 1];
            // Blocks must follow one another without a gap: after block 103 at offset 8192 with
            // 4096 bytes comes block 104 at offset 12288.
            if (b.sequence != prev.sequence + 1 ||
                b.raw_offset != prev.raw_offset + prev.data.size())
                return kMismatch;
        }
    }
    return std::nullopt;
}

void start_operation(PublicationControllerState& p, PublishRequestState& publish,
                     PublishOperation operation, const platform::OsSeam& os) {
    // A request that cannot start sets the status text without scheduling a retry.
    if (auto started = start_publish_request(publish, p.target, std::move(operation), os); !started)
        set_status(p, started.error());
}

// Step 12.
void start_upload(PublicationControllerState& p, PublishRequestState& publish,
                  const platform::OsSeam& os) {
    if (auto checked = check_publish_target(p.target); !checked)
        return set_status(p, checked.error());
    if (auto bad = check_upload_batch(p))
        return set_status(p, *bad);
    // The request shares the batch, which stays current until its receipt is applied. A retry
    // therefore sends the same blocks under the same ordinal.
    auto started = start_publish_request(publish, p.target,
                                         UploadOperation{p.current_batch, p.next_ordinal}, os);
    if (!started)
        return set_status(p, started.error());
    // Only a live share reads ahead, one batch while this run is on its way. A saved publication
    // asks for more in read_or_finish, once no batch is left.
    if (!p.live || p.next_batch || p.reader.busy)
        return;
    const JournalSnapshot snap = snapshot_journal_status(*p.journal);
    // Asks only when blocks are committed beyond the current batch.
    if (p.current_batch->back().sequence < snap.committed_position.blocks) {
        if (auto read = request_upload_read(p.reader, snap.committed_position); !read)
            stall(p, read.error());
    }
}

// What the check of a held run reads: the journal the publication reads, under the proof of the
// current entry. A resumed publication's selected source lends its lease; a running capture's
// journal is read by its path, as the journal upload reader reads it.
std::shared_ptr<const SelectedUploadSource> held_run_source(const PublicationControllerState& p,
                                                            const CatalogEntry& entry) {
    SharedSourceLease lease = p.held_source ? p.held_source->lease : nullptr;
    if (!lease) {
        const JournalSnapshot snap = snapshot_journal_status(*p.journal);
        if (!snap.journal_path)
            return nullptr;
        auto path_only = std::make_shared<SourceLease>();
        path_only->journal_path = *snap.journal_path;
        path_only->file_name = path_only->journal_path.filename().string();
        lease = std::move(path_only);
    }
    return std::make_shared<const SelectedUploadSource>(
        SelectedUploadSource{p.identity, std::move(lease), entry.proof});
}

void start_check(PublicationControllerState& p, PublishRequestState& publish, LostReplyCheck check,
                 const platform::OsSeam& os) {
    // Cleared before the start, so a check that cannot start is not left due; Running is set only
    // once a request really runs.
    p.held_run_check = HeldRunCheck::None;
    if (auto started = start_lost_reply_check(publish, p.target, std::move(check), os); !started)
        return set_status(p, started.error());
    p.held_run_check = HeldRunCheck::Running;
}

// Step 12 after a run was refused as already held: a publication's current entry reconciled
// with the service, a share's run matched with the receipts from its first ordinal, instead of
// the run sent again.
void start_held_run_check(PublicationControllerState& p, PublishRequestState& publish,
                          const platform::OsSeam& os) {
    if (!p.catalog)
        return start_check(p, publish, RunCheck{p.current_batch, p.next_ordinal}, os);
    p.held_run_check = HeldRunCheck::None;
    // The entry is present here because the gate in run_publication lets nothing pass while
    // catalog_blocks holds.
    const CatalogEntry& entry = *p.catalog->current;
    auto source = held_run_source(p, entry);
    // Without a journal to compare with, the service's original refusal stands.
    if (!source)
        return set_status(p, ServiceError::of(Kind::Conflict));
    auto started = start_publish_request(
        publish, p.target, ReconcileOperation{entry, std::move(source), p.current_batch}, os);
    if (!started)
        return set_status(p, started.error());
    p.held_run_check = HeldRunCheck::Running;
}

// Finish: the final hash, its manifest checkpoint, then Finalize.
void finish(PublicationControllerState& p, PublishRequestState& publish,
            const JournalSnapshot& snap, const platform::OsSeam& os) {
    // Finishing takes several passes. The first starts the hash and later ones return here until
    // take_final_hash has set the manifest; then the manifest is saved and the finalize is sent.
    if (!p.final_manifest) {
        if (p.final_hash)
            return;
        // Positions count the blocks before them, so the hash starts from one less than the first
        // sequence. start_publication_reader has refused a first sequence of zero.
        auto started = start_final_hash_verification(
            snap, p.identity, Position{p.target.first_sequence - 1, p.target.first_offset},
            snap.committed_position, os);
        if (!started)
            return stall(p, started.error());
        p.final_hash = std::move(started.value());
        return;
    }
    if (p.catalog && p.catalog->current) {
        CatalogEntry copy = *p.catalog->current;
        copy.manifest = *p.final_manifest;
        // The manifest must be in the saved entry before the service is asked to finalize. The
        // pass that submits the update stops here, and a pass after the save finds nothing to
        // change and goes on.
        if (!checkpoint_publication_entry(*p.catalog, std::move(copy)))
            return;
    }
    if (p.held_run_check == HeldRunCheck::Due)
        return start_check(p, publish, FinalizeCheck{*p.final_manifest}, os);
    if (auto started = start_finalize_request(publish, p.target, *p.final_manifest, os); !started)
        set_status(p, started.error());
}

// Step 13.
void read_or_finish(PublicationControllerState& p, PublishRequestState& publish,
                    const platform::OsSeam& os) {
    const JournalSnapshot snap = snapshot_journal_status(*p.journal);
    Position limit = snap.committed_position;
    if (p.catalog && p.catalog->current) {
        const CatalogEntry& entry = *p.catalog->current;
        // A saved publication uploads only up to the proof in its entry, so the entry must take
        // the newer proof before more is read. With 40 blocks proven and acknowledged and a
        // journal proof now at 55, the entry is first saved with 55, and a later pass asks for
        // blocks 41 to 55.
        if (p.acknowledged == entry.proof.position && snap.proof && *snap.proof != entry.proof) {
            CatalogEntry copy = entry;
            copy.proof = *snap.proof;
            if (!checkpoint_publication_entry(*p.catalog, std::move(copy)))
                return;
        }
        limit = p.catalog->current->proof.position;
    }
    // Finishing needs all three: every committed byte acknowledged, the journal finalized and no
    // read outstanding. With nothing new in a journal still being written, this step does nothing
    // and the next pass looks again.
    if (p.acknowledged == snap.committed_position && snap.finalized && !p.reader.busy)
        return finish(p, publish, snap, os);
    if (p.acknowledged.blocks < limit.blocks && !p.reader.busy) {
        if (auto read = request_upload_read(p.reader, limit); !read)
            stall(p, read.error());
    }
}

std::string journal_hex(const JournalId& id) {
    return encode_hex_lower(id);
}

}  // namespace

bool is_retryable_publish_failure(const ServiceError& error, bool live) {
    switch (error.kind) {
        case Kind::TimedOut:
        case Kind::Unreachable:
            return true;
        case Kind::HttpStatus:
            // A 429 is retried for a live share only; a saved publication stops on it. Gateway
            // statuses 502 to 504 are retried for both.
            return (error.status >= 502 && error.status <= 504) || (live && error.status == 429);
        default:
            return false;
    }
}

// True means that the current entry already holds the copy's contents. A submitted update still
// returns false, so callers must stop and ask again on a later pass, after the save.
bool checkpoint_publication_entry(PublicationCatalogLink& link, CatalogEntry copy) {
    if (!link.current || link.error_text || link.request_in_flight || link.paused)
        return false;
    // Taking over the current revision first keeps a differing revision from counting as a change,
    // and makes the update name the entry it was built from.
    copy.revision = link.current->revision;
    if (copy == *link.current)
        return true;
    submit(link, CatalogRequest::update(std::move(copy)));
    return false;
}

Result<PublicationControllerState, std::string> start_publication_reader(
    std::uint64_t monitor, const PublishTarget& target, const SharedJournalStatus& journal,
    SharingBoundary boundary, bool live, const platform::OsSeam& os) {
    // All checks read this one snapshot, so they judge the same moment of a journal that may still
    // be growing.
    const JournalSnapshot snap = snapshot_journal_status(*journal);
    if (!snap.identity)
        return err(std::string("The raw capture identity is not ready."));
    if (!snap.journal_path)
        return err(std::string("The raw capture journal is not ready."));
    const JournalIdentity& id = *snap.identity;
    const bool same_recording = target.recording == journal_hex(id.recording);
    // A saved publication goes under the capture's own recording id. A live share must use a
    // different id and a restricted target.
    const bool recording_ok = live ? (!same_recording && target.restricted) : same_recording;
    const bool stream_ok = target.stream == journal_hex(id.stream) && target.epoch == id.epoch;
    // The boundary counts the blocks left out, so a boundary of 100 blocks goes with a first
    // sequence of 101. The test for zero keeps the subtraction from wrapping.
    const bool boundary_ok = target.first_sequence != 0 &&
                             target.first_sequence - 1 == boundary.blocks &&
                             target.first_offset == boundary.bytes;
    if (!recording_ok || !stream_ok || !boundary_ok)
        return err(std::string(kIdentityDiffersText));
    if (snap.committed_position.blocks < boundary.blocks ||
        snap.committed_position.bytes < boundary.bytes) {
        return err(std::string("Sharing boundary is ahead of saved raw bytes."));
    }
    const Position first{boundary.blocks, boundary.bytes};
    auto reader =
        start_journal_upload_reader(*snap.journal_path, id, first,
                                    live ? kLiveShareBlocksPerRun : kPublicationBlocksPerRun, os);
    if (!reader)
        return err(reader.error());
    PublicationControllerState state;
    state.monitor = monitor;
    state.journal = journal;
    state.reader = std::move(reader.value());
    state.target = target;
    state.identity = id;
    // Nothing is uploaded yet, so the acknowledged position starts at the boundary and reading
    // begins with the block after it.
    state.acknowledged = first;
    state.first = first;
    state.live = live;
    return state;
}

Result<PublicationControllerState, std::string> admit_saved_publication(
    std::uint64_t monitor, const PublishTarget& target, const SharedJournalStatus& journal,
    SharingBoundary boundary, const std::filesystem::path& local_data,
    const AccountBinding& account, const platform::OsSeam& os) {
    const JournalSnapshot snap = snapshot_journal_status(*journal);
    if (!snap.journal_path)
        return err(std::string("The saved source is unavailable."));
    const std::filesystem::path& path = *snap.journal_path;
    // The journal must lie directly in the captures folder, because the entry records only its
    // file name.
    if (path.parent_path() != platform::captures_folder_of(local_data))
        return err(std::string("Sharing requires an app-owned capture journal."));
    const std::string file_name = path.filename().string();
    if (file_name.empty() || !is_valid_utf8(file_name))
        return err(std::string("The capture filename is invalid."));
    if (!snap.identity)
        return err(std::string("The capture identity is unavailable."));
    if (!snap.proof)
        return err(std::string("The capture sync proof is unavailable."));
    if (target.first_sequence == 0)
        return err(std::string("Invalid sharing boundary."));

    auto id = new_resource_id(os.random);
    if (!id)
        return err(std::string(resource_id_error_text(id.error())));
    CatalogEntry entry;
    entry.id = std::move(id.value());
    entry.account = account;
    entry.target = SavedTarget{target.organization,
                               target.project,
                               target.project_name,
                               target.title,
                               target.restricted,
                               *snap.identity,
                               Position{boundary.blocks, boundary.bytes}};
    entry.original_source = file_name;
    entry.source = file_name;
    entry.proof = *snap.proof;
    entry.acknowledged = Position{boundary.blocks, boundary.bytes};
    entry.state = SavedUploadState::Active;
    // Checked before any thread starts, so a refused entry leaves nothing running and nothing in
    // the catalog.
    if (auto checked = check_catalog_entry(entry); !checked)
        return err(format_catalog_error(checked.error()));

    auto worker = spawn_upload_catalog(local_data, os);
    if (!worker)
        return err(format_catalog_error(worker.error()));
    auto started = start_publication_reader(monitor, target, journal, boundary, false, os);
    if (!started) {
        worker.value().requests.reset();  // the worker closes the catalog and ends on its own
        if (worker.value().thread)
            worker.value().thread->release();
        return err(started.error());
    }
    PublicationControllerState state = std::move(started.value());
    PublicationCatalogLink link;
    link.worker = std::move(worker.value());
    link.account = account;
    // The entry is not saved yet: poll_catalog inserts it after the first listing, and no publish
    // request starts before that save succeeds.
    link.waiting = std::move(entry);
    state.catalog = std::move(link);
    return state;
}

void run_publication(PublicationControllerState& p, PublishRequestState& publish,
                     const platform::Clock& clock, const platform::OsSeam& os) {
    // The clock is read once, so a retry scheduled in this pass and the test for a due one use the
    // same time.
    const platform::MonotonicTime now = clock.monotonic_now();
    if (p.catalog) {
        PublicationCatalogLink& link = *p.catalog;
        poll_catalog(link);                                        // 1
        // The end of a publication is saved in two passes. The first submits the entry as Paused,
        // unless it is already Complete; once that is saved, the checkpoint finds no change, and
        // only then is the worker released.
        if ((p.cancelled || p.sealed) && !catalog_blocks(link)) {  // 2
            CatalogEntry copy = *link.current;
            if (copy.state != SavedUploadState::Complete)
                copy.state = SavedUploadState::Paused;
            if (checkpoint_publication_entry(link, std::move(copy))) {
                link.paused = true;
                release_catalog_worker(link);
            }
        }
        if (link.error_text)  // 3
            p.status_text = link.error_text;
    }
    take_and_apply_answer(p, publish, now);  // 4 to 6
    take_reader_answer(p);                   // 7
    take_final_hash(p);                      // 8
    if (p.retry_at && now >= *p.retry_at && !p.stalled &&
        (!p.catalog || !p.catalog->error_text)) {  // 9
        // Clearing the status text is the whole retry. A failed request did not advance the state,
        // so the steps below build the same request again.
        p.retry_at.reset();
        p.status_text.reset();
    }
    // 10: the gate.
    if (stopped_or_failing(p) || publish.worker || p.waiting_answer)
        return;
    // Finishing and extending the proof submit updates with no answer waiting, so the catalog has
    // to be asked here as well.
    if (p.catalog && catalog_blocks(*p.catalog))
        return;
    if (!p.registered) {  // 11
        if (auto checked = check_publish_target(p.target); !checked)
            return set_status(p, checked.error());
        if (p.held_run_check == HeldRunCheck::Due)
            return start_check(p, publish, RegisterCheck{}, os);
        return start_operation(p, publish, RegisterOperation{}, os);
    }
    // The check comes before the upload; otherwise the refused run would simply be sent again.
    if (p.current_batch && p.held_run_check == HeldRunCheck::Due)  // 12
        return start_held_run_check(p, publish, os);
    if (p.current_batch)
        return start_upload(p, publish, os);
    read_or_finish(p, publish, os);  // 13
}

// Raises flags and discards pending answers without joining threads. The catalog is left alone,
// because step 2 still has to save the entry as Paused, so run_publication must go on being called
// afterwards.
void cancel_publication_requests(PublicationControllerState& p, PublishRequestState& publish) {
    p.cancelled = true;
    p.waiting_answer.reset();
    p.retry_at.reset();
    stop_journal_upload_reader(p.reader);
    if (p.final_hash)
        request_cancel(*p.final_hash->cancel);
    if (publish.worker)
        request_cancel(*publish.worker->cancel);
    publish.last_error.reset();
    // The generation cannot be raised past its maximum, so the session is dropped and the error
    // recorded instead of letting it wrap to zero.
    if (publish.generation == kU64Max) {
        publish.session.reset();
        publish.last_error = kPublishGenerationsExhausted;
        return;
    }
    ++publish.generation;
}

// The threads are joined by the passes of run_publication, so the owner has to keep calling it
// until this turns false.
bool publication_threads_running(const PublicationControllerState& p) {
    return p.reader.thread.valid() || (p.final_hash && p.final_hash->thread.valid()) ||
           (p.catalog && p.catalog->worker && p.catalog->worker->thread.has_value());
}

}  // namespace morvel
