/*
 * Checks a page request, hands it to a new thread through a one-answer channel, and records the
 * job in the window's slot. The slot changes only after the thread has started, so every refusal
 * leaves it as it was.
 */
#include "app/session/local_history/local_page_request.hpp"

#include <limits>
#include <utility>

#include "app/session/local_history/local_page_builder.hpp"
#include "support/text_helpers.hpp"
#include "support/worker.hpp"

namespace morvel {

Result<std::uint64_t, std::string> request_local_page(LocalPageWorkerSlot& slot,
                                                      LocalHistorySource source, bool before_anchor,
                                                      std::uint64_t anchor_sequence,
                                                      const platform::SpawnThread& spawn) {
    if (slot.job) {
        return err(std::string("Wait for the current local page worker to finish."));
    }
    // Sequences count from 1, so an anchor of 0 names no line.
    if (anchor_sequence == 0) {
        return err(std::string("Local page requires a positive record sequence and 1–512 rows."));
    }
    if (slot.page_request_id == std::numeric_limits<std::uint64_t>::max()) {
        return err(std::string("Local page request identifiers exhausted."));
    }
    // Only computed here; a thread that fails to start uses up no number.
    const std::uint64_t request_id = slot.page_request_id + 1;
    // Worker and slot share this one flag, which is how a window reset reaches the running job.
    auto cancel = make_cancel_flag();
    auto [reply, answer] = make_channel<LocalPageResult>(1);
    LocalPageRequest job{before_anchor,     anchor_sequence, std::move(reply),
                         std::move(source), cancel,          kLocalPageMaxRows};
    // The request moves into the thread; if it never starts, dropping the body closes the
    // reply channel.
    auto worker = spawn(kLocalPageWorkerName,
                        [job = std::make_shared<LocalPageRequest>(std::move(job))] {
                            // Moves the request out of the shared holder, so the body can run only
                            // once. The holder also lets the lambda be copied without copying the
                            // request.
                            run_local_page_worker(std::move(*job));
                        });
    if (!worker) {
        return err(as_sentence("Could not start local page worker: " + worker.error()));
    }
    slot.page_request_id = request_id;
    // Filling `job` is what refuses further requests until it is emptied again.
    slot.job = LocalPageJob{std::move(answer), std::move(*worker), std::move(cancel), request_id};
    return request_id;
}

}  // namespace morvel
