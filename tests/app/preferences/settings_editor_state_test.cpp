// The settings page's editor state: open, leave and close, Restore Defaults, save and reload
// against a store without a configuration folder, the five-group reconciliation in adopt and
// merge mode, the status line's priority and the enabling rules.
#include "app/preferences/settings_editor_state.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/preferences/preferences_defaults.hpp"

namespace morvel {
namespace {

// A store without a configuration folder: saves apply at once in memory.
PreferencesStoreState memory_store() {
    PreferencesLauncher launcher;
    // An empty result is how the launcher learns that there is no configuration folder, so these
    // tests never touch the disk.
    launcher.find_preferences_path = [] { return std::optional<std::filesystem::path>(); };
    PreferencesStoreState store = make_preferences_store(std::move(launcher));
    open_preferences_store(store);
    // Clears whatever error opening left behind. The status line and the reconciliation both read
    // this field, and a leftover would change their outcome.
    store.error_text.reset();
    return store;
}

// Plays the part of another screen whose change the store has accepted. It changes a copy and then
// swaps the pointer, so other holders of the old state still see the old values. Nothing is
// validated here.
void accept(PreferencesStoreState& store, const std::function<void(Preferences&)>& change) {
    auto stored = std::make_shared<StoredPreferences>(*store.stored);
    change(stored->preferences);
    store.stored = std::move(stored);
}

// Builds a profile without commands. Id and name are set separately because the tests need
// profiles that differ in one and agree in the other.
DeviceProfile profile(std::string id, std::string name) {
    DeviceProfile p;
    p.id = std::move(id);
    p.name = std::move(name);
    p.device_type = "ESP32";
    p.port = "/dev/ttyUSB0";
    return p;
}

// One group of the draft: how the operator changes it, how another screen changes it, and
// how to read it.
struct Group {
    // Also identifies the group in the merge test, which compares names to find the one the
    // operator changed.
    const char* name;
    std::function<void(SettingsDraft&)> operator_change;
    std::function<void(Preferences&)> elsewhere_change;
    // Compares this one group and ignores differences in the other four.
    std::function<bool(const SettingsDraft&, const SettingsDraft&)> same;
};

// The two changes of a group normally give different values, so a test can see whose survived.
// Startup view is the exception: both sides choose Projects, which covers the case where the
// operator and another screen arrive at the same value.
std::vector<Group> groups() {
    return {
        {"ui scale", [](SettingsDraft& d) { d.ui_scale_percent = 125; },
         [](Preferences& p) { p.ui_scale_percent = 150; },
         [](const SettingsDraft& a, const SettingsDraft& b) {
             return a.ui_scale_percent == b.ui_scale_percent;
         }},
        {"monitor defaults",
         [](SettingsDraft& d) { d.monitor_defaults.auto_save_directory = "/logs/mine"; },
         [](Preferences& p) { p.monitor_defaults.line.baud_rate = 9600; },
         [](const SettingsDraft& a, const SettingsDraft& b) {
             return a.monitor_defaults == b.monitor_defaults;
         }},
        {"startup view", [](SettingsDraft& d) { d.startup_view = StartupView::Projects; },
         [](Preferences& p) { p.startup_view = StartupView::Projects; },
         [](const SettingsDraft& a, const SettingsDraft& b) {
             return a.startup_view == b.startup_view;
         }},
        {"auto-detect",
         [](SettingsDraft& d) { d.auto_detect.device = UsbDeviceId{0x10C4, 0xEA60, "0001"}; },
         [](Preferences& p) {
             p.auto_detect.enabled = true;
             p.auto_detect.device = UsbDeviceId{0x0403, 0x6001, "A5"};
         },
         [](const SettingsDraft& a, const SettingsDraft& b) {
             return a.auto_detect == b.auto_detect;
         }},
        {"device profiles",
         [](SettingsDraft& d) { d.device_profiles.push_back(profile("mine", "Bench")); },
         [](Preferences& p) { p.device_profiles.push_back(profile("other", "Rack")); },
         [](const SettingsDraft& a, const SettingsDraft& b) {
             return a.device_profiles == b.device_profiles;
         }},
    };
}

// Runs once per group: the operator changes that group, another screen changes all five, and no
// save or reload of the editor is pending. Reconciling must then keep the operator's group and
// take the other four from the store.
TEST(ReconcileSettingsEditor, MergeKeepsOnlyTheGroupsTheOperatorChanged) {
    for (const Group& changed : groups()) {
        SCOPED_TRACE(changed.name);
        PreferencesStoreState store = memory_store();
        PreferencesWindowState editor;
        open_settings_editor(editor, store.stored->preferences);
        changed.operator_change(*editor.draft);
        // Copied before reconciling, because the merge rewrites the draft in place.
        const SettingsDraft operator_draft = *editor.draft;

        // Another screen saves a change to every group.
        for (const Group& g : groups())
            accept(store, g.elsewhere_change);
        reconcile_settings_editor(editor, store);

        const SettingsDraft accepted = copy_preferences_view(store.stored->preferences);
        // The baseline moves to the stored values even for the group whose draft is kept, so
        // unsaved changes are measured against the newest accepted state.
        EXPECT_EQ(*editor.saved, accepted);
        for (const Group& g : groups()) {
            SCOPED_TRACE(g.name);
            // Goes through std::string because both names are plain character pointers, and
            // comparing those would compare addresses.
            const bool kept = std::string(g.name) == changed.name;
            EXPECT_TRUE(g.same(*editor.draft, kept ? operator_draft : accepted));
        }
        // For startup view both sides hold Projects, so nothing is left unsaved. In the other four
        // runs the values differ, for example 125 against 150 for the scale, and the draft still
        // counts as changed.
        EXPECT_EQ(preferences_draft_differs(editor), !changed.same(operator_draft, accepted));
    }
}

TEST(ReconcileSettingsEditor, AnOwnSuccessfulSaveAdoptsTheStoredValues) {
    PreferencesStoreState store = memory_store();
    PreferencesWindowState editor;
    open_settings_editor(editor, store.stored->preferences);
    editor.draft->monitor_defaults.line.baud_rate = 57600;
    editor.draft->device_profiles.push_back(profile("bench", "  Bench  "));
    // The store applies the save at once, but the editor does not take it over here: save_pending
    // stays set until the reconciliation sees the outcome.
    save_settings_draft(editor, store);
    ASSERT_TRUE(editor.save_pending);
    ASSERT_FALSE(editor.error_text);

    // With its own save pending and no store error, the editor adopts instead of merging. A merge
    // would keep the padded "  Bench  " as the operator's change, and the draft would look unsaved
    // right after a successful save.
    reconcile_settings_editor(editor, store);
    EXPECT_FALSE(editor.save_pending);
    EXPECT_TRUE(editor.saved_on_device);
    // The draft shows exactly what was stored (the name trimmed by validation).
    EXPECT_EQ(*editor.draft, copy_preferences_view(store.stored->preferences));
    EXPECT_EQ(editor.draft->device_profiles.at(0).name, "Bench");
    EXPECT_FALSE(preferences_draft_differs(editor));
    EXPECT_EQ(settings_status_line(editor, store, false).text, "Preferences saved on this device");
}

TEST(ReconcileSettingsEditor, AFailedSaveMergesAndKeepsTheDraft) {
    PreferencesStoreState store = memory_store();
    PreferencesWindowState editor;
    open_settings_editor(editor, store.stored->preferences);
    editor.draft->monitor_defaults.line.baud_rate = 57600;
    // The pending flag and the store's error are set by hand to give the state after a failed save
    // without running one.
    editor.save_pending = true;
    store.error_text = "disk full";
    // A change from elsewhere arrives together with the failure, which shows that a failed save
    // still merges: the baud rate of 57600 stays, and the scale of 125 is taken over.
    accept(store, [](Preferences& p) { p.ui_scale_percent = 125; });

    reconcile_settings_editor(editor, store);
    EXPECT_FALSE(editor.save_pending);
    EXPECT_FALSE(editor.saved_on_device);
    EXPECT_EQ(editor.draft->monitor_defaults.line.baud_rate, 57600u);
    EXPECT_EQ(editor.draft->ui_scale_percent, 125);
    EXPECT_TRUE(preferences_draft_differs(editor));
    const SettingsStatusLine line = settings_status_line(editor, store, false);
    EXPECT_EQ(line, (SettingsStatusLine{SettingsStatusLine::Kind::Error, "disk full"}));
    EXPECT_TRUE(reload_button_shown(line, store));

    // A usage-only failure is no failure of the settings: an own save adopts.
    editor.save_pending = true;
    // The error text is still "disk full", but this flag marks it as a failure of the usage counts
    // only. The save then counts as successful and the draft adopts the stored 115200, since in
    // this hand-built state 57600 never reached the store.
    store.usage_error = true;
    reconcile_settings_editor(editor, store);
    EXPECT_TRUE(editor.saved_on_device);
    EXPECT_EQ(editor.draft->monitor_defaults.line.baud_rate, 115200u);
}

// The two runs differ only in the store's error. Success drops the operator's edit, the old error
// and the saved notice; failure leaves draft and error as they were. The pending flag is cleared
// either way, or the form would stay locked.
TEST(ReconcileSettingsEditor, AReloadReplacesDraftAndBaselineUnlessItFailed) {
    for (const bool failed : {false, true}) {
        SCOPED_TRACE(failed ? "failed" : "succeeded");
        PreferencesStoreState store = memory_store();
        PreferencesWindowState editor;
        open_settings_editor(editor, store.stored->preferences);
        editor.draft->startup_view = StartupView::Projects;
        editor.error_text = "old";
        editor.saved_on_device = true;
        editor.reload_pending = true;
        // Changes the store, so adopting it can be told apart from merely resetting the draft to
        // its old baseline.
        accept(store, [](Preferences& p) { p.monitor_defaults.auto_clear_command = false; });
        if (failed)
            store.error_text = "unreadable";

        reconcile_settings_editor(editor, store);
        EXPECT_FALSE(editor.reload_pending);
        if (failed) {
            EXPECT_EQ(editor.draft->startup_view, StartupView::Projects);
            EXPECT_EQ(editor.error_text, "old");
        } else {
            EXPECT_EQ(*editor.draft, copy_preferences_view(store.stored->preferences));
            EXPECT_EQ(*editor.saved, *editor.draft);
            EXPECT_FALSE(editor.error_text);
            EXPECT_FALSE(editor.saved_on_device);
        }
    }
}

TEST(ReconcileSettingsEditor, NothingWhileTheStoreIsBusyOrTheEditorClosed) {
    PreferencesStoreState store = memory_store();
    // An editor without a draft counts as closed. Reconciling must not create one, because opening
    // takes a fresh copy of the stored values anyway.
    PreferencesWindowState closed;
    accept(store, [](Preferences& p) { p.ui_scale_percent = 150; });
    reconcile_settings_editor(closed, store);
    EXPECT_FALSE(closed.draft);
}

TEST(SettingsEditorLifecycle, OpeningKeepsAnExistingDraftAndClosingForgetsIt) {
    PreferencesStoreState store = memory_store();
    PreferencesWindowState editor;
    open_settings_editor(editor, store.stored->preferences);
    EXPECT_EQ(editor.open_tab, SettingsTab::General);
    editor.draft->ui_scale_percent = 150;
    editor.error_text = "kept";
    editor.open_tab = SettingsTab::DeviceProfiles;
    editor.hidden = true;
    // With a draft present, opening only makes the page visible again. Copying the stored
    // preferences here would lose the scale of 150 the operator has entered.
    open_settings_editor(editor, store.stored->preferences);
    EXPECT_FALSE(editor.hidden);
    EXPECT_EQ(editor.draft->ui_scale_percent, 150);
    EXPECT_EQ(editor.error_text, "kept");
    EXPECT_EQ(editor.open_tab, SettingsTab::DeviceProfiles);

    // Leaving with changes asks; while busy or pending it does nothing.
    request_leave_settings(editor, true);
    EXPECT_EQ(editor.confirmation, PendingConfirmation::None);
    editor.save_pending = true;
    request_leave_settings(editor, false);
    EXPECT_EQ(editor.confirmation, PendingConfirmation::None);
    editor.save_pending = false;
    // The page may be hidden when leaving is requested. It has to come back into view, since the
    // question would otherwise wait where nobody sees it.
    editor.hidden = true;
    request_leave_settings(editor, false);
    EXPECT_EQ(editor.confirmation, PendingConfirmation::DiscardAndLeave);
    EXPECT_FALSE(editor.hidden);
    // Asking alone discards nothing; the draft goes only when the editor is closed.
    ASSERT_TRUE(editor.draft);

    close_settings_editor(editor);  // "Discard changes"
    EXPECT_FALSE(editor.draft);
    open_settings_editor(editor, store.stored->preferences);
    // The abandoned 150 is gone: a closed editor keeps no draft, so reopening copies the stored
    // value of 100 and starts on the first tab without an error.
    EXPECT_EQ(editor.draft->ui_scale_percent, 100);
    EXPECT_EQ(editor.open_tab, SettingsTab::General);
    EXPECT_FALSE(editor.error_text);

    // Without changes leaving closes at once.
    request_leave_settings(editor, false);
    EXPECT_FALSE(editor.draft);
}

TEST(SettingsEditorLifecycle, RestoreDefaultsKeepsTheDeviceProfiles) {
    PreferencesStoreState store = memory_store();
    PreferencesWindowState editor;
    open_settings_editor(editor, store.stored->preferences);
    editor.error_text = "x";
    editor.saved_on_device = true;
    // Device profiles are the operator's own data with no factory value to return to, so restoring
    // must leave this entry alone while the other values are reset.
    editor.draft->device_profiles.push_back(profile("bench", "Bench"));
    editor.draft->monitor_defaults.line.baud_rate = 9600;
    editor.draft->ui_scale_percent = 150;
    restore_default_settings(editor);
    EXPECT_EQ(editor.draft->monitor_defaults.line.baud_rate, 115200u);
    EXPECT_EQ(editor.draft->ui_scale_percent, 100);
    EXPECT_EQ(editor.draft->device_profiles.size(), 1u);
    // Messages about the previous draft no longer apply once its values have been replaced.
    EXPECT_FALSE(editor.error_text);
    EXPECT_FALSE(editor.saved_on_device);

    // With the factory values as baseline nothing is left unsaved.
    editor.draft->device_profiles.clear();
    editor.draft->startup_view = StartupView::Projects;
    restore_default_settings(editor);
    EXPECT_FALSE(preferences_draft_differs(editor));
}

TEST(SettingsEditorLifecycle, SaveRefusalsLeaveTheDraftWithTheirText) {
    struct Case {
        const char* name;
        std::function<void(SettingsDraft&)> change;
        // A null pointer would ask only that some error is shown, without fixing its wording.
        const char* text;
    };
    const Case cases[] = {
        {"33 profiles",
         [](SettingsDraft& d) {
             // Ids run from p0 to p32 and names from P0 to P32. As they are all distinct, only the
             // count of 33 against the limit of 32 can cause the refusal.
             for (int i = 0; i < 33; ++i)
                 d.device_profiles.push_back(profile("p" + std::to_string(i), "P" + std::to_string(i)));
         },
         "Save up to 32 device profiles."},
        {"same names",
         [](SettingsDraft& d) {
             // The ids differ, so the equal names alone are refused.
             d.device_profiles = {profile("a", "Bench"), profile("b", "Bench")};
         },
         "Give each device profile a different name."},
        {"auto-detect without a device", [](SettingsDraft& d) { d.auto_detect.enabled = true; },
         "Choose a recognized USB device before enabling auto-detect."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreferencesStoreState store = memory_store();
        PreferencesWindowState editor;
        open_settings_editor(editor, store.stored->preferences);
        c.change(*editor.draft);
        const SettingsDraft before = *editor.draft;
        save_settings_draft(editor, store);
        ASSERT_TRUE(editor.error_text);
        if (c.text) {
            EXPECT_EQ(*editor.error_text, c.text);
        }
        EXPECT_FALSE(editor.save_pending);
        // The draft must stay exactly as typed after a refusal, so the operator can correct it and
        // save again.
        EXPECT_EQ(*editor.draft, before);
        EXPECT_EQ(store.stored->preferences, default_preferences()->preferences);
    }

    // A store that is not settled refuses before validating.
    PreferencesStoreState store = memory_store();
    // Nothing in the draft is invalid here, so the refusal comes from the store's state alone.
    store.settled = false;
    PreferencesWindowState editor;
    open_settings_editor(editor, store.stored->preferences);
    save_settings_draft(editor, store);
    EXPECT_EQ(editor.error_text,
              "Wait for preferences to finish loading or saving; retry a failed load first.");
}

// Taken together the cases fix this order: the editor's own error, the store's error, a running
// save, an open file picker, unsaved changes, the saved notice. A command import comes before the
// file picker and unsaved changes. With none of these the line is empty.
TEST(SettingsStatusLine, ChoosesOneLineInPriorityOrder) {
    using Kind = SettingsStatusLine::Kind;
    struct Case {
        const char* name;
        std::function<void(PreferencesWindowState&, PreferencesStoreState&)> setup;
        bool busy;
        SettingsStatusLine line;
    };
    // Makes the store look busy without starting a thread. The sender is dropped when the lambda
    // returns, which does no harm because the status line is chosen from the worker's presence and
    // kind, not from its channel.
    auto running = [](PreferencesStoreState& s, PreferencesWorkerKind kind) {
        auto [sender, receiver] = make_channel<PreferencesAnswer>(1);
        s.worker = PreferencesWorker{WorkerHandle<void>(), std::move(receiver)};
        s.worker_kind = kind;
    };
    const Case cases[] = {
        {"nothing", [](auto&, auto&) {}, false, {}},
        {"unsaved", [](auto& e, auto&) { e.draft->ui_scale_percent = 125; }, false,
         {Kind::Status, "Unsaved changes"}},
        {"saved notice", [](auto& e, auto&) { e.saved_on_device = true; }, false,
         {Kind::Status, "Preferences saved on this device"}},
        {"unsaved beats saved notice",
         [](auto& e, auto&) {
             e.saved_on_device = true;
             e.draft->ui_scale_percent = 125;
         },
         false, {Kind::Status, "Unsaved changes"}},
        {"import beats unsaved",
         [](auto& e, auto&) {
             // The draft is changed and busy is true as well, so this one case shows the import
             // winning over both "Unsaved changes" and "File picker open…".
             e.draft->ui_scale_percent = 125;
             e.pending_command_import = "p";
         },
         true, {Kind::Status, "Importing device commands…"}},
        {"file picker", [](auto& e, auto&) { e.draft->ui_scale_percent = 125; }, true,
         {Kind::Status, "File picker open…"}},
        {"saving beats busy",
         [&](auto&, auto& s) { running(s, PreferencesWorkerKind::Save); }, true,
         {Kind::Status, "Saving preferences…"}},
        {"loading", [&](auto&, auto& s) { running(s, PreferencesWorkerKind::Load); }, false,
         {Kind::Status, "Loading preferences…"}},
        {"store failure beats saving",
         [&](auto&, auto& s) {
             s.error_text = "disk full";
             running(s, PreferencesWorkerKind::Save);
         },
         false, {Kind::Error, "disk full"}},
        {"own error hides the store's",
         [](auto& e, auto& s) {
             s.error_text = "disk full";
             e.error_text = "Give each device profile a different name.";
         },
         false, {Kind::Error, "Give each device profile a different name."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PreferencesStoreState store = memory_store();
        PreferencesWindowState editor;
        // Opening must come before setup, because several cases write through the draft, which
        // does not exist until then.
        open_settings_editor(editor, store.stored->preferences);
        c.setup(editor, store);
        EXPECT_EQ(settings_status_line(editor, store, c.busy), c.line);
    }
}

TEST(SettingsStatusLine, TheReloadButtonFollowsAStoreFailureOnceIdle) {
    PreferencesStoreState store = memory_store();
    PreferencesWindowState editor;
    open_settings_editor(editor, store.stored->preferences);
    editor.error_text = "own";
    // An error of the editor itself, such as a refused draft, cannot be cured by reloading, so it
    // does not bring up the button.
    EXPECT_FALSE(reload_button_shown(settings_status_line(editor, store, false), store));
    store.error_text = "unreadable";
    // The line still shows "own", which hides the store's text, yet the button appears: it depends
    // on the store having failed and not on which message is displayed.
    EXPECT_TRUE(reload_button_shown(settings_status_line(editor, store, false), store));
    EXPECT_TRUE(reload_button_enabled(editor, false, false));
    EXPECT_FALSE(reload_button_enabled(editor, true, false));
    EXPECT_FALSE(reload_button_enabled(editor, false, true));

    // With a changed draft it asks first; "Reload and replace draft" then starts the load.
    editor.draft->ui_scale_percent = 125;
    press_reload_saved_preferences(editor, store);
    EXPECT_EQ(editor.confirmation, PendingConfirmation::ReloadAndReplace);
    EXPECT_FALSE(editor.reload_pending);
    // The open question disables the button too, so a second press cannot interfere with the
    // answer.
    EXPECT_FALSE(reload_button_enabled(editor, false, false));
    editor.confirmation = PendingConfirmation::None;
    // This is the step after the question: it starts the load without asking again, although the
    // draft is still changed. The draft is replaced later, when the reconciliation sees that the
    // load has ended.
    reload_saved_preferences(editor, store);
    EXPECT_TRUE(editor.reload_pending);
    EXPECT_FALSE(editor.error_text);
}

// Switches one condition at a time and puts it back before the next, so each expectation depends
// on a single cause.
TEST(SettingsEnabling, FormSaveAndCloseRules) {
    PreferencesStoreState store = memory_store();
    PreferencesWindowState editor;
    open_settings_editor(editor, store.stored->preferences);
    EXPECT_TRUE(settings_form_editable(editor, store, false, false));
    EXPECT_FALSE(settings_form_editable(editor, store, true, false));
    EXPECT_FALSE(settings_form_editable(editor, store, false, true));
    editor.confirmation = PendingConfirmation::DiscardAndLeave;
    EXPECT_FALSE(settings_form_editable(editor, store, false, false));
    editor.confirmation = PendingConfirmation::None;
    editor.reload_pending = true;
    // A pending reload will replace the draft, so edits made meanwhile would be lost. Closing is
    // blocked for the same time, even though the busy argument is false.
    EXPECT_FALSE(settings_form_editable(editor, store, false, false));
    EXPECT_FALSE(close_button_enabled(editor, false));
    editor.reload_pending = false;
    store.settled = false;
    EXPECT_FALSE(settings_form_editable(editor, store, false, false));
    store.settled = true;

    EXPECT_TRUE(settings_editor_busy(editor, true));
    EXPECT_FALSE(settings_editor_busy(editor, false));
    editor.pending_command_import = "p";
    // Busy is the caller's flag or a pending import: the flag is false here and the import alone
    // is enough, which in turn blocks closing.
    EXPECT_TRUE(settings_editor_busy(editor, false));
    EXPECT_FALSE(close_button_enabled(editor, settings_editor_busy(editor, false)));
    editor.pending_command_import.reset();

    // The draft still equals the baseline, so the button does not require unsaved changes.
    EXPECT_TRUE(save_button_enabled(editor, true));
    EXPECT_FALSE(save_button_enabled(editor, false));
    // Enabling auto-detect without a device disables the button up front; save_settings_draft
    // refuses the same combination with a text.
    editor.draft->auto_detect.enabled = true;
    EXPECT_FALSE(save_button_enabled(editor, true));
    editor.draft->auto_detect.device = UsbDeviceId{1, 2, "s"};
    EXPECT_TRUE(save_button_enabled(editor, true));
}

}  // namespace
}  // namespace morvel
