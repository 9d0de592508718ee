// The "Search whole recording" window of the remote recording window: a search of the whole
// recording through the service's index, with its word check, the notices about the index and
// the page of hits with its paging. The window is open while the view state holds a query;
// its searches run on the investigation's search worker, whose last page it shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/investigation/investigation_state.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"

namespace morvel::ui {

// Draws the window while `state.whole_recording_search_query` is present, placed in the
// frame's dialog rectangle. "Search", Enter and "Next matches" record a search of the view
// `view_serial`; closing the window forgets the query and records one CloseWholeRecordingSearch.
void whole_recording_search_window(CollaborationViewState& state, std::uint64_t view_serial,
                                   const std::string& title,
                                   const InvestigationState& investigation,
                                   std::vector<RemoteViewCommand>& commands);

}  // namespace morvel::ui
