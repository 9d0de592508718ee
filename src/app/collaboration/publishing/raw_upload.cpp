// The requests of one publish operation and the checks of their replies.
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/collaboration/publishing/publish_request.hpp"
#include "app/collaboration/recording_metadata.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "app/wire/chunk.hpp"
#include "domain/journal/journal_reader.hpp"
#include "domain/journal/upload_range_reader.hpp"
#include "support/counter.hpp"
#include "support/hex.hpp"
#include "support/json_writer.hpp"
#include "support/sha256.hpp"
#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;

constexpr ServiceError kCannotEncode =
    ServiceError::invalid("Could not encode the service request.");
constexpr ServiceError kMissingAcknowledgement =
    ServiceError::invalid("Missing upload acknowledgement.");
constexpr ServiceError kReceiptMismatch =
    ServiceError::invalid("The service acknowledgement did not match the submitted raw block.");
constexpr ServiceError kIncompleteBatch =
    ServiceError::invalid("The service returned an incomplete batch acknowledgement.");
constexpr ServiceError kOrdinalExhausted = ServiceError::invalid("Upload ordinal exhausted.");
constexpr ServiceError kFinalizedMismatch =
    ServiceError::invalid("The finalized recording does not match the submitted raw manifest.");
constexpr ServiceError kSourceDiffers =
    ServiceError::invalid("The validated source differs from the saved upload.");
// Used in both directions: for a service cursor behind the acknowledged position and for one past
// the local proof.
constexpr ServiceError kRolledBack = ServiceError::invalid(
    "Server history rolled back or exceeds the proven local source. Upload paused.");
constexpr ServiceError kLocalSource =
    ServiceError::local_storage("The saved raw source could not be read during reconciliation.");
constexpr ServiceError kNoLocalBlock =
    ServiceError::invalid("A server receipt has no proven local block.");
constexpr ServiceError kReceiptCursorExhausted = ServiceError::invalid("Receipt cursor exhausted.");
constexpr ServiceError kSavedReceiptChanged =
    ServiceError::invalid("A previously saved server receipt changed.");
constexpr ServiceError kReceiptsOmitSource =
    ServiceError::invalid("Server receipts omit part of the committed source.");
constexpr ServiceError kSealedWithoutManifest =
    ServiceError::invalid("The remote recording is sealed without a saved local final manifest.");

ServiceError cancelled() {
    return ServiceError::of(Kind::Cancelled);
}

// A request with an encoded JSON body, its reply read with 201 accepted.
template <class Decode>
Result<DecodedRecord<Decode>, ServiceError> send_body(const ServiceCall& call, ServiceMethod method,
                                                      const ServicePath& path, std::string body,
                                                      Decode&& decode) {
    // A failed check returns before anything is sent.
    if (auto checked = check_json_request(call, method); !checked)
        return err(std::move(checked).error());
    auto reply = send_encoded_json(call, method, path, std::move(body));
    if (!reply)
        return err(std::move(reply).error());
    return read_service_reply(call, *reply.value(), true, decode);
}

WireRead<UploadReceipt> decode_upload_receipt(std::string_view body) {
    return decode_wire_reply(body, deserialize_upload_receipt);
}

// A compact JSON object, members in the order they are written.
class CompactObject {
  public:
    CompactObject& text(std::string_view key, std::string_view value) {
        member(key);
        append_json_quoted(out_, value);
        return *this;
    }
    // Writes the number as a quoted decimal string, so epoch 7 becomes "epoch":"7". This keeps all
    // 64 bits in readers that hold JSON numbers as doubles, which are exact only up to 2^53.
    CompactObject& decimal(std::string_view key, std::uint64_t value) {
        return text(key, std::to_string(value));
    }
    CompactObject& boolean(std::string_view key, bool value) {
        member(key);
        out_ += value ? "true" : "false";
        return *this;
    }
    // Moves the text out, so the object is spent after this call. At least one member must have
    // been written, because the opening brace comes with the first member.
    std::string close() {
        out_ += '}';
        return std::move(out_);
    }

