/*
 * Starts a worker that reads one page of a local source and keeps its answer channel, thread and
 * cancel flag in the slot, so a slot holds at most one job. The checks come first and the slot is
 * written last, so a refusal or failed start leaves it unchanged.
 */
#include "app/session/local_page_request.hpp"

#include <limits>
#include <utility>

#include "support/worker.hpp"
#include "app/session/local_page_builder.hpp"

namespace morvel {

Result<std::uint64_t, std::string> request_local_page(LocalPageWorkerSlot& slot,
                                                      LocalPageSource source, bool before_anchor,
                                                      std::uint64_t anchor_sequence) {
    if (slot.job) {
        return err(std::string("Wait for the current local page worker to finish."));
    }
    if (anchor_sequence == 0) {
        return err(std::string("Local page requires a positive record sequence and 1–512 rows."));
    }
    if (slot.request_number == std::numeric_limits<std::uint64_t>::max()) {
        return err(std::string("Local page request identifiers exhausted."));
    }
    const std::uint64_t request_id = slot.request_number + 1;
    auto cancel = make_cancel_flag();
    // The sender is a placeholder until the worker puts its own in. cancel is not moved here
    // because the slot needs it below.
    LocalPageRequest job{before_anchor,     anchor_sequence, Sender<LocalPageResult>(),
                         std::move(source), cancel,          kLocalPageMaxRows};
    auto worker = spawn_answer_worker<LocalPageResult>(
        kLocalPageWorkerName, [job = std::move(job)](Sender<LocalPageResult> reply) mutable {
            job.reply = std::move(reply);
            read_local_page(std::move(job));
        });
    if (!worker) {
        return err("Could not start local page worker: " + worker.error());
    }
    // Stored only now, so a failed start uses up no id: from 4, the next try is again request 5.
    slot.request_number = request_id;
    slot.job =
        LocalPageJob{std::move(worker->answer), std::move(worker->thread), std::move(cancel),
                            request_id};
    return request_id;
}

}  // namespace morvel
