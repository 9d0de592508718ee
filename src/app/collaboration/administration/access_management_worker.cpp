/*
 * Runs one access-management operation on a thread of its own and brings its result back to the
 * owner. Spawning makes the cancel flag and a one-slot channel, the job prepares the service call
 * and sends a single result, and collecting empties the owner's slot once the thread has finished.
 * Cancelling only sets the flag, so the slot stays taken, and new work is refused, until the
 * worker is collected. Before using a collected result, the owner asks
 * access_management_result_applies whether it still belongs to the current scope.
 */
#include "app/collaboration/administration/access_management_worker.hpp"

#include <string>

#include "app/collaboration/spawn_job.hpp"

namespace morvel {

namespace {

using Kind = ServiceError::Kind;

AccessManagementResult failed_result(ServiceError error) {
    return AccessManagementResult{AccessManagementResult::Failed{error}};
}

}  // namespace

void run_access_management_worker(AccessManagementOperation operation, SharedAccountScope scope,
                                  SharedCancelFlag cancel, Sender<AccessManagementResult> reply,
                                  const platform::OsSeam& os) {
    // A call that can't be prepared still produces a Failed result, so the owner learns the cause.
    auto call = prepare_service_call(scope->service_address, scope->access_token, cancel, os);
    AccessManagementResult result =
        call ? run_access_management_operation(std::move(operation), call.value(), os.random)
             : failed_result(call.error());
    (void)reply.try_send(result);
}

Result<AccessManagementWorker, ServiceError> spawn_access_management_worker(
    const std::optional<AccessManagementWorker>& held, const SharedAccountScope& snapshot,
    AccessManagementOperation operation, const platform::OsSeam& os) {
    if (held) {
        return err(ServiceError::of(Kind::StillFinishing));
    }
    if (!snapshot) {
        return err(ServiceError::of(Kind::SignInRequired));
    }
    const bool team_request =
        std::holds_alternative<AccessManagementOperation::Team>(operation.value);
    // The acceptance and the change title are copied out now, because the operation is moved into
    // the job below and the owner needs them beside the running thread.
    std::optional<TeamOperation::AcceptInvitation> acceptance;
    if (const auto* team = std::get_if<AccessManagementOperation::Team>(&operation.value)) {
        if (const auto* accept =
                std::get_if<TeamOperation::AcceptInvitation>(&team->operation.value))
            acceptance = *accept;
    }
    std::optional<std::string> change_title;
    if (const auto* submit =
            std::get_if<AccessManagementOperation::SubmitAccessChange>(&operation.value))
        change_title = submit->change.title;
    else if (const auto* retry =
                 std::get_if<AccessManagementOperation::RetryAccessChange>(&operation.value))
        change_title = retry->change.change.title;
    SharedCancelFlag cancel = make_cancel_flag();
    // One slot is enough, as the job sends exactly one result.
    auto [sender, receiver] = make_channel<AccessManagementResult>(1);
    struct Job {
        AccessManagementOperation operation;
        Sender<AccessManagementResult> reply;
    };
    // The thread gets its own shares of the scope and the cancel flag, so neither depends on how
    // long the owner keeps the worker.
    auto thread = spawn_job(os, std::string(kAccessManagementThreadName),
                            Job{std::move(operation), std::move(sender)},
                            [scope = snapshot, cancel, os](Job job) {
                                run_access_management_worker(std::move(job.operation), scope,
                                                             cancel, std::move(job.reply), os);
                            });
    if (!thread) {
        return err(ServiceError::of(Kind::WorkerStopped));
    }
    return AccessManagementWorker{std::move(receiver),       snapshot,     std::move(cancel),
                                  std::move(thread).value(), team_request, std::move(change_title),
                                  std::move(acceptance)};
}

void cancel_access_management_worker(const std::optional<AccessManagementWorker>& worker) {
    if (worker) {
        request_cancel(*worker->cancel);
    }
}

std::optional<CollectedAccessManagement> collect_access_management_worker(
    std::optional<AccessManagementWorker>& worker) {
    // A running worker stays in its slot, so this can be polled.
    if (!worker || !worker->thread.is_finished()) {
        return std::nullopt;
    }
    // Emptying the slot before returning lets the owner start the next operation as soon as it has
    // this result.
    AccessManagementWorker ended = std::move(*worker);
    worker.reset();
    ended.thread.release();
    // WorkerStopped is the starting value and stands when the thread ended without sending
    // anything; a received result replaces it.
    CollectedAccessManagement collected{std::move(ended.scope), is_cancelled(*ended.cancel),
                                        failed_result(ServiceError::of(Kind::WorkerStopped)),
                                        ended.team_request, std::move(ended.acceptance)};
    (void)ended.reply.try_recv(collected.result);
    return collected;
}

bool access_management_result_applies(const CollectedAccessManagement& collected,
                                      const SharedAccountScope& snapshot,
                                      const CollaborationReadState& reads) {
    // The scopes are compared as pointers, so an equal scope made anew doesn't match. A cancelled
    // run is dropped even if it finished with a full result. The null test must stay first, since
    // the last test dereferences `snapshot`.
    return snapshot && collected.scope == snapshot && !collected.cancelled &&
           is_current_account_scope(*snapshot, reads);
}

}  // namespace morvel
