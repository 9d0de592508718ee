// The "Download original bytes" window of the remote recording window: the review of what a
// verified download of the recording's original bytes would save, the start and cancel
// controls, the progress of a running download and the outcome of a finished one. The
// download itself is the verified download of the investigation, started once the folder
// dialog has answered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/investigation/download_worker.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"
#include "ui/collaboration/remote/remote_tool_rules.hpp"

namespace morvel::ui {

// The review facts of the open view's recording.
DownloadReviewFacts download_review_facts(const CollaborationViewState& state,
                                          const CollaborationReadState& reads,
                                          const DownloadRequestState& downloads,
                                          const OpenRemoteView& view, bool locked);

// The window while `state.download_review_target` is present, sized from the frame's dialog
// rectangle. "Choose download folder…" answers StartDownload with a copy of the recording,
// the cancel buttons answer CancelDownload (into `download`); "Close" and the title bar's
// button clear the target. A refused answer shows in the window's own refusal line.
void download_review_window(CollaborationViewState& state, const OpenRemoteView& view,
                            DownloadReviewFacts facts,
                            std::optional<DownloadReviewAction>& download);

}  // namespace morvel::ui