  private:
    void member(std::string_view key) {
        // An empty buffer means that no member has been written yet, which decides between the
        // opening brace and a comma.
        out_ += out_.empty() ? '{' : ',';
        append_json_quoted(out_, key);
        out_ += ':';
    }
    std::string out_;
};

Result<std::string, ServiceError> register_body(const PublishTarget& target) {
    // JSON text has to be valid UTF-8, so the strings are checked before they are quoted. The
    // project is not part of the body; run_register puts it in the path.
    if (!is_valid_utf8(target.recording) || !is_valid_utf8(target.stream) ||
        !is_valid_utf8(target.title)) {
        return err(kCannotEncode);
    }
    return CompactObject()
        .text("recording_id", target.recording)
        .text("stream_id", target.stream)
        .decimal("epoch", target.epoch)
        .decimal("first_sequence", target.first_sequence)
        .decimal("first_offset", target.first_offset)
        .text("title", target.title)
        .boolean("restricted", target.restricted)
        .close();
}

Result<std::string, ServiceError> finalize_body(const SavedManifest& manifest) {
    if (!is_valid_utf8(manifest.sha256))
        return err(kCannotEncode);
    return CompactObject()
        .decimal("last_ordinal", manifest.last_ordinal)
        .decimal("last_sequence", manifest.last_sequence)
        .decimal("total_bytes", manifest.total_bytes)
        .text("sha256", manifest.sha256)
        .boolean("clean", manifest.clean)
        .close();
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    return encode_hex_lower(sha256(bytes));
}

// The receive time counts as well: a receipt for the same bytes with another time is a different
// receipt.
bool same_receipt(const SavedReceipt& saved, const UploadReceipt& receipt) {
    return saved.ordinal == receipt.ordinal && saved.sequence == receipt.sequence &&
           saved.offset == receipt.offset &&
           saved.received_unix_micros == receipt.received_unix_micros &&
           saved.byte_length == receipt.byte_length && saved.sha256 == receipt.sha256;
}

// ---- Register ------------------------------------------------------------------------------

// POST of a body whose reply is the target's recording: the reply must keep the metadata
// rules and the target's boundary.
Result<Recording, ServiceError> post_for_recording(const ServiceCall& call,
                                                   const PublishTarget& target,
                                                   const ServicePath& path,
                                                   Result<std::string, ServiceError> body) {
    // Cancellation is looked at first and wins over an encoding error. The body arrives as a
    // Result, so a body that could not be encoded also ends here, before any request.
    if (is_cancelled(*call.cancel))
        return err(cancelled());
    if (!body)
        return err(body.error());
    auto reply = send_encoded_json(call, ServiceMethod::Post, path, std::move(body).value());
    if (!reply)
        return err(std::move(reply).error());
    auto recording = read_recording_response(call, *reply.value(), true);
    if (!recording)
        return recording;
    if (auto valid = validate_recording_metadata(recording.value()); !valid)
        return err(valid.error());
    if (auto boundary = check_recording_boundary(target, recording.value()); !boundary)
        return err(boundary.error());
    return recording;
}

PublishAnswer run_register(const ServiceCall& call, const PublishTarget& target) {
    auto recording = post_for_recording(
        call, target, {"v1", "projects", target.project, "recordings"}, register_body(target));
    if (!recording)
        return PublishFailed{recording.error()};
    // By now the service has acknowledged the recording, but no block could be uploaded to it, so
    // the answer is a failure and not Registered.
    if (!recording.value().can_upload)
        return PublishFailed{ServiceError::of(Kind::AccessDenied)};
    return Registered{std::move(recording).value()};
}

// ---- Upload --------------------------------------------------------------------------------

