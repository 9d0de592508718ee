// The frame's hand-off of local history pages: when the journal the window shows is no longer
// its monitor's, it lets go of it and the window stays to say so (a closing application
// closes the window); and it takes the finished page job and installs the page when it still
// belongs to the journal the window shows.
#pragma once

#include "app/shell/app_state.hpp"

namespace morvel {

inline constexpr const char* kLocalPageCancelledOutcomeText =
    "Local page request cancelled; original capture is unchanged.";
inline constexpr const char* kLocalPageWorkerLostText =
    "Local page worker ended without a result; original capture is unchanged.";
inline constexpr const char* kPageOfOtherSnapshotText =
    "The returned page belongs to a different capture snapshot.";

// Once per frame, after the USB auto-detect hand-off. Never waits: a job is taken only once
// its worker has finished.
void hand_off_local_history_pages(AppState& app);

}  // namespace morvel
