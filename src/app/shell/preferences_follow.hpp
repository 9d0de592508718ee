// How the profile view and the preferences editor follow the accepted preferences, a step of
// the frame's worker drain: their saved copies always become the accepted ones, and a draft
// follows only where it holds no unsaved edit, so the operator's edits survive a save or a
// change made elsewhere.
#pragma once

#include "app/shell/app_state.hpp"

namespace morvel {

// While the profile view is open or a reload is asked. True when a reload asked from the
// view failed in this frame.
bool follow_profile_view(AppState& app);

// While the preferences editor exists: the device command import's answer, then the
// reload, the editor's own save and the follow. True when the editor's own save failed in
// this frame.
bool follow_preferences_editor(AppState& app);

}  // namespace morvel
