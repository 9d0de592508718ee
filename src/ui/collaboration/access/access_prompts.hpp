// The contents of the access editor's two prompts. The host frames them as modals and acts on
// the flags they set; the contents only draw and report which button was clicked.
#pragma once

#include "app/collaboration/administration/administration_state.hpp"
#include "app/session/records/row_hit_test.hpp"

namespace morvel::ui {

// "Unsaved access changes": "Keep editing" and "Discard changes".
void unsaved_access_changes_window(float content_width, const ScreenRect& screen,
                                   bool& keep_editing, bool& discard);

// "Review access change": the change as current → proposed with its scope and member
// details; "Apply change" (enabled only while no administration work is in flight) and
// "Back". `member` is the member's shown name.
void review_access_change_window(float content_width, const ScreenRect& screen,
                                 const AdministrationState& state, const AccessChange& change,
                                 std::string_view member, bool& apply, bool& back);

}  // namespace morvel::ui
