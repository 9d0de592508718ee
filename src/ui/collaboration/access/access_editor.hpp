// The access editor of the members and access window: the draft that holds one member's
// edited grant, the one guard every move of the window's view goes through, what each move
// does, and the checks that drop a draft the loaded administration data no longer matches.
// Everything here works on the view state and the administration state; nothing draws.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_view_state.hpp"
#include "app/collaboration/service_error.hpp"

namespace morvel::ui {

inline constexpr FixedText kAccessScopeChangedNotice{
    "The access scope changed. The previous draft was cleared."};
inline constexpr FixedText kAccessNoLongerAvailableNotice{
    "Access is no longer available. The previous draft was cleared."};
inline constexpr FixedText kAccessRevisionChangedNotice{
    "Access changed since this draft was opened. Review the current permissions before "
    "editing again."};
inline constexpr FixedText kMemberLeftPageNotice{
    "This member is no longer on the loaded page. The previous draft was cleared."};
inline constexpr FixedText kReviewNoLongerCurrentNotice{
    "This review is no longer current. Review the current permissions before applying a "
    "change."};

// The grant a member without an entry on the grants page starts from: an active organization
// member who does not manage it, or every flag off.
GrantPermissions default_grant(AdministrationScope::Kind kind);

// The draft that selecting `principal_id` opens: only while a scope is selected, its members
// and grants pages are both loaded with one revision, and the member is on the members page.
std::optional<AccessEditDraft> member_draft(const AdministrationState& state,
                                            std::string_view principal_id);

// The first draft check that fails, as its notice; none while the draft still matches.
std::optional<FixedText> access_draft_failure(const AccessEditDraft& draft,
                                              const AdministrationState& state);

// The guard every move of the window's view goes through (access_guard_step): ignored, held
// on a change that waits for its receipt check, applied at once, or parked for the "Unsaved
// access changes" prompt (replacing a request parked before).
void request_access_scope_change(CollaborationViewState& view, const AdministrationState& state,
                                 AccessNavigationRequest request,
                                 std::vector<AdministrationAction>& actions);

// Applies a request unconditionally: a page request drops the draft and the reviewed change
// and queues the page load; closing drops the editor's state and the window; selecting opens
// the member's draft; clearing the draft keeps a reviewed change and a parked request; an
// opening from outside the window drops the editor's state and queues its command.
void apply_access_scope_change(CollaborationViewState& view, const AdministrationState& state,
                               AccessNavigationRequest request,
                               std::vector<AdministrationAction>& actions);

// Opens the draft on `principal_id` (see member_draft); a selection that cannot be honoured
// changes nothing. True when the draft opened.
bool select_access_member(CollaborationViewState& view, const AdministrationState& state,
                          std::string_view principal_id);

// The draft checks of the frame: the first failure drops the draft, the reviewed change and
// the parked request, clears both prompts' focus slots and sets the notice.
void check_access_draft(CollaborationViewState& view, const AdministrationState& state);

}  // namespace morvel::ui
