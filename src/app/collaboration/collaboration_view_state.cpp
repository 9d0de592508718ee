#include "app/collaboration/collaboration_view_state.hpp"

#include <utility>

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

namespace {

// What an organization change resets: the tab, the invitations request and the team forms.
void reset_organization_forms(CollaborationViewState& state) {
    state.team_tab = TeamTab::Members;
    state.my_invitations_requested = false;
    state.new_organization_name.clear();
    state.new_project_name.clear();
    state.invite_email.clear();
    state.invite_project_id.reset();
    state.invite_access_level = AccessLevel::Read;
    state.access_project_id.reset();
    state.invite_last_organization_id.reset();
    state.invite_last_email.reset();
    state.last_created_project_name.reset();
}

}  // namespace

void select_organization(CollaborationViewState& state, ResourceId organization_id) {
    reset_organization_forms(state);
    state.selected_organization_id = std::move(organization_id);
}

void clear_organization_selection(CollaborationViewState& state) {
    reset_organization_forms(state);
    state.selected_organization_id.reset();
}

}  // namespace morvel
