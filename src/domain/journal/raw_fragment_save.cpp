/*
 * Stores a fragment of raw bytes in a file and reports the outcome through the shared journal
 * status. The file work is finished before the status lock is taken, so other users of the status
 * do not wait on this write. A failure comes back as a system error whose text ends up in the
 * status.
 */
#include "domain/journal/raw_fragment_save.hpp"

#include <optional>
#include <string>

#include "platform/publish_file.hpp"
#include "support/text_helpers.hpp"

namespace morvel {
namespace {

using platform::SystemError;

// Writes the fragment to a flushed temporary beside the destination and publishes it there.
Result<void, SystemError> write_fragment(const RawFragmentSaveJob& job) {
    platform::PublishFileRequest request{
        job.destination, platform::random_temporary_name(job.destination, job.os.random),
        platform::kRandomTemporaryNameAttempts, platform::PublishMode::KeepExisting};
    auto published = platform::publish_file(request, job.fragment, job.os.files);
    if (!published) {
        return err(std::move(published.error().system));
    }
    return {};
}

}  // namespace

void save_raw_fragment(RawFragmentSaveJob job) {
    Result<void, SystemError> saved = write_fragment(job);
    // These fields change under one lock, so a reader holding it cannot find the bytes gone but no
    // saved path.
    job.journal_status->with_lock([&](JournalStatusFields& f) {
        if (saved) {
            f.pending_raw_bytes.clear();
            f.saved_fragment_path = job.destination;
            f.fragment_save_problem.reset();
            f.acknowledged = true;
        } else {
            f.fragment_save_problem =
                as_sentence(kRawFragmentSaveFailedPrefix + saved.error().text);
        }
    });
}

}  // namespace morvel
