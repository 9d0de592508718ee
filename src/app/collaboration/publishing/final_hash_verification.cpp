/*
 * Guards the start of the final hash worker and turns its proof into the manifest to finalize
 * with. All checks read one journal snapshot, and the worker gets its own copies of the path, the
 * range and the status, so it does not depend on the snapshot afterwards.
 */
#include "app/collaboration/publishing/final_hash_verification.hpp"

#include <utility>

#include "app/collaboration/spawn_job.hpp"
#include "support/text_helpers.hpp"

namespace morvel {

Result<FinalHashHandle, std::string> start_final_hash_verification(
    const JournalSnapshot& journal, const JournalIdentity& target, Position start, Position end,
    const platform::OsSeam& os) {
    const auto refuse = [](const char* text) { return err(std::string(text)); };
    if (journal.final_status != kJournalFinalClean &&
        journal.final_status != kJournalFinalInterrupted) {
        return refuse("Capture termination has not been synchronized.");
    }
    // `end` must equal the committed position, not merely lie within it, so that the hash covers
    // the saved journal to its very end.
    if (!journal.finalized || journal.failure_text || end != journal.committed_position)
        return refuse("All saved source bytes must be acknowledged before finalization.");
    if (!journal.identity || *journal.identity != target)
        return refuse("Finalization target differs from the terminated source.");
    if (!journal.journal_path)
        return refuse("Source journal is unavailable.");
    // These two checks also keep the unsigned subtractions below from wrapping. From 10 blocks and
    // 40960 bytes to 12 blocks and 45000 bytes, the worker is told to expect 2 blocks and 4040
    // bytes.
    if (end.blocks < start.blocks)
        return refuse("Invalid final block range.");
    if (end.bytes < start.bytes)
        return refuse("Invalid final byte range.");

    auto [sender, receiver] = make_channel<FinalHashResult>(1);
    auto cancel = make_cancel_flag();
    // The flag is copied, not moved, because the returned handle raises the same one.
    FinalHashRequest job{std::move(sender),
                         *journal.journal_path,
                         cancel,
                         target,
                         start,
                         end,
                         end.blocks - start.blocks,
                         end.bytes - start.bytes,
                         journal.final_status};
    auto thread =
        spawn_transfer_job(os, kFinalHashWorkerName, std::move(job), hash_committed_range);
    if (!thread)
        return err(as_sentence("Could not start final hash verification: " + thread.error()));
    return FinalHashHandle{std::move(receiver), std::move(cancel), std::move(thread.value())};
}

SavedManifest final_manifest_of(const FinalHashProof& proof) {
    return SavedManifest{proof.block_count, proof.end_sequence, proof.byte_count,
                         proof.sha256_hex, proof.final_status == kJournalFinalClean};
}

}  // namespace morvel
