// What the two prompts of the access editor show: a grant as labelled permission rows, a
// reviewed change as current → proposed lines with its scope details, and the prompts'
// widths and scroll heights over the screen.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/collaboration/administration/administration_model.hpp"
#include "app/collaboration/administration/administration_state.hpp"

namespace morvel::ui {

inline constexpr char kUnsavedAccessChangesTitle[] = "Unsaved access changes";
inline constexpr char kKeepEditingText[] = "Keep editing";
inline constexpr char kDiscardChangesText[] = "Discard changes";
inline constexpr char kReviewAccessChangeTitle[] = "Review access change";
inline constexpr char kApplyChangeText[] = "Apply change";
inline constexpr char kBackText[] = "Back";
inline constexpr char kCurrentGrantNotLoadedText[] =
    "Current grant was not loaded; these settings replace all permissions at this scope";

// One permission of a grant: its label and whether it is granted.
struct PermissionRow {
    std::string_view label;
    bool granted = false;
    friend bool operator==(const PermissionRow&, const PermissionRow&) = default;
};

// The grant's flags in the order of its form.
std::vector<PermissionRow> grant_permission_rows(const GrantPermissions& grant);

// One line per row of the proposed grant: "<label>: <current> → <proposed>". The current
// state is "Unknown" when the current grant was not loaded or holds no row of that label (it
// is of another form).
std::vector<std::string> access_change_permission_lines(const AccessChange& change);

// The scope title the review shows: that of the access change in flight while one is being
// submitted (or its receipt checked), else the reviewed change's own.
std::string_view review_scope_title(const AdministrationState& state, const AccessChange& change);

// "Scope details": the organization id, the project id (project, recording and presenter
// scopes), the recording id (recording and presenter scopes) and the reviewed revision.
std::vector<std::string> access_change_scope_details(const AccessChange& change);

// The prompts' content widths and their bodies' highest scroll heights, in points.
float unsaved_access_prompt_width(float screen_width);
float review_access_prompt_width(float screen_width);
float unsaved_access_prompt_body_height(float screen_height);
float review_access_prompt_body_height(float screen_height);

}  // namespace morvel::ui
