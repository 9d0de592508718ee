// The member pages of the members and access window: one card per loaded member with its
// grant at the selected scope, the access editor inside the card of the draft's member, and
// the paging buttons. Every move goes through the access editor's guard; "Review change…"
// appends its action to the frame's list.
#pragma once

#include <vector>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "ui/collaboration/shown_names.hpp"

namespace morvel::ui {

// Who is signed in, for the member labels and the "You" caption.
struct MemberPagePeople {
    const SignedInPerson* identity = nullptr;
    const SignedInAccountNames* names = nullptr;
};

// The heading, the member cards and "Next members" / "Next grants", while a members page is
// loaded.
void member_grant_pages(CollaborationViewState& view, const AdministrationState& state,
                        const MemberPagePeople& people, std::vector<AdministrationAction>& actions);

}  // namespace morvel::ui