PublishAnswer upload_one_by_one(const ServiceCall& call, const PublishTarget& target,
                                const std::vector<RawBlock>& blocks,
                                const std::vector<Chunk>& chunks, std::uint64_t first_ordinal) {
    // Needs at least one block, and one chunk per block at the same index; with no blocks the
    // answer would carry an empty receipt. The run stops at the first failure. Blocks acknowledged
    // before that stay with the service, although the answer then names only the error.
    UploadReceipt last;
    std::string body;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        // The ordinal follows from the position in the run: with first_ordinal 7 the third block
        // is sent as 9. An overflow ends the run before that block is sent.
        const auto ordinal = checked_add(first_ordinal, i);
        if (!ordinal)
            return PublishFailed{kOrdinalExhausted};
        if (is_cancelled(*call.cancel))
            return PublishFailed{cancelled()};
        // send_body receives a copy, so the same buffer can be cleared and filled again for the
        // next block.
        body.clear();
        serialize_upload_chunk(chunks[i], body);
        auto receipt =
            send_body(call, ServiceMethod::Put,
                      {"v1", "recordings", target.recording, "chunks", std::to_string(*ordinal)},
                      body, decode_upload_receipt);
        if (!receipt)
            return PublishFailed{receipt.error()};
        // Checked before the next block goes out, so a wrong acknowledgement ends the run at once.
        if (!receipt_matches(receipt.value(), *ordinal, blocks[i], chunks[i].sha256))
            return PublishFailed{kReceiptMismatch};
        last = std::move(receipt).value();
    }
    return Uploaded{std::move(last)};
}

PublishAnswer run_upload(const ServiceCall& call, const PublishTarget& target,
                         const UploadOperation& upload) {
    // A missing block list is handled like an empty one, and both end in kMissingAcknowledgement
    // without a request.
    static const std::vector<RawBlock> kNone;
    const std::vector<RawBlock>& blocks = upload.blocks ? *upload.blocks : kNone;
    std::vector<Chunk> chunks;
    chunks.reserve(blocks.size());
    for (const RawBlock& block : blocks) {
        // The digest is computed once per block here and serves both the request and the later
        // check of its receipt.
        chunks.push_back(Chunk{block.sequence, block.raw_offset, block.receive_time,
                               sha256_hex(block.data), block.data});
    }
    if (blocks.empty())
        return PublishFailed{kMissingAcknowledgement};
    // A single block goes straight to the chunk route; the batch route is used for two or more.
    if (blocks.size() == 1)
        return upload_one_by_one(call, target, blocks, chunks, upload.first_ordinal);

    if (is_cancelled(*call.cancel))
        return PublishFailed{cancelled()};
    auto reply =
        send_body(call, ServiceMethod::Post, {"v1", "recordings", target.recording, "batch"},
                  serialize_upload_batch(upload.first_ordinal, chunks), decode_batch_reply);
    // Only Unavailable leads to the fallback, which begins again at the run's first ordinal. Other
    // errors are returned as they are, so a batch that was refused for a different reason is not
    // repeated block by block.
    if (!reply) {
        // A service without the batch route takes the blocks one at a time.
        if (reply.error().kind == Kind::Unavailable)
            return upload_one_by_one(call, target, blocks, chunks, upload.first_ordinal);
        return PublishFailed{reply.error()};
    }
    const std::vector<UploadReceipt>& receipts = reply.value().receipts;
    // The loop below indexes the receipts by block position, so the counts must agree first. Equal
    // counts also make the last receipt the one of the run's last block.
    if (receipts.size() != blocks.size())
        return PublishFailed{kIncompleteBatch};
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const auto ordinal = checked_add(upload.first_ordinal, i);
        if (!ordinal)
            return PublishFailed{kOrdinalExhausted};
        if (!receipt_matches(receipts[i], *ordinal, blocks[i], chunks[i].sha256))
            return PublishFailed{kReceiptMismatch};
    }
    return Uploaded{receipts.back()};
}

// ---- Finalize ------------------------------------------------------------------------------

