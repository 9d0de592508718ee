#include "app/collaboration/presence/presence_worker.hpp"

#include <memory>
#include <string>
#include <utility>

namespace morvel {

void run_presence_worker(PresenceOperation operation, SharedPresenceViewLink link,
                         SharedCancelFlag cancel, Sender<PresenceAnswer> reply,
                         const platform::OsSeam& os) {
    PresenceAnswer answer = run_presence_operation(*link, std::move(operation), cancel, os);
    reply.try_send(answer);
}

Result<PresenceWorker, PresenceError> start_presence_worker(SharedPresenceViewLink link,
                                                            PresenceOperation operation,
                                                            const platform::OsSeam& os) {
    if (!link) {
        return err(PresenceError::message(kPresenceViewExpiredText));
    }
    SharedCancelFlag cancel = make_cancel_flag();
    auto [sender, receiver] = make_channel<PresenceAnswer>(1);
    // std::function needs a copyable body: the operation and the sender travel in a share.
    auto job = std::make_shared<std::pair<PresenceOperation, Sender<PresenceAnswer>>>(
        std::move(operation), std::move(sender));
    auto thread = os.spawn(std::string(kPresenceThreadName), [job, link, cancel, os] {
        run_presence_worker(std::move(job->first), link, cancel, std::move(job->second), os);
    });
    if (!thread) {
        return err(PresenceError::service(ServiceError::of(ServiceError::Kind::WorkerStopped)));
    }
    return PresenceWorker{std::move(receiver), std::move(link), std::move(cancel),
                          std::move(thread).value()};
}

}  // namespace morvel
