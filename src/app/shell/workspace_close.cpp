#include "app/shell/workspace_close.hpp"

namespace morvel {

bool shell_workers_running(const AppState& app) {
    if (app.usb_auto_detect.attempt_running())
        return true;
    const std::optional<LocalPageJob>& job = app.local_history.page_worker.job;
    return job && !job->worker.is_finished();
}

}  // namespace morvel
