#include "app/shell/collaboration_pump.hpp"

#include "app/shell/app_state.hpp"
#include "app/shell/administration_step.hpp"
#include "app/shell/collaboration_read_step.hpp"
#include "app/shell/sign_in_step.hpp"

namespace morvel {

namespace {

void note(CollaborationPumpTrace* trace, std::string_view step) {
    if (trace)
        trace->push_back(step);
}

}  // namespace

// The numbers are the steps' places in the pump's order; the steps of the subsystems that
// are not part of the application yet take the free places as they arrive.
void pump_collaboration_client(AppState& app, CollaborationPumpTrace* trace) {
    // 1. The reset when the application starts closing.
    note(trace, "closing reset");
    run_closing_reset(app);

    // 2. Sign-in: the worker's event or an expired session.
    note(trace, "sign-in");
    run_sign_in_step(app);

    // 3. Collaboration reads: the account reload and a finished read's reply.
    note(trace, "collaboration reads");
    pump_collaboration_reads(app);

    // 4. Administration results.
    note(trace, "administration");
    run_administration_step(app);

    // 5. The refresh of the open remote view.
    note(trace, "remote view refresh");
    pump_remote_view_refresh(app);

    // 6. Uploads. 7. Remote view workers. 8. Presence. 9. Presence effects. 10. Downloads.
    // 11. Pending share start. 12. Publication. 13. Live share source. 14. Live sharing.
    // 15. Session expired (reset_expired_session, once live sharing reports it; a frame that
    //     runs it goes on at step 21).
    // 16. Open stream retry. 17. Live-share publication cleanup. 18. Stream ended.
    // 19. Accepted stream. 20. Stream unavailable.

    // 21. Every request client of a signed-in session holds its token.
    note(trace, "token consistency");
    check_token_consistency(app);

    // 22. Remote view tab upkeep.
}

}  // namespace morvel