PublishAnswer run_finalize(const ServiceCall& call, const PublishTarget& target,
                           const SavedManifest& manifest) {
    auto recording = post_for_recording(
        call, target, {"v1", "recordings", target.recording, "finalize"}, finalize_body(manifest));
    if (!recording)
        return PublishFailed{recording.error()};
    // The ids and boundary were checked in post_for_recording. What remains is the seal, so a
    // successful reply with another digest, length or clean flag still fails.
    if (!recording_sealed_as(target, recording.value(), manifest))
        return PublishFailed{kFinalizedMismatch};
    return Finalized{std::move(recording).value()};
}

// ---- Reconcile -----------------------------------------------------------------------------

class Reconciliation {
  public:
    // Keeps references to the call, the target and the parts of the operation, so these must
    // outlive the object. run_publish_request meets this by running it as a temporary while it
    // still holds the operation.
    Reconciliation(const ServiceCall& call, const PublishTarget& target,
                   const ReconcileOperation& operation)
        : call_(call),
          target_(target),
          entry_(operation.entry),
          source_(*operation.source),
          refused_run_(operation.refused_run.get()) {}

    // The order is fixed: account and source, recording, local journal, receipts, end position,
    // then the recording again. Each step relies on what earlier ones stored in recording_, end_
    // and journal_. The running hash is not reset, so an object can be run only once.
    PublishAnswer run() {
        // When the short check gives no answer, the whole reconciliation starts from the
        // beginning. The check may have set recording_ and end_ by then, but both are overwritten
        // below, and it gives up only before any receipt has been matched.
        if (refused_run_) {
            if (auto answer = check_refused_run(*refused_run_))
                return std::move(*answer);
        }
        if (auto checked = check_account_and_source(); !checked)
            return PublishFailed{checked.error()};
        auto first_read = fetch_recording(call_, target_.recording);
        if (!first_read) {
            // An unavailable recording means "not created yet" only while the entry shows neither
            // a registration nor a receipt. The answer is then the first position with nothing
            // registered. In the other cases the recording was known to exist, so its absence is
            // an error.
            if (first_read.error().kind == Kind::Unavailable && !entry_.registered &&
                !entry_.receipt) {
                return Reconciled{
                    ReconcileOutcome{std::nullopt, entry_.target.first, false, false}};
            }
            return PublishFailed{first_read.error()};
        }
        recording_ = std::move(first_read).value();
        if (auto usable = check_upload_recording(target_, recording_); !usable)
            return PublishFailed{usable.error()};
        // next_sequence names the block still to come, so the last one held is one less: 13 gives
        // end_.blocks 12. The offset is already the end of the held bytes and is taken as it is.
        end_ = Position{recording_.next_sequence - 1, recording_.next_offset};
        const Position& acknowledged = entry_.acknowledged;
        // Holding less than was once acknowledged, in blocks or in bytes, means that the service's
        // history went backwards.
        if (end_.blocks < acknowledged.blocks || end_.bytes < acknowledged.bytes)
            return PublishFailed{kRolledBack};
        // A service cursor past the proof is decided once the receipts are matched: a block held
        // with other bytes, of whatever length, is the receipt's conflict with the capture.
        if (auto opened = open_at_boundary(); !opened)
            return PublishFailed{opened.error()};
        if (auto paged = match_receipts(); !paged)
            return PublishFailed{paged.error()};
        if (auto ended = check_local_end(); !ended)
            return PublishFailed{ended.error()};
        return read_again_and_answer();
    }

  private:
    // The recording read once more must not have changed; then the answer.
    PublishAnswer read_again_and_answer() {
        auto last_read = fetch_recording(call_, target_.recording);
        if (!last_read)
            return PublishFailed{last_read.error()};
        if (auto usable = check_upload_recording(target_, last_read.value()); !usable)
            return PublishFailed{usable.error()};
        // A block or seal that arrived while the receipts were paged would leave end_ and
        // last_receipt_ describing a state that has passed.
        if (!recordings_equal(last_read.value(), recording_))
            return PublishFailed{ServiceError::of(Kind::Conflict)};

        // For an open recording the answer is the position where uploading can go on.
        // last_receipt_ is empty when nothing has been committed.
        if (recording_.state != "sealed")
            return Reconciled{ReconcileOutcome{last_receipt_, end_, true, false}};
        // Without a saved manifest there is nothing to compare the seal with, so the sealed
        // recording is refused.
        if (!entry_.manifest)
            return PublishFailed{kSealedWithoutManifest};
        // Only the whole reconciliation gets this far. The short check turns sealed recordings
        // away, and it does not feed the running hash that this comparison needs.
        if (!sealed_matches_manifest(*entry_.manifest))
            return PublishFailed{kSealedConflict};
        return Reconciled{ReconcileOutcome{last_receipt_, end_, true, true}};
    }

