/*
 * Follows a file picker from its request to its result, with scripted dialogs in place of real
 * ones. A session action or the preferences window places a request in app->file_dialog, and the
 * next poll_file_dialog opens the dialog. Further polls leave it alone until the script answers;
 * the poll after that clears the request and hands the result to the monitor, the preferences
 * draft or a command import. A test therefore has to poll once before it calls choose, cancel or
 * answer.
 */
#include "app/shell/file_dialog_poll.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "../../platform/temp_folder.hpp"
#include "app/session/scripted_file_dialogs.hpp"
#include "app/session/session_dispatcher.hpp"
#include "startup_fixtures.hpp"

namespace morvel {
namespace {

namespace act = session_action;

// An application with at least one monitor, which monitor() needs because it takes the front of
// the list, and with its file dialogs replaced by the scripted ones.
struct PollFixture {
    PollFixture() {
        auto [sender, receiver] = make_channel<UpdateHandoff>(1);
        app = create_app_state(std::move(sender), testing::startup_without_folders());
        if (app->monitor_set.monitors.empty()) apply_monitor_defaults(app->monitor_set, {});
        app->file_dialogs = &dialogs;
    }
    // The result is discarded because the tests judge an action by the state it leaves, such as
    // the request in file_dialog.
    void act_on(SessionAction action) {
        std::vector<SessionAction> actions;
        actions.push_back(std::move(action));
        static_cast<void>(apply_session_action(app->monitor_set, app->file_dialog, std::move(actions)));
    }
    MonitorSession& monitor() { return app->monitor_set.monitors.front(); }
    // Opens the editor on every call, also when it is already open. The tests count on a repeated
    // call keeping the draft, the error text and the pending import, since they read those back
    // through it.
    PreferencesWindowState& editor() {
        open_settings_editor(app->preferences_editor, app->preferences_store.stored->preferences);
        return app->preferences_editor;
    }

