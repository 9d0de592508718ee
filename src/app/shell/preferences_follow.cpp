/*
 * Brings the two preference editing surfaces into line with the store after its worker may have
 * finished. Each surface compares three versions: the accepted preferences, the saved copy it last
 * saw, and the draft being edited. A draft value equal to the saved copy counts as unedited and
 * may be replaced. Both entry points return true only for a failed save, and both wait for
 * store.worker to be gone before settling one.
 */
#include "app/shell/preferences_follow.hpp"

#include <utility>

namespace morvel {

namespace {

// The saved copies are equal when the avatars are both absent or the same picture.
bool same_profile(const OperatorProfileDraft& a, const OperatorProfileDraft& b) {
    return a.display_name == b.display_name && a.handle == b.handle &&
           a.organization == b.organization && a.ui_scale_percent == b.ui_scale_percent &&
           a.avatar == b.avatar;
}

// The device command import's answer, once its thread has answered or ended.
void take_command_import(PreferencesWindowState& editor) {
    if (!editor.command_import)
        return;
    std::optional<CommandImportResult> answer = poll_command_import(editor.command_import->thread);
    if (!answer)
        return;
    // The job leaves the editor before its answer is applied, so the editor no longer shows an
    // import running; the moved-out copy still supplies profile_id.
    CommandImportJob job = std::move(*editor.command_import);
    editor.command_import.reset();
    apply_command_import_answer(editor, job.profile_id, std::move(*answer));
}

}  // namespace

bool follow_profile_view(AppState& app) {
    ProfileEditorState& view = app.preferences_view;
    const PreferencesStoreState& store = app.preferences_store;
    if (!view.open && !view.save_pending)
        return false;
    const OperatorProfileDraft accepted = copy_profile_view(store.stored->preferences);
    bool failed = false;
    if (view.save_pending && !store.worker) {
        view.save_pending = false;
        // An error marked usage_error does not count as a failed save here. On a real failure the
        // draft is left alone, so the edits can be saved again.
        if (!store.error_text || store.usage_error) {
            view.saved_notice = true;
            view.draft = accepted;
        } else {
            view.saved_notice = false;
            failed = true;
        }
    } else if (same_profile(view.saved, accepted)) {
        if (view.draft.ui_scale_percent == view.saved.ui_scale_percent)
            view.draft.ui_scale_percent = accepted.ui_scale_percent;
    } else if (!profile_editor_has_changes(view)) {
        view.draft = accepted;
    } else if (view.draft.ui_scale_percent == view.saved.ui_scale_percent) {
        // Other fields hold edits, but the scale does not. With saved 100, draft 100 and accepted
        // 125 the draft becomes 125; a draft of 110 would stay.
        view.draft.ui_scale_percent = accepted.ui_scale_percent;
    }
    // Updated last, because the comparisons above need the previous saved copy to tell edits from
    // outside changes.
    if (!same_profile(view.saved, accepted))
        view.saved = accepted;
    return failed;
}

bool follow_preferences_editor(AppState& app) {
    PreferencesWindowState& editor = app.preferences_editor;
    if (!editor.draft)
        return false;
    const PreferencesStoreState& store = app.preferences_store;
    take_command_import(editor);
    if (store.worker)
        return false;
    // Worked out before the reconcile, so the result rests on save_pending as it stood when the
    // store's worker had finished.
    const bool failed = editor.save_pending && store.error_text && !store.usage_error;
    reconcile_settings_editor(editor, store);
    return failed;
}

}  // namespace morvel