    bool exceeds_proof() const {
        // One coordinate past the proof is enough: with a proof of 10 blocks and 500 bytes, an end
        // at 10 blocks and 501 bytes exceeds it.
        const Position& proven = entry_.proof.position;
        return end_.blocks > proven.blocks || end_.bytes > proven.bytes;
    }

    // The check of a run refused as already held: whether the service holds the run as it was
    // sent, and nothing past it, after the block it last acknowledged. It reads the receipts
    // from the acknowledged block on, compares that block's receipt with the saved one and the
    // run's receipts with the run's blocks, and reads nothing of the journal. Nothing when the
    // answer needs the whole reconciliation: a sealed recording, a service holding more than
    // the run, or a run that does not follow the acknowledged position.
    std::optional<PublishAnswer> check_refused_run(const std::vector<RawBlock>& run) {
        const Position& acknowledged = entry_.acknowledged;
        const Position& first = entry_.target.first;
        // The run must continue exactly where the acknowledged position ends: after 12 blocks and
        // 4096 bytes its first block has sequence 13 and raw offset 4096. Testing acknowledged
        // against first here also keeps the subtraction below from wrapping.
        if (run.empty() || acknowledged.blocks < first.blocks ||
            run.front().sequence != acknowledged.blocks + 1 ||
            run.front().raw_offset != acknowledged.bytes) {
            return std::nullopt;
        }
        const std::uint64_t held = acknowledged.blocks - first.blocks;  // its ordinal, 0: none
        // A saved receipt must exist exactly when something was acknowledged, and it must be the
        // one of that last block. With first.blocks 9 and acknowledged.blocks 12, held is 3 and
        // the receipt's ordinal must be 3. The loop below dereferences the receipt on the strength
        // of this test.
        if ((held == 0) != !entry_.receipt || (entry_.receipt && entry_.receipt->ordinal != held))
            return std::nullopt;
        if (auto checked = check_account_and_source(); !checked)
            return PublishFailed{checked.error()};
        auto first_read = fetch_recording(call_, target_.recording);
        if (!first_read)
            return PublishFailed{first_read.error()};
        recording_ = std::move(first_read).value();
        if (auto usable = check_upload_recording(target_, recording_); !usable)
            return PublishFailed{usable.error()};
        end_ = Position{recording_.next_sequence - 1, recording_.next_offset};
        // The committed ordinal is compared as well, because committed - held is computed next and
        // must not wrap.
        if (end_.blocks < acknowledged.blocks || end_.bytes < acknowledged.bytes ||
            recording_.committed_ordinal < held) {
            return PublishFailed{kRolledBack};
        }
        const std::uint64_t committed = recording_.committed_ordinal;
        // With held 3 and a run of 4 blocks, committed may be anything from 3 to 7. A larger value
        // would lead past the end of the run in the loop below.
        if (recording_.state == "sealed" || committed - held > run.size())
            return std::nullopt;

        // Paging starts one ordinal before the acknowledged block, so that its receipt is read
        // again: held 3 starts after 2. With nothing acknowledged it starts at 0, and the first
        // receipt belongs to the run.
        std::uint64_t after = held == 0 ? 0 : held - 1;
        std::uint64_t expected = after;
        while (after < committed) {
            if (is_cancelled(*call_.cancel))
                return PublishFailed{cancelled()};
            auto page = read_receipt_page(after, committed);
            if (!page)
                return PublishFailed{page.error()};
            for (const UploadReceipt& receipt : page.value().chunks) {
                // More receipts than the committed count are refused, which also keeps the index
                // into the run within its size.
                if (expected == committed)
                    return PublishFailed{kPageChanged};
                ++expected;
                if (expected == held) {
                    // Acknowledged once against its block, so any other receipt conflicts.
                    if (!same_receipt(*entry_.receipt, receipt))
                        return PublishFailed{kReceiptConflict};
                } else {
                    // Ordinal held + 1 is the run's first block: with held 3, ordinal 5 is run[1].
                    const RawBlock& block = run[expected - held - 1];
                    if (!receipt_matches(receipt, expected, block, sha256_hex(block.data)))
                        return PublishFailed{kReceiptConflict};
                }
                last_receipt_ = receipt;
            }
            // The loop advances, because a page is not empty and its last receipt, matched against
            // an ordinal past the old value, is the one next_after names.
            after = page.value().next_after;
        }
        // When nothing past the acknowledged block is committed, the receipts end at the
        // acknowledged position. Otherwise they end with the last block of the run that the
        // service holds, which need not be the run's last block.
        Position receipts_end = acknowledged;
        if (committed > held) {
            const RawBlock& last = run[committed - held - 1];
            // A block's end is its offset plus its length: sequence 14 at offset 4096 with 100
            // bytes ends at 14 blocks and 4196 bytes.
            receipts_end = Position{last.sequence, last.raw_offset + last.data.size()};
        }
        // The service's cursor must stand where its receipts end.
        const bool beyond = end_.blocks > receipts_end.blocks || end_.bytes > receipts_end.bytes;
        // A cursor past the receipts covers source that no receipt accounts for; a cursor short of
        // them means that receipts name blocks it does not cover.
        if (end_ != receipts_end)
            return PublishFailed{beyond ? kReceiptsOmitSource : kNoLocalBlock};
        // Blocks that match the run must still lie within the proof of the local source.
        if (exceeds_proof())
            return PublishFailed{kRolledBack};
        return read_again_and_answer();
    }

