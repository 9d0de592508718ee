/*
 * Keeps the operator profile editor's draft beside its saved baseline, so that unsaved edits show
 * as a difference between the two.
 */
#include "app/preferences/profile_view_state.hpp"

namespace morvel {

OperatorProfileDraft copy_operator_profile_view(const Preferences& preferences) {
    return OperatorProfileDraft{preferences.display_name, preferences.handle, preferences.organization,
                         preferences.avatar, preferences.ui_scale_percent};
}

bool profile_editor_has_changes(const PreferencesState& state) {
    return state.profile_draft != state.profile_saved;
}

void reset_profile_editor(PreferencesState& state, const Preferences& accepted) {
    // An open view or a requested reload keeps its draft, error and notice; only the visibility
    // flags below are then set.
    if (!state.profile_view_open && !state.profile_reload_requested) {
        state.profile_saved = copy_operator_profile_view(accepted);
        state.profile_draft = state.profile_saved;
        state.profile_error.reset();
        state.profile_saved_notice = false;
    }
    state.profile_view_open = true;
    state.profile_view_hidden = false;
}

}  // namespace morvel
