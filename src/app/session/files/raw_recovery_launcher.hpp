// Starts one raw recovery on its own "morvel-raw-recovery" thread, with a channel that has
// room for its one answer.
#pragma once

#include <filesystem>
#include <string>

#include "domain/journal/raw_recovery.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

inline constexpr char kRawRecoveryWorkerName[] = "morvel-raw-recovery";

struct RawRecoveryRun {
    Receiver<RecoveryResult> answer;
    WorkerHandle<void> worker;
};

// The error is the system's text when the thread could not be started.
Result<RawRecoveryRun, std::string> start_raw_recovery(std::filesystem::path journal_path);

}  // namespace morvel