    // One page of receipts after `after`, of the recording as first read, with its bounds.
    Result<ChunkPage, ServiceError> read_receipt_page(std::uint64_t after,
                                                      std::uint64_t committed) {
        auto page = fetch_chunk_page(call_, target_.recording,
                                     {{"after", std::to_string(after)}, {"wait_ms", "0"}});
        if (!page)
            return err(page.error());
        const ChunkPage& p = page.value();
        // The page carries the recording again, so a lost permission or a changed boundary shows
        // while paging and not only at the closing read.
        if (auto usable = check_upload_recording(target_, p.recording); !usable)
            return err(usable.error());
        // The page must belong to the state first read, end at its own next_after and say
        // correctly whether more follows. With 100 blocks committed, a page ending at 64 must have
        // has_more set, and one ending at 100 must not. An empty page is refused because the
        // paging loops could not advance on it.
        if (!recordings_equal(p.recording, recording_) || p.chunks.empty() ||
            p.chunks.size() > kReceiptPageMax || p.next_after > committed ||
            p.chunks.back().ordinal != p.next_after || p.has_more != (p.next_after < committed)) {
            return err(kPageChanged);
        }
        return page;
    }

    Result<void, ServiceError> check_account_and_source() {
        auto principal = fetch_principal(call_);
        if (!principal)
            return err(principal.error());
        const AccountBinding& account = entry_.account;
        // All three identifiers of the signed-in account must equal those saved with the entry, so
        // a session of another account cannot continue this upload.
        if (principal.value().issuer != account.issuer ||
            principal.value().subject != account.subject ||
            principal.value().principal_id != account.principal) {
            return err(ServiceError::of(Kind::AccessDenied));
        }
        // The proofs must be equal, because later steps read the journal of source_ but take their
        // limits from entry_.proof.
        if (source_.identity != entry_.target.identity || source_.proof != entry_.proof)
            return err(kSourceDiffers);
        return {};
    }

