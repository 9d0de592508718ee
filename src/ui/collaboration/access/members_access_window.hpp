// The members and access window: its frame over the dialog area, the header card with the
// heading and "Refresh", the scroll area with the change result line, the editor's notice
// and the details, and the footer with "Close". It records what it asks for: page requests
// and closing through the access editor's guard, "Retry change" into the frame's actions.
#pragma once

#include <vector>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/session/records/row_hit_test.hpp"
#include "ui/collaboration/access/member_pages.hpp"

namespace morvel::ui {

// The toolkit name of the window: its title changes, its identity does not.
inline constexpr char kMembersAccessWindowId[] = "###members_access_window";

struct MembersAccessWindowResult {
    // The title bar's close button, "Close" or Escape while the window has focus.
    bool close_requested = false;
};

// Draws the window for one frame. `area` is the dialog rectangle; `first_frame` is set in the
// frame the window opened, when "Close" takes keyboard focus; `people` names the signed-in
// user for the member cards.
MembersAccessWindowResult show_members_access_window(const ScreenRect& area, bool first_frame,
                                                     CollaborationViewState& view,
                                                     const AdministrationState& state,
                                                     const MemberPagePeople& people,
                                                     std::vector<AdministrationAction>& actions);

}  // namespace morvel::ui
