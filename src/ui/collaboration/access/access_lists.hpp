// The details region of the members and access window: the recording tabs of a recording
// context, the scope chooser (the organizations with their managed projects, and the
// recordings of the selected project) or its "Change scope" section, the member pages' card,
// and "Details and activity". Every choice is a page request through the access editor's
// guard; nothing loads here.
#pragma once

#include <string_view>
#include <vector>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "ui/collaboration/access/member_pages.hpp"

namespace morvel::ui {

// The region, greyed and not clickable unless `enabled` (the window is idle).
void administration_details(bool enabled, CollaborationViewState& view,
                            const AdministrationState& state, const MemberPagePeople& people,
                            std::vector<AdministrationAction>& actions);

// "Organizations" with the managed projects of the selected scope's organization, then
// "Recording access" with the selected project's recordings.
void organization_access_list(CollaborationViewState& view, const AdministrationState& state,
                              std::vector<AdministrationAction>& actions);

// "Managed projects" of one organization with their paging.
void managed_projects_list(CollaborationViewState& view, const AdministrationState& state,
                           std::string_view organization_id,
                           std::vector<AdministrationAction>& actions);

}  // namespace morvel::ui