    // Opens the journal at the publication's boundary, skips what lies before it and moves
    // the cursor to the end of the proof, where the receipts are matched up to.
    Result<void, ServiceError> open_at_boundary() {
        auto opened =
            open_committed_journal(source_.journal_path(), source_.identity, entry_.target.first);
        if (!opened)
            return err(kLocalSource);
        journal_.emplace(std::move(opened).value());
        // Reads and drops the blocks up to the boundary until the reader has no more to give.
        // Without this the first receipt would be compared with a block from before the
        // publication. The stretch can be long, so cancellation is tested for each block.
        for (;;) {
            auto next = read_next_committed_block(*journal_);
            if (!next)
                return err(kLocalSource);
            if (!next.value())
                break;
            if (is_cancelled(*call_.cancel))
                return err(cancelled());
        }
        const Position& first = entry_.target.first;
        const Position& proven = entry_.proof.position;
        // The positions must be in order before they are used: sealed_matches_manifest subtracts
        // first.bytes from end_.bytes, which must not wrap. More blocks than bytes would mean that
        // some block is empty.
        if (journal_->failed || end_.blocks < first.blocks || end_.bytes < first.bytes ||
            end_.blocks > end_.bytes || proven.blocks < first.blocks ||
            proven.bytes < first.bytes || proven.bytes > kJournalMaxQuota) {
            return err(kLocalSource);
        }
        // Reading is opened up to the proof and not just to the service's cursor, so a receipt
        // past that cursor still finds its block and check_local_end can report the difference.
        if (!advance_committed_cursor(*journal_, proven))
            return err(kLocalSource);
        return {};
    }

    // Pages the service's receipts and matches each with the next local block, hashing the
    // blocks as they go; nothing but the current block is kept.
    Result<void, ServiceError> match_receipts() {
        const std::uint64_t committed = recording_.committed_ordinal;
        // after is the service's paging cursor and expected counts the receipts matched so far;
        // both start at 0 because the first ordinal is 1. With nothing committed the loop is
        // skipped, and the running hash is that of no bytes.
        std::uint64_t after = 0;
        std::uint64_t expected = 0;
        while (after < committed) {
            if (is_cancelled(*call_.cancel))
                return err(cancelled());
            auto page = read_receipt_page(after, committed);
            if (!page)
                return err(page.error());
            const ChunkPage& p = page.value();
            for (const UploadReceipt& receipt : p.chunks) {
                if (is_cancelled(*call_.cancel))
                    return err(cancelled());
                auto next = read_next_committed_block(*journal_);
                if (!next)
                    return err(kLocalSource);
                // The journal ended before the receipts did. The error depends on the service's
                // cursor: past the proof the history does not fit the local source, within it a
                // receipt has no block.
                if (!next.value())
                    return err(exceeds_proof() ? kRolledBack : kNoLocalBlock);
                const RawBlock& block = *next.value();
                if (expected == std::numeric_limits<std::uint64_t>::max())
                    return err(kReceiptCursorExhausted);
                ++expected;
                // The ordinal is counted here and not taken from the receipt, so a gap, a repeat
                // or a wrong order in the page also fails as a conflict.
                if (!receipt_matches(receipt, expected, block, sha256_hex(block.data)))
                    return err(kReceiptConflict);
                // The receipt already fits the local block at this point. This compares it with
                // the one saved for the same ordinal, so a saved receipt that says something else
                // does not go unnoticed.
                if (entry_.receipt && entry_.receipt->ordinal == receipt.ordinal &&
                    !same_receipt(*entry_.receipt, receipt)) {
                    return err(kSavedReceiptChanged);
                }
                // Hashed only after the match, so the digest covers exactly the acknowledged
                // blocks, in order. sealed_matches_manifest compares it with the manifest.
                running_.update(block.data);
                last_receipt_ = receipt;
            }
            after = p.next_after;
        }
        return {};
    }

