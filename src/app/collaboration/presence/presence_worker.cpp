/*
 * Runs one presence operation on a thread of its own. The starter makes a one-answer channel and a
 * cancel flag, moves the operation and the sending end into the thread, and returns the receiving
 * end with the link, the flag and the thread handle.
 */
#include "app/collaboration/presence/presence_worker.hpp"

#include <memory>
#include <string>
#include <utility>

#include "app/collaboration/spawn_job.hpp"

namespace morvel {

void run_presence_worker(PresenceOperation operation, SharedPresenceViewLink link,
                         SharedCancelFlag cancel, Sender<PresenceAnswer> reply,
                         const platform::OsSeam& os) {
    PresenceAnswer answer = run_presence_operation(*link, std::move(operation), cancel, os);
    // The channel has room for one answer and this is its only send, so the send does not find it
    // full.
    reply.try_send(answer);
}

Result<PresenceWorker, PresenceError> start_presence_worker(SharedPresenceViewLink link,
                                                            PresenceOperation operation,
                                                            const platform::OsSeam& os) {
    // The thread dereferences the link unconditionally, so a null one is refused before anything
    // starts.
    if (!link) {
        return err(PresenceError::message(kPresenceViewExpiredText));
    }
    SharedCancelFlag cancel = make_cancel_flag();
    auto [sender, receiver] = make_channel<PresenceAnswer>(1);
    struct Job {
        PresenceOperation operation;
        Sender<PresenceAnswer> answer;
    };
    // The lambda copies the link and the flag because the originals move into the returned worker.
    // It copies `os` as well: the default argument is a temporary that ends with the caller's
    // statement, while the thread runs on.
    auto thread = spawn_job(os, std::string(kPresenceThreadName),
                            Job{std::move(operation), std::move(sender)},
                            [link, cancel, os](Job job) {
                                run_presence_worker(std::move(job.operation), link, cancel,
                                                    std::move(job.answer), os);
                            });
    if (!thread) {
        return err(PresenceError::service(ServiceError::of(ServiceError::Kind::WorkerStopped)));
    }
    return PresenceWorker{std::move(receiver), std::move(link), std::move(cancel),
                          std::move(thread).value()};
}

}  // namespace morvel
