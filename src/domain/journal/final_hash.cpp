/*
 * Computes the SHA-256 of the device bytes in one range of a committed journal and sends the
 * outcome to the requester. One source is read in two legs: first the blocks up to range_start,
 * whose data is dropped, then, once the cursor has moved to range_end, the blocks that feed the
 * digest. A journal fault or a cancellation ends the work with a sentence in place of the proof.
 */
#include "domain/journal/final_hash.hpp"

#include <utility>

#include "domain/journal/journal_fault.hpp"
#include "domain/journal/journal_reader.hpp"
#include "domain/journal/upload_range_reader.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"

namespace morvel {
namespace {

FinalHashResult hash_range(const FinalHashRequest& job) {
    auto cancelled = [&] { return job.cancel->load(std::memory_order_acquire); };

    auto opened = open_committed_journal(job.journal_path, job.expected_identity, job.range_start);
    if (!opened) {
        return format_journal_fault(opened.error());
    }
    CommittedJournalSource& source = opened.value();
    // The blocks before the range.
    for (;;) {
        // The range cannot be entered directly, because a block is accepted only if it continues
        // the position of the one before it, counted from the header.
        auto next = read_next_committed_block(source);
        if (!next) {
            return format_journal_fault(next.error());
        }
        if (!next.value()) {
            break;
        }
        if (cancelled()) {
            return std::string(kFinalHashCancelledText);
        }
    }
    if (auto moved = advance_committed_cursor(source, job.range_end); !moved) {
        return format_journal_fault(moved.error());
    }
    Sha256 digest;
    for (;;) {
        auto next = read_next_committed_block(source);
        if (!next) {
            return format_journal_fault(next.error());
        }
        // Tested before the end of the range, so a cancel raised during the last read still wins
        // over a finished proof.
        if (cancelled()) {
            return std::string(kFinalHashCancelledText);
        }
        if (!next.value()) {
            break;
        }
        digest.update(next.value()->data);
    }
    const Sha256Digest sum = digest.digest();
    return FinalHashProof{encode_hex_lower(sum), job.block_count, job.range_end.blocks,
                          job.byte_count, job.final_status};
}

}  // namespace

void hash_committed_range(FinalHashRequest job) {
    FinalHashResult answer = hash_range(job);  // the journal is closed when this returns
    (void)job.reply.try_send(answer);
}

}  // namespace morvel
