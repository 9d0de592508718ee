#include "app/collaboration/collaboration_view_state.hpp"

namespace morvel {

void reset_collaboration_view_state(CollaborationViewState& state) {
    state.view_state_serial.reset();
    state.export_focus_return = kNoWidget;
    state.download_review_target.reset();
    state.loaded_search_text.clear();
    state.loaded_search_levels = LogLevelSet::all();
    state.whole_recording_search_query.reset();
    state.inspected_record.reset();
    state.export_selection.reset();
    state.export_details_open = false;
    state.collaboration_panel_open = false;
    state.last_read_request_at.reset();
    state.top_visible_record.reset();
    state.applied_presenter_anchor.reset();
}

}  // namespace morvel
