/*
 * Polls the open file dialog and routes its answer by the kind of the request. An answer is an
 * error, an empty value for a cancel, or a chosen path, and the handlers here test for them in
 * that order. The preferences window's busy refusal passes through three calls: the failed open
 * writes it, the frame that draws it marks it, and a later poll with no dialog open removes it.
 */
#include "app/shell/file_dialog_poll.hpp"

#include <utility>

#include "app/preferences/device_profiles/command_import.hpp"
#include "app/session/file_operation_start.hpp"
#include "app/session/session_dispatcher.hpp"
#include "app/shell/collaboration/download_step.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"

namespace morvel {

namespace {

inline constexpr char kDialogFailedTitle[] = "File dialog failed";

void hand_over_session_answer(AppState& app, const FileDialogRequest& request,
                              std::uint64_t owner, FileOperation operation,
                              platform::FileDialogAnswer answer) {
    if (!answer) {
        app.monitor_set.notice = SessionNotice{platform::file_dialog_error_text(answer.error()),
                                               kDialogFailedTitle, true};
        return;
    }
    if (!answer->has_value()) return;  // cancelled
    std::vector<SessionAction> picked;
    // The close generation and the owner are those recorded when the dialog was asked for, not the
    // ones that hold now.
    picked.emplace_back(session_action::FilePicked{
        operation, close_generation_of(request.context), std::move(**answer), owner});
    // poll_file_dialog has emptied app.file_dialog by now, so the action does not run into the
    // very dialog it answers.
    static_cast<void>(
        apply_session_action(app.monitor_set, app.file_dialog, std::move(picked), SessionActionSystem{app.capture_system}));
}

void hand_over_autosave_folder(AppState& app, platform::FileDialogAnswer answer) {
    PreferencesWindowState& editor = app.preferences_editor;
    // The draft can be gone by the time the dialog closes; the answer is then dropped, even an
    // error.
    if (!editor.draft) return;
    if (!answer) {
        editor.error_text = platform::file_dialog_error_text(answer.error());
        return;
    }
    if (!answer->has_value()) return;
    editor.draft->monitor_defaults.auto_save_directory = std::move(**answer);
    editor.error_text.reset();
    // The draft now differs from what was last saved.
    editor.saved_on_device = false;
}

void hand_over_command_file(AppState& app, platform::FileDialogAnswer answer) {
    PreferencesWindowState& editor = app.preferences_editor;
    // Taken out before any test, so that a cancel or an error also uses up the target and a later
    // file cannot land on it. Moving from an optional leaves it engaged, hence the reset that
    // follows.
    std::optional<std::string> target = std::move(editor.pending_command_import);
    editor.pending_command_import.reset();
    if (!target || !editor.draft) return;
    if (!answer) {
        editor.error_text = platform::file_dialog_error_text(answer.error());
        return;
    }
    if (!answer->has_value()) return;
    auto started = start_command_import(std::move(**answer));
    if (!started) {
        editor.error_text = std::move(started.error());
        return;
    }
    // The target travels with the job, since the editor no longer holds it.
    editor.command_import = CommandImportJob{std::move(*target), std::move(*started)};
}

// Hands a closed dialog's answer to the requester that its kind names.
void apply_file_dialog_result(AppState& app, const FileDialogRequest& request, std::uint64_t owner,
                              platform::FileDialogAnswer answer) {
    // Session kinds share one handler and are sorted out first; the switch deals with the others,
    // and a kind it does not name drops its answer.
    if (const std::optional<FileOperation> operation = file_operation_of(request.kind)) {
        hand_over_session_answer(app, request, owner, *operation, std::move(answer));
        return;
    }
    switch (request.kind) {
        case FileDialogKind::ChooseAutosaveFolder:
            hand_over_autosave_folder(app, std::move(answer));
            return;
        case FileDialogKind::ImportDeviceCommands:
            hand_over_command_file(app, std::move(answer));
            return;
        case FileDialogKind::ChooseDownloadFolder:
            hand_over_download_folder(app, owner, std::move(answer));
            return;
        case FileDialogKind::ExportRemoteFilteredText:
            hand_over_export_file(app, owner, std::move(answer));
            return;
        default:
            return;
    }
}

}  // namespace

void open_preferences_file_dialog(AppState& app, FileDialogRequest request) {
    if (try_open_file_dialog(app.file_dialog, request, std::nullopt,
                             app.monitor_set.active_monitor_id)) {
        return;
    }
    // Without a draft there is no editor to show the refusal in, so nothing is recorded.
    if (app.preferences_editor.draft) {
        app.preferences_editor.error_text = busy_file_picker_text();
        // A refusal written again counts as unseen, even if the same text was drawn before;
        // otherwise the next poll could remove it at once.
        app.preferences_editor.error_text_drawn = false;
        app.preferences_editor.pending_command_import.reset();
    }
}

// Marks whatever error text is present, not just the busy refusal; the comparison in
// poll_file_dialog tells them apart.
void note_preferences_refusal_drawn(AppState& app, bool page_drawn) {
    if (page_drawn && app.preferences_editor.error_text)
        app.preferences_editor.error_text_drawn = true;
}

void poll_file_dialog(AppState& app, const platform::RepaintWaker& wake) {
    if (app.file_dialog) {
        std::optional<platform::FileDialogAnswer> answer =
            app.file_dialog->task.poll(*app.file_dialogs, wake);
        // Still open: returning here also keeps the busy refusal, which is true for as long as the
        // dialog stays.
        if (!answer)
            return;
        // Copied out because the reset below destroys the dialog. The slot is emptied before the
        // hand-over so that the handlers find it free.
        const FileDialogRequest request = app.file_dialog->request;
        const std::uint64_t owner = app.file_dialog->owner;
        app.file_dialog.reset();
        apply_file_dialog_result(app, request, owner, std::move(*answer));
    }
    // No dialog is open any more: the preferences window's refusal because one was goes (the
    // only refusal it writes with that text), once the window has shown it: it is written after
    // the window was drawn, and a chooser that closed before the next frame must not take it
    // away unseen.
    PreferencesWindowState& editor = app.preferences_editor;
    // The slot is tested again because the hand-over passes it to the session dispatcher, which
    // could have filled it. Comparing the text spares other errors, such as a failed import.
    if (!app.file_dialog && editor.error_text == busy_file_picker_text() &&
        editor.error_text_drawn)
        editor.error_text.reset();
}

}  // namespace morvel
