/*
 * Runs one raw journal recovery on a worker thread and gives the caller the receiver for its
 * answer together with the thread's handle.
 */
#include "app/session/files/raw_recovery_launcher.hpp"

#include <utility>

#include "support/worker.hpp"

namespace morvel {

Result<RawRecoveryRun, std::string> start_raw_recovery(std::filesystem::path journal_path) {
    auto run = spawn_answer_worker<RecoveryResult>(
        kRawRecoveryWorkerName,
        [journal_path = std::move(journal_path)](Sender<RecoveryResult> reply) mutable {
            // Moves the captured path out, so the lambda is good for one run only.
            recover_raw_journal(RawRecoveryJob{std::move(reply), std::move(journal_path)});
        });
    if (!run) {
        return err(std::move(run.error()));
    }
    return RawRecoveryRun{std::move(run->answer), std::move(run->thread)};
}

}  // namespace morvel
