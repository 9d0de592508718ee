// The morvel-access-management worker: one thread per administration operation, at most one
// at a time. The GUI thread starts it, may raise its cancel flag, and collects its one result
// once the thread has ended, never waiting for it. The handle stays in its slot until it is
// collected, so new work waits for an old thread even after a reset.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/collaboration/account_scope.hpp"
#include "app/collaboration/administration/access_management_operations.hpp"
#include "app/collaboration/collaboration_read_state.hpp"
#include "platform/os_seam.hpp"
#include "support/cancel_flag.hpp"
#include "support/channel.hpp"
#include "support/result.hpp"
#include "support/worker.hpp"

namespace morvel {

// Longer than a system thread name; the worker registry keeps it whole.
inline constexpr std::string_view kAccessManagementThreadName = "morvel-access-management";

// A started worker: the receiving end of its one result, the account scope it runs under
// (the same object as the state's snapshot when it started), its cancel flag and its thread.
struct AccessManagementWorker {
    Receiver<AccessManagementResult> reply;
    SharedAccountScope scope;
    SharedCancelFlag cancel;
    WorkerHandle<void> thread;
    bool team_request = false;  // it runs a team operation
    // The scope title of the access change it submits or checks the receipt of, if any.
    std::optional<std::string> change_title;
    // The acceptance of an invitation that it sends, if it does.
    std::optional<TeamOperation::AcceptInvitation> acceptance;
};

// The thread's body: builds the service call from the scope's address and token, runs the
// operation and sends its result; a result that nobody receives any more is dropped.
void run_access_management_worker(AccessManagementOperation operation, SharedAccountScope scope,
                                  SharedCancelFlag cancel, Sender<AccessManagementResult> reply,
                                  const platform::OsSeam& os);

// Starts `operation` on a new morvel-access-management thread under `snapshot`. StillFinishing
// while `held` holds a worker (running, or ended and not yet collected); SignInRequired
// without a snapshot; WorkerStopped when no thread could be made. The operation is dropped on
// every failure.
Result<AccessManagementWorker, ServiceError> spawn_access_management_worker(
    const std::optional<AccessManagementWorker>& held, const SharedAccountScope& snapshot,
    AccessManagementOperation operation, const platform::OsSeam& os = {});

// The start on an administration state: any state with the fields `worker`
// (std::optional<AccessManagementWorker>), `snapshot` (SharedAccountScope) and `last_error`
// (std::optional<ServiceError>). On success the handle is stored and `last_error` cleared.
template <class State>
Result<void, ServiceError> start_access_management_worker(State& state,
                                                          AccessManagementOperation operation,
                                                          const platform::OsSeam& os = {}) {
    auto started =
        spawn_access_management_worker(state.worker, state.snapshot, std::move(operation), os);
    if (!started) {
        return err(started.error());
    }
    state.worker = std::move(started).value();
    state.last_error.reset();
    return {};
}

// Raises the running worker's cancel flag (a reset); the handle stays until collected.
void cancel_access_management_worker(const std::optional<AccessManagementWorker>& worker);

// What a collected worker left: the scope it ran under, whether it was cancelled, and its
// result (Failed with WorkerStopped when the thread ended without one).
struct CollectedAccessManagement {
    SharedAccountScope scope;
    bool cancelled = false;
    AccessManagementResult result;
    bool team_request = false;
    std::optional<TeamOperation::AcceptInvitation> acceptance;
};

// Nothing while no worker is held or its thread still runs. Once the thread has ended, the
// handle is taken out of `worker` and its result read without waiting.
std::optional<CollectedAccessManagement> collect_access_management_worker(
    std::optional<AccessManagementWorker>& worker);

// True when a collected result may be applied: it ran under the very `snapshot` object, that
// snapshot still belongs to the current sign-in, and the worker was never cancelled.
bool access_management_result_applies(const CollectedAccessManagement& collected,
                                      const SharedAccountScope& snapshot,
                                      const CollaborationReadState& reads);

}  // namespace morvel
