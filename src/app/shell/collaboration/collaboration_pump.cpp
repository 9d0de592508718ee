#include "app/shell/collaboration/collaboration_pump.hpp"

#include <utility>

#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/administration_step.hpp"
#include "app/shell/collaboration/collaboration_messages.hpp"
#include "app/shell/collaboration/collaboration_read_step.hpp"
#include "app/shell/collaboration/download_step.hpp"
#include "app/shell/collaboration/live_sharing_pump.hpp"
#include "app/shell/collaboration/presence_steps.hpp"
#include "app/shell/collaboration/publication_steps.hpp"
#include "app/shell/collaboration/remote_view_results.hpp"
#include "app/shell/collaboration/sign_in_step.hpp"

namespace morvel {

namespace {

void note_pump_step(CollaborationPumpTrace* trace, std::string_view step) {
    if (trace)
        trace->push_back(step);
}

// Steps 16 to 20: the live stream views.
void run_live_stream_steps(AppState& app, CollaborationPumpTrace* trace) {
    // 16. The open stream's read, retried after a passing failure.
    note_pump_step(trace, "open stream retry");
    retry_live_stream_read(app);
    // 17. The live share's publication, ended once the share is over and it is idle.
    note_pump_step(trace, "live share publication cleanup");
    clean_up_live_share_publication(app);
    // 18. The stream ended.
    note_pump_step(trace, "stream ended");
    end_live_stream(app);
    // 19. The accepted stream; kept without trying, the pump goes on at step 21.
    note_pump_step(trace, "accepted stream");
    if (open_accepted_live_stream(app))
        return;
    // 20. The stream unavailable.
    note_pump_step(trace, "stream unavailable");
    note_live_stream_unavailable(app);
}

// Steps 11 to 14: the transfers of a publication and of a live share, and live sharing.
void run_transfer_steps(AppState& app, CollaborationPumpTrace* trace) {
    // 11. The share start that waits for its journal's synchronization.
    note_pump_step(trace, "pending share start");
    run_pending_share_start(app);

    // 12. The running publication, cancelled first when its monitor is gone or busy.
    note_pump_step(trace, "publication");
    run_publication_step(app);

    // 13. The live share's capture source and its publication's failure.
    note_pump_step(trace, "live share source");
    check_live_share_source(app);

    // 14. Live sharing; the live share's source is ready once the publication reports it.
    note_pump_step(trace, "live sharing");
    pump_live_sharing_step(app, live_share_source_ready(app));
}

}  // namespace

// The numbers are the steps' places in the pump's order, 1 to 23; each step names itself in the
// trace as it runs, so that the order can be checked.
void pump_collaboration_client(AppState& app, CollaborationPumpTrace* trace) {
    // 1. The reset when the application starts closing.
    note_pump_step(trace, "closing reset");
    run_closing_reset(app);

    // 2. Sign-in: the worker's event or an expired session.
    note_pump_step(trace, "sign-in");
    run_sign_in_step(app);

    // 3. Collaboration reads: the account reload and a finished read's reply.
    note_pump_step(trace, "collaboration reads");
    pump_collaboration_reads(app);

    // 4. Administration results.
    note_pump_step(trace, "administration");
    run_administration_step(app);

    // 5. The refresh of the open remote view.
    note_pump_step(trace, "remote view refresh");
    pump_remote_view_refresh(app);

    // 6. Uploads: the upload part of the bound account, and a resume it hands back.
    note_pump_step(trace, "uploads");
    run_upload_step(app);

    // 7. The answers of the remote view's investigation workers.
    note_pump_step(trace, "remote view results");
    drain_remote_view_results(app);

    // 8. Presence: the view link of the open tab, the lease's expiry, the finished presence
    //    worker, and the session's next operation.
    note_pump_step(trace, "presence");
    pump_presence_session(app);

    // 9. What the presence session asked of the remote view.
    note_pump_step(trace, "presence effects");
    apply_presence_effects(app);

    // 10. Downloads: the finished download's outcome and its status line.
    note_pump_step(trace, "downloads");
    run_download_step(app);

    // 11 to 14. The transfers and live sharing.
    run_transfer_steps(app, trace);

    // 15. An invitation poll that met an expired session resets it and goes on at step 21.
    if (std::exchange(app.live_sharing.sign_in_expired, false)) {
        note_pump_step(trace, "session expired");
        reset_expired_session(app);
    } else {
        run_live_stream_steps(app, trace);
    }

    // 21. Every request client of a signed-in session holds its token.
    note_pump_step(trace, "token consistency");
    check_token_consistency(app);

    // 22. Remote view tab upkeep.
    note_pump_step(trace, "remote view tab upkeep");
    keep_remote_view_tab(app);

    // 23. A refusal because other work still ran goes once that work has ended.
    note_pump_step(trace, "refusals of ended work");
    end_refusals_of_ended_work(app);
}

void pump_transfers_between_frames(AppState& app, CollaborationPumpTrace* trace) {
    // Once the application starts closing, the frame's pump resets collaboration first.
    if (app.monitor_set.window_closing && !app.closing_reset_done)
        return;

    // 11 to 14, as in the frame.
    run_transfer_steps(app, trace);

    // 15. A session that expired in step 14 is reset before any other step runs.
    if (std::exchange(app.live_sharing.sign_in_expired, false)) {
        note_pump_step(trace, "session expired");
        reset_expired_session(app);
        return;
    }

    // 17. A share that ended in step 14 stops its publication now, so nothing more is sent;
    //     the publication is dropped once idle.
    note_pump_step(trace, "live share publication cleanup");
    clean_up_live_share_publication(app);
}

}  // namespace morvel
