/*
 * Chooses the user's sentence for a source preparation failure by its kind alone; just Message and
 * StepFailed add text carried by the error.
 */
#include "app/local_publication/source_sync_error.hpp"

namespace morvel {

std::string source_sync_error_to_string(const SourceSyncError& error) {
    using Kind = SourceSyncError::Kind;
    switch (error.kind) {
        case Kind::JournalInvalidOperation:
        case Kind::JournalIo:
        case Kind::JournalQuotaReached:
        case Kind::JournalClosedOrFaulted:
        case Kind::JournalDamaged:
            return "The recovery copy could not be completed. Original and any partial recovery "
                   "files are preserved.";
        case Kind::Message:
            return error.text;
        case Kind::SourceChanged:
            return "The source no longer matches its saved synchronization proof. Original "
                   "evidence is preserved.";
        case Kind::Busy:
            return "The source is still owned by an active capture or another incompatible "
                   "operation.";
        case Kind::ReviewRequired:
            return "Review the recoverable source before including any unproven bytes or "
                   "termination.";
        case Kind::Cancelled:
            return "Source preparation cancelled. Original and any partial recovery files are "
                   "preserved.";
        case Kind::WorkerStopped:
            return "The source worker stopped without a result. Original evidence is preserved.";
        // The step completes the sentence, so step names must read as a verb phrase: "lock source"
        // gives "Could not lock source." before the fixed ending.
        case Kind::StepFailed:
            return "Could not " + error.text +
                   ". Original and any partial recovery files are preserved.";
    }
    // Each kind returns above, so this is reached only by a value outside the enumeration. Without
    // a default case, compilers can warn when a new kind has no sentence.
    return {};
}

}  // namespace morvel
