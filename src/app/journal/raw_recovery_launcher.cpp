/*
 * Starts raw journal recovery on its own named thread and returns that thread with the receiving
 * end of a one-slot answer channel, or the start error's text.
 */
#include "app/journal/raw_recovery_launcher.hpp"

namespace morvel {

Result<RawRecoveryRun, std::string> start_raw_recovery(std::filesystem::path journal_path) {
    auto [reply, answer] = make_channel<RecoveryResult>(1);
    RawRecoveryJob job{std::move(reply), std::move(journal_path)};
    auto worker = spawn_worker(kRawRecoveryWorkerName, [job = std::move(job)]() mutable {
        recover_raw_journal(std::move(job));
    });
    if (!worker) {
        return err(std::move(worker.error()));
    }
    return RawRecoveryRun{std::move(answer), std::move(*worker)};
}

}  // namespace morvel
