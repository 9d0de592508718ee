// request_local_page: starts the local page worker for a local history window, at most one
// job at a time per window, each under a fresh request identifier that the window keeps
// beside the job's answer channel, thread handle and cancel flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/session/local_history/local_page_worker.hpp"
#include "domain/journal/local_history_source.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

// One running page job, as the window keeps it until its answer has been taken.
struct LocalPageJob {
    Receiver<LocalPageResult> reply;
    WorkerHandle<void> worker;
    SharedCancelFlag cancel;
    std::uint64_t request_id = 0;
};

// The window's page-worker slot. A job stays in it, refusing further requests, until the
// frame update has taken its answer (or seen its worker stop) and emptied `job`.
struct LocalPageWorkerSlot {
    std::optional<LocalPageJob> job;
    std::uint64_t page_request_id = 0;  // the last request identifier handed out
};

// Starts a page job and gives its request identifier, or the sentence that refuses it.
Result<std::uint64_t, std::string> request_local_page(
    LocalPageWorkerSlot& slot, LocalHistorySource source, bool before_anchor,
    std::uint64_t anchor_sequence, const platform::SpawnThread& spawn = platform::spawn_thread);

}  // namespace morvel
