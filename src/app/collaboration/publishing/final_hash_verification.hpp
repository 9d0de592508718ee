// Proving a publication's final raw manifest from the terminated journal itself before the
// recording is finalized: the checks made before the `morvel-publication-final-hash` worker
// starts, and the manifest it proves.
#pragma once

#include <optional>
#include <string>

#include "app/local_publication/catalog_entry.hpp"
#include "domain/journal/final_hash.hpp"
#include "domain/journal/journal_status.hpp"
#include "domain/journal/raw_journal_format.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

// What the controller keeps while the worker runs. It raises `cancel` to give up; the worker
// answers once over `answer`.
struct FinalHashHandle {
    Receiver<FinalHashResult> answer;
    SharedCancelFlag cancel;
    WorkerHandle<void> thread;
};

// Checks, in order, that the capture has terminated, that every saved byte up to `end` was
// acknowledged, that the journal is the target's and its path known, and that `end` does not
// lie before `start`; then starts the worker over the blocks after `start` up to `end`. The
// first failed check is the answer and nothing runs.
Result<FinalHashHandle, std::string> start_final_hash_verification(
    const JournalSnapshot& journal, const JournalIdentity& target, Position start, Position end,
    const platform::OsSeam& os = {});

// The manifest that the finalize request sends, from the worker's proof.
SavedManifest final_manifest_of(const FinalHashProof& proof);

}  // namespace morvel
