// The account message setter for a refusal of the session layer, which the sign-in folder
// cannot include, and the end of the refusals whose work has ended, which reads the whole
// application.
#pragma once

#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/publishing/upload_resume.hpp"
#include "app/session/monitors/session_refusal.hpp"

namespace morvel {

struct AppState;

// The refusal's full sentence, routed like every account message (account_messages.hpp).
void set_account_message_from_session_refusal(CollaborationViewState& view,
                                              AccountMessageSource source,
                                              const SessionRefusal& refusal);

// A resume operation runs, or its review waits for the operator's choice: the Uploads window
// refuses another review, resume or reload meanwhile.
bool upload_resume_work_present(const UploadState& upload);

// Ends every refusal because other work still ran (the …Busy sources) whose work has ended,
// and the live sharing windows' refusal of that kind: called once a frame, after the workers'
// answers were taken.
void end_refusals_of_ended_work(AppState& app);

}  // namespace morvel
