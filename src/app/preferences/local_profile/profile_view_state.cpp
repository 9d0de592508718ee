/*
 * Copies the profile part of the preferences into the editor's draft and saved pair and tells
 * whether the two differ.
 */
#include "app/preferences/local_profile/profile_view_state.hpp"

namespace morvel {

OperatorProfileDraft copy_profile_view(const Preferences& preferences) {
    // The aggregate is filled by position, so the order here must follow the member order of
    // OperatorProfileDraft.
    return OperatorProfileDraft{preferences.display_name, preferences.handle, preferences.organization,
                         preferences.avatar, preferences.ui_scale_percent};
}

bool profile_editor_has_changes(const ProfileEditorState& state) {
    return state.draft != state.saved;
}

void reset_profile_editor(ProfileEditorState& state, const Preferences& accepted) {
    if (!state.open && !state.save_pending) {
        state.saved = copy_profile_view(accepted);
        state.draft = state.saved;
        state.error_text.reset();
        state.saved_notice = false;
    }
    state.open = true;
    state.hidden = false;
}

}  // namespace morvel