    // Declared before app, which keeps a plain pointer to it: members are destroyed in reverse
    // order, so the dialogs outlive the application.
    testing::ScriptedFileDialogs dialogs;
    std::unique_ptr<AppState> app;
};

TEST(FileDialogPoll, AChosenPathBecomesTheSessionOperationInTheSameFrame) {
    PollFixture f;
    const std::uint64_t id = f.monitor().id;
    f.act_on(act::OpenFilePicker{FileOperation::ChooseLogFile, std::nullopt, id});
    ASSERT_TRUE(f.app->file_dialog);

    poll_file_dialog(*f.app);  // the dialog opens
    ASSERT_EQ(f.dialogs.dialogs.size(), 1u);
    poll_file_dialog(*f.app);  // still open: nothing changes
    EXPECT_TRUE(f.app->file_dialog);

    f.dialogs.choose("/home/op/bench.log");
    // One poll both takes the answer and applies it, so the path is already on the monitor when
    // the request is gone.
    poll_file_dialog(*f.app);
    EXPECT_FALSE(f.app->file_dialog);
    EXPECT_EQ(f.monitor().autosave_path, std::filesystem::path("/home/op/bench.log"));
    EXPECT_FALSE(f.app->monitor_set.notice);
}

TEST(FileDialogPoll, ACancelHandsOverNothingAndAFailureSaysWhatIsMissing) {
    PollFixture f;
    const std::uint64_t id = f.monitor().id;
    const auto before = f.monitor().autosave_path;
    f.act_on(act::OpenFilePicker{FileOperation::ChooseLogFile, std::nullopt, id});
    poll_file_dialog(*f.app);
    f.dialogs.cancel();
    poll_file_dialog(*f.app);
    EXPECT_FALSE(f.app->file_dialog);
    EXPECT_EQ(f.monitor().autosave_path, before);
    EXPECT_FALSE(f.app->monitor_set.notice);

    // The same request is accepted again, which shows that the cancel freed the picker.
    f.act_on(act::OpenFilePicker{FileOperation::ChooseLogFile, std::nullopt, id});
    poll_file_dialog(*f.app);
    // The program name and the system's reason given here both reappear in the notice, the name a
    // second time in the advice to install it.
    f.dialogs.answer(err(platform::FileDialogError{platform::FileDialogErrorKind::ChooserUnavailable,
                                                   "zenity", "No such file or directory"}));
    poll_file_dialog(*f.app);
    EXPECT_FALSE(f.app->file_dialog);
    EXPECT_EQ(f.app->monitor_set.notice,
              (SessionNotice{"Could not open the file dialog: zenity could not be started (No such "
                             "file or directory). Install zenity to choose files.",
                             "File dialog failed", true}));
}

TEST(FileDialogPoll, APickerForAMonitorClosedMeanwhileIsRefusedByTheDispatcher) {
    PollFixture f;
    const std::uint64_t id = f.monitor().id;
    f.act_on(act::OpenFilePicker{FileOperation::ChooseLogFile, std::nullopt, id});
    poll_file_dialog(*f.app);
    // The monitor starts closing after its dialog has opened but stays in the list, so the id in
    // the request still finds it. The answer is refused for its closing state, with a notice, and
    // the path is not taken.
    f.monitor().close_state = MonitorDraining{};
    f.dialogs.choose("/home/op/late.log");
    poll_file_dialog(*f.app);
    EXPECT_NE(f.monitor().autosave_path, std::filesystem::path("/home/op/late.log"));
    ASSERT_TRUE(f.app->monitor_set.notice);
    EXPECT_EQ(f.app->monitor_set.notice->title, "Session closing");
}

// The preferences window's refusal because a monitor's chooser was open goes once that chooser
// has closed; its other errors stay.
TEST(FileDialogPoll, ThePreferencesRefusalBecauseAChooserWasOpenGoesWithIt) {
    PollFixture f;
    PreferencesWindowState& editor = f.editor();
    f.act_on(act::OpenFilePicker{FileOperation::SaveSession, std::nullopt, f.monitor().id});
    poll_file_dialog(*f.app);
    // The monitor's save dialog already holds the single request slot, so this one is refused and
    // leaves the busy text in the editor.
    open_preferences_file_dialog(*f.app, {FileDialogKind::ChooseAutosaveFolder, {}});
    ASSERT_EQ(editor.error_text, busy_file_picker_text());
    poll_file_dialog(*f.app);
    EXPECT_EQ(editor.error_text, busy_file_picker_text());  // still open

    // The chooser closes before the window has drawn the refusal: it is shown first, and a frame
    // in which the page was not drawn does not count.
    f.dialogs.cancel();
    poll_file_dialog(*f.app);
    EXPECT_FALSE(f.app->file_dialog);
    EXPECT_EQ(editor.error_text, busy_file_picker_text());
    note_preferences_refusal_drawn(*f.app, false);
    poll_file_dialog(*f.app);
    EXPECT_EQ(editor.error_text, busy_file_picker_text());
    // Both conditions now hold, the chooser closed and the refusal drawn, yet the text goes only
    // with the next poll.
    note_preferences_refusal_drawn(*f.app, true);
    poll_file_dialog(*f.app);
    EXPECT_FALSE(editor.error_text);

    // No chooser is open here either, but this text is not the busy refusal, so the poll leaves
    // it.
    editor.error_text = "Could not start the command import: no threads";
    poll_file_dialog(*f.app);
    EXPECT_EQ(editor.error_text, "Could not start the command import: no threads");
}

TEST(FileDialogPoll, CommandImportPicks) {
    testing::TempFolder folder;
    const auto csv = folder / "commands.csv";
    // A header and one row, so the import at the end of the test must yield exactly one command.
    testing::write_whole_file(csv, "name,command\nReboot,reset now\n");
    PollFixture f;
    const FileDialogRequest import{FileDialogKind::ImportDeviceCommands, {}};

    // A cancelled pick forgets its target.
    f.editor().pending_command_import = "profile-1";
    open_preferences_file_dialog(*f.app, import);
    ASSERT_TRUE(f.app->file_dialog);
    // A request from the preferences window still needs an owning monitor, and gets the active
    // one.
    EXPECT_EQ(f.app->file_dialog->owner, f.app->monitor_set.active_monitor_id);
    poll_file_dialog(*f.app);
    EXPECT_EQ(f.dialogs.dialogs.back()->description.title, "Import AT commands for this device");
    f.dialogs.cancel();
    poll_file_dialog(*f.app);
    EXPECT_FALSE(f.editor().pending_command_import);
    EXPECT_FALSE(f.editor().command_import);

    // A second request while a dialog is open is refused and forgets its target.
    f.editor().pending_command_import = "profile-1";
    open_preferences_file_dialog(*f.app, import);
    // The import request keeps the slot although it has not been polled yet. Its target is
    // forgotten all the same, so the next step has to set one again before the dialog is answered.
    open_preferences_file_dialog(*f.app, {FileDialogKind::ChooseAutosaveFolder, {}});
    EXPECT_EQ(f.app->file_dialog->request.kind, FileDialogKind::ImportDeviceCommands);
    EXPECT_EQ(f.editor().error_text,
              "Finish or cancel the current file picker before opening another.");
    EXPECT_FALSE(f.editor().pending_command_import);

    // A chosen file starts the import for the target taken at that moment.
    f.editor().pending_command_import = "profile-2";
    // This opens the import requested above while the target was profile-1. The import starts for
    // profile-2, because the target is read when the file is chosen and not when the dialog was
    // requested.
    poll_file_dialog(*f.app);
    f.dialogs.choose(csv);
    poll_file_dialog(*f.app);
    EXPECT_FALSE(f.editor().pending_command_import);
    ASSERT_TRUE(f.editor().command_import);
    EXPECT_EQ(f.editor().command_import->profile_id, "profile-2");
    CommandImportWorker& worker = f.editor().command_import->thread;
    // The file is read on a worker, so the test waits for its answer before dereferencing the
    // poll's result. The limit turns a stuck worker into a failure instead of a hang.
    ASSERT_TRUE(worker.answer.wait_for(std::chrono::seconds(10)));
    auto result = *poll_command_import(worker);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->size(), 1u);
}

TEST(FileDialogPoll, TheAutosaveFolderGoesIntoTheDraftWhileTheEditorIsOpen) {
    PollFixture f;
    f.editor().error_text = "old";
    open_preferences_file_dialog(*f.app, {FileDialogKind::ChooseAutosaveFolder, {}});
    poll_file_dialog(*f.app);
    f.dialogs.choose("/home/op/logs");
    poll_file_dialog(*f.app);
    // The folder lands in the editor's draft, and the same successful pick clears the earlier
    // error.
    EXPECT_EQ(f.editor().draft->monitor_defaults.auto_save_directory,
              std::filesystem::path("/home/op/logs"));
    EXPECT_FALSE(f.editor().error_text);

    // With the editor closed meanwhile the folder is dropped.
    open_preferences_file_dialog(*f.app, {FileDialogKind::ChooseAutosaveFolder, {}});
    poll_file_dialog(*f.app);
    // Closed after the dialog opened, so the answer arrives with no draft to receive it.
    close_settings_editor(f.app->preferences_editor);
    f.dialogs.choose("/elsewhere");
    poll_file_dialog(*f.app);
    EXPECT_FALSE(f.app->file_dialog);
    // Read straight from the application, because editor() would open the editor again and create
    // a draft.
    EXPECT_FALSE(f.app->preferences_editor.draft);
}

}  // namespace
}  // namespace morvel