    // The receipts must reach exactly the service's committed position, which must lie within
    // the proof.
    Result<void, ServiceError> check_local_end() {
        // Needed even when every receipt found its block, since the service's cursor can stand
        // past the proof without a receipt for the rest.
        if (exceeds_proof())
            return err(kRolledBack);
        const Position matched = journal_->reader.position();
        if (matched == end_)
            return {};
        // If the matched blocks end at byte 400 and the cursor stands at 500, the receipts leave
        // out committed source. If they end past the cursor in the coordinate that differs, a
        // receipt goes beyond what is committed.
        if (matched.blocks < end_.blocks || matched.bytes < end_.bytes)
            return err(kReceiptsOmitSource);
        return err(kNoLocalBlock);
    }

    // The seal must cover the whole proof, not just a part of it. The manifest's digest has to
    // equal both the one the service states and the one computed here from the local blocks. With
    // first.bytes 100 and end_.bytes 250, total_bytes must be 150.
    bool sealed_matches_manifest(const SavedManifest& manifest) const {
        const Position& proven = entry_.proof.position;
        const Position& first = entry_.target.first;
        return end_.blocks == proven.blocks && end_.bytes == proven.bytes &&
               manifest.last_ordinal == recording_.committed_ordinal &&
               manifest.last_sequence == end_.blocks &&
               manifest.total_bytes == end_.bytes - first.bytes &&
               recording_.final_sha256 == manifest.sha256 &&
               recording_.final_clean == manifest.clean &&
               encode_hex_lower(running_.digest()) == manifest.sha256;
    }

    const ServiceCall& call_;
    const PublishTarget& target_;
    const CatalogEntry& entry_;
    const SelectedUploadSource& source_;
    // Null when the operation brings no refused run. The blocks belong to the operation's shared
    // pointer, not to this object.
    const std::vector<RawBlock>* refused_run_;
    // The recording as first read, which each receipt page and the closing read must equal.
    Recording recording_;
    Position end_;
    // Empty until open_at_boundary has run, so match_receipts and check_local_end may only be
    // called after it succeeded. The short check leaves it empty.
    std::optional<CommittedJournalSource> journal_;
    Sha256 running_;
    std::optional<UploadReceipt> last_receipt_;
};

}  // namespace

// The digest is passed in, so an upload can reuse the one it computed for the request and does not
// hash the block again.
bool receipt_matches(const UploadReceipt& receipt, std::uint64_t ordinal, const RawBlock& block,
                     std::string_view digest) {
    return receipt.ordinal == ordinal && receipt.sequence == block.sequence &&
           receipt.offset == block.raw_offset &&
           receipt.received_unix_micros == block.receive_time &&
           receipt.byte_length == block.data.size() && receipt.sha256 == digest;
}

// The order decides which error is reported: a recording of another target fails on its boundary
// before its permissions are looked at.
Result<void, ServiceError> check_upload_recording(const PublishTarget& target,
                                                  const Recording& recording) {
    if (auto valid = validate_recording_metadata(recording); !valid)
        return valid;
    if (auto boundary = check_recording_boundary(target, recording); !boundary)
        return boundary;
    if (!recording.can_view || !recording.can_upload)
        return err(ServiceError::of(Kind::AccessDenied));
    return {};
}

PublishAnswer run_publish_request(const ServiceCall& call, const PublishTarget& target,
                                  PublishOperation operation) {
    // The operation is held by value and visited in place, so the blocks, entry and source it owns
    // or shares stay alive until the answer has been made.
    return std::visit(
        [&](auto& op) -> PublishAnswer {
            using Op = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<Op, ReconcileOperation>) {
                // The constructor of Reconciliation dereferences the source, so a missing one has
                // to be answered here.
                if (!op.source)
                    return PublishFailed{kLocalSource};
                return Reconciliation(call, target, op).run();
            } else if constexpr (std::is_same_v<Op, RegisterOperation>) {
                return run_register(call, target);
            } else if constexpr (std::is_same_v<Op, UploadOperation>) {
                return run_upload(call, target, op);
            } else {
                return run_finalize(call, target, op.manifest);
            }
        },
        operation);
}

}  // namespace morvel
