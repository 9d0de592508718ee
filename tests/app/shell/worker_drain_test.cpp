// The frame's worker drain with scripted preferences workers: the store's answers, the
// command-usage bookkeeping, the close hold and the exit flags, the avatar picker, the
// profile view and editor follow, the device command import and the UI scale.
#include "app/shell/worker_drain.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "app/preferences/preferences_defaults.hpp"
#include "app/shell/app_frame.hpp"
#include "startup_fixtures.hpp"

namespace morvel {
namespace {

using testing::quiet_startup;
using testing::run_frame;

// Preferences workers without threads: each load or save waits until the test answers it.
class ScriptedPreferences {
  public:
    PreferencesLauncher launcher() {
        PreferencesLauncher launcher;
        launcher.find_preferences_path = [] {
            return std::optional<std::filesystem::path>("/config/Morvel/config/preferences.json");
        };
        launcher.start_load = [this](PreferencesLoadRequest) { return start(false, {}); };
        launcher.start_save = [this](PreferencesSaveRequest request) {
            return start(true, std::move(request));
        };
        return launcher;
    }
    bool answer(PreferencesAnswer value) {
        const bool sent = sender_.try_send(std::move(value)) == SendStatus::Sent;
        sender_.reset();
        return sent;
    }
    int loads = 0;
    int saves = 0;
    std::optional<PreferencesSaveRequest> last_save;

  private:
    Result<PreferencesWorker, std::string> start(bool save,
                                                 std::optional<PreferencesSaveRequest> request) {
        auto [sender, receiver] = make_channel<PreferencesAnswer>(1);
        sender_ = std::move(sender);
        if (save) {
            ++saves;
            last_save = std::move(request);
        } else {
            ++loads;
        }
        return PreferencesWorker{WorkerHandle<void>(), std::move(receiver)};
    }
    Sender<PreferencesAnswer> sender_;
};

SharedStoredPreferences stored_with(const std::function<void(Preferences&)>& change) {
    StoredPreferences stored = *default_preferences();
    DeviceProfile profile;
    profile.id = "esp";
    profile.name = "ESP32";
    profile.device_type = "ESP32";
    profile.port = "/dev/ttyUSB0";
    profile.commands = {{"Version", "AT+GMR"}, {"Reset", "AT+RST"}};
    stored.preferences.device_profiles = {profile};
    if (change)
        change(stored.preferences);
    return std::make_shared<const StoredPreferences>(std::move(stored));
}

struct DrainFixture {
    ScriptedPreferences scripted;
    std::unique_ptr<AppState> app;

    DrainFixture() {
        auto [sender, receiver] = make_channel<UpdateHandoff>(1);
        app = create_app_state(std::move(sender), quiet_startup({}, scripted.launcher()));
    }
    // Answers the load that construction started and runs the frame that takes it.
    void loaded(SharedStoredPreferences stored = stored_with({})) {
        EXPECT_TRUE(scripted.answer(std::move(stored)));
        run_frame(*app);
    }
    PreferencesStoreState& store() { return app->preferences_store; }
};

void save_draft(DrainFixture& f) {
    auto saved = save_preferences(f.store(), f.store().stored->preferences);
    ASSERT_TRUE(saved.ok()) << saved.error();
}

// A failed save gives its counts back; once a later load succeeds, a usage-only save of
// them starts in that same frame.
TEST(DrainWorkerResults, AFailedSaveKeepsItsCountsForALaterUsageOnlySave) {
    DrainFixture f;
    f.loaded();
    record_command_use(f.store(), "esp", "AT+GMR");
    ASSERT_EQ(f.scripted.saves, 1);  // the store saves pending counts on its own
    ASSERT_TRUE(f.scripted.last_save);
    EXPECT_EQ(usage_count(f.scripted.last_save->recorded_usage, "esp", "AT+GMR"), 1u);

    record_command_use(f.store(), "esp", "AT+GMR");  // recorded while the save runs
    ASSERT_TRUE(f.scripted.answer(err(PreferencesError::text("disk full"))));
    run_frame(*f.app);
    EXPECT_EQ(f.store().error_text, "disk full");
    EXPECT_EQ(usage_count(f.store().pending_usage, "esp", "AT+GMR"), 2u);
    EXPECT_EQ(f.scripted.saves, 1);  // no usage save while an error is held

    ASSERT_TRUE(start_preferences_load(f.store()).ok());
    ASSERT_TRUE(f.scripted.answer(stored_with({})));
    run_frame(*f.app);
    EXPECT_EQ(f.scripted.saves, 2);
    EXPECT_EQ(usage_count(f.scripted.last_save->recorded_usage, "esp", "AT+GMR"), 2u);
    EXPECT_FALSE(f.scripted.last_save->draft.has_value());
}

// "Changed in another instance" makes every save refuse until a reload succeeds.
TEST(DrainWorkerResults, ChangedInAnotherInstanceBlocksSavesUntilAReload) {
    DrainFixture f;
    f.loaded();
    save_draft(f);
    ASSERT_TRUE(f.scripted.answer(err(PreferencesError::changed_elsewhere())));
    run_frame(*f.app);
    EXPECT_FALSE(f.store().settled);
    EXPECT_EQ(save_preferences(f.store(), f.store().stored->preferences).error(),
              kPreferencesNotSettledText);

    ASSERT_TRUE(start_preferences_load(f.store()).ok());
    ASSERT_TRUE(f.scripted.answer(stored_with({})));
    run_frame(*f.app);
    EXPECT_TRUE(save_preferences(f.store(), f.store().stored->preferences).ok());
}

// A close asked while preferences are written is cancelled and the exit waits for them; the
// wait ends in the first idle frame that is not closing.
TEST(DrainWorkerResults, ACloseDuringASaveIsHeldUntilTheSaveHasAnswered) {
    DrainFixture f;
    f.loaded();
    save_draft(f);

    const testing::FrameRun closing = run_frame(*f.app, FrameInput{true});
    EXPECT_TRUE(closing.requests.cancel_close);
    EXPECT_TRUE(f.app->preferences_view.exit_waiting_for_preferences);
    EXPECT_FALSE(run_frame(*f.app).requests.cancel_close);  // no new request
    EXPECT_TRUE(f.app->preferences_view.exit_waiting_for_preferences);

    ASSERT_TRUE(f.scripted.answer(stored_with({})));
    run_frame(*f.app);
    // The monitors' shutdown runs meanwhile; the exit no longer waits for preferences once
    // the window closes without them.
    EXPECT_TRUE(f.app->monitor_set.window_closing);
    EXPECT_TRUE(f.app->preferences_view.exit_waiting_for_preferences);
    for (int frame = 0; frame < 3 && !run_frame(*f.app).requests.close; ++frame) {
    }
    EXPECT_TRUE(f.app->frame.window.close);
}

TEST(DecidePreferencesClose, CountsAtRiskRaiseTheDialogOnEveryCloseAndHoldIt) {
    struct Case {
        bool closing, at_risk, failed, raised;
        PreferencesCloseDecision expected;
    };
    const Case cases[] = {
        // Not closing: the dialog stays as it is while the counts are at risk; no hold.
        {false, false, false, false, {false, false}},
        {false, true, false, false, {false, false}},
        {false, true, false, true, {true, false}},
        {false, false, false, true, {false, false}},  // saved or dropped: the dialog goes
        {false, true, true, false, {false, false}},
        // Closing: counts at risk raise the dialog and hold, whether it was up or not (a
        // second close after "Keep open" asks again).
        {true, true, false, false, {true, true}},
        {true, true, false, true, {true, true}},
        {true, false, false, true, {false, false}},
        {true, false, false, false, {false, false}},
        // A failed reload or save holds on its own.
        {true, false, true, false, {false, true}},
        {true, true, true, false, {true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.closing << c.at_risk << c.failed << c.raised);
        EXPECT_EQ(decide_preferences_close({c.closing, c.at_risk, c.failed, c.raised}), c.expected);
    }
}

// Unsaved command counts behind a failure hold every close, a forced exit included, until the
// operator decides in the dialog: nothing drops them on its own.
TEST(DrainWorkerResults, UnsavedUsageHoldsEveryCloseAndIsNeverDroppedByOne) {
    DrainFixture f;
    f.loaded();
    record_command_use(f.store(), "esp", "AT+GMR");
    ASSERT_TRUE(f.scripted.answer(err(PreferencesError::text("disk full"))));
    run_frame(*f.app);
    ASSERT_TRUE(has_unsaved_usage(f.store()));

    const testing::FrameRun first = run_frame(*f.app, FrameInput{true});
    EXPECT_TRUE(first.requests.cancel_close);
    EXPECT_TRUE(f.app->preferences_view.command_usage_failure_open);
    EXPECT_FALSE(f.app->monitor_set.window_closing);        // held: no shutdown
    EXPECT_FALSE(run_frame(*f.app).requests.cancel_close);  // the dialog stays, no hold
    EXPECT_TRUE(f.app->preferences_view.command_usage_failure_open);

    // "Keep open", then the window's close again: asked again.
    f.app->preferences_view.command_usage_failure_open = false;
    const testing::FrameRun second = run_frame(*f.app, FrameInput{true});
    EXPECT_TRUE(second.requests.cancel_close);
    EXPECT_TRUE(f.app->preferences_view.command_usage_failure_open);
    EXPECT_FALSE(f.app->monitor_set.window_closing);
    EXPECT_EQ(usage_count(f.store().pending_usage, "esp", "AT+GMR"), 1u);

    // An exit that no longer waits for the monitors stops for the counts too.
    f.app->preferences_view.command_usage_failure_open = false;
    ASSERT_TRUE(begin_monitors_shutdown(f.app->monitor_set, platform::MonotonicTime{}));
    f.app->monitor_set.force_exit = true;
    const testing::FrameRun forced = run_frame(*f.app);
    EXPECT_TRUE(forced.requests.cancel_close);
    EXPECT_FALSE(forced.requests.close);
    EXPECT_TRUE(f.app->preferences_view.command_usage_failure_open);
    EXPECT_FALSE(f.app->monitor_set.window_closing);
    EXPECT_FALSE(f.app->monitor_set.force_exit);
    EXPECT_EQ(usage_count(f.store().pending_usage, "esp", "AT+GMR"), 1u);
}

// The notice goes as soon as the counts are saved after all.
TEST(DrainWorkerResults, TheUnsavedUsageNoticeGoesWhenTheErrorGoes) {
    DrainFixture f;
    f.loaded();
    record_command_use(f.store(), "esp", "AT+GMR");
    ASSERT_TRUE(f.scripted.answer(err(PreferencesError::text("disk full"))));
    run_frame(*f.app);
    run_frame(*f.app, FrameInput{true});
    ASSERT_TRUE(f.app->preferences_view.command_usage_failure_open);

    retry_usage_save(f.store());  // the usage-only save again
    ASSERT_TRUE(f.scripted.answer(stored_with({})));
    run_frame(*f.app);
    EXPECT_FALSE(f.app->preferences_view.command_usage_failure_open);
    run_frame(*f.app, FrameInput{true});
    EXPECT_TRUE(f.app->monitor_set.window_closing);  // not held
}

// Without a configuration folder nothing is written and nothing holds the close.
TEST(DrainWorkerResults, NoConfigurationFolderNeverHoldsTheClose) {
    auto [sender, receiver] = make_channel<UpdateHandoff>(1);
    auto app = create_app_state(std::move(sender), testing::startup_without_folders());
    ASSERT_TRUE(app->preferences_store.error_text.has_value());
    app->preferences_store.pending_usage["esp"]["AT+GMR"] = 3;
    run_frame(*app, FrameInput{true});
    EXPECT_TRUE(app->monitor_set.window_closing);  // not held
    EXPECT_FALSE(app->preferences_view.command_usage_failure_open);
}

TEST(DrainWorkerResults, TheUiScaleIsAppliedOncePerChange) {
    DrainFixture f;
    EXPECT_EQ(run_frame(*f.app).requests.ui_scale, 1.0f);  // the first frame
    EXPECT_FALSE(run_frame(*f.app).requests.ui_scale.has_value());
    f.loaded(stored_with([](Preferences& p) { p.ui_scale_percent = 125; }));
    EXPECT_EQ(f.app->preferences_view.applied_ui_scale, 125);
    EXPECT_FALSE(run_frame(*f.app).requests.ui_scale.has_value());
    ASSERT_TRUE(start_preferences_load(f.store()).ok());
    ASSERT_TRUE(f.scripted.answer(stored_with([](Preferences& p) { p.ui_scale_percent = 150; })));
    EXPECT_EQ(run_frame(*f.app).requests.ui_scale, 1.5f);
}

// A monitor's chosen device profile follows the accepted profiles: an idle monitor takes a
// changed port, a busy one loses the choice, and a deleted profile is chosen by nobody.
TEST(DrainWorkerResults, ChosenDeviceProfilesFollowTheAcceptedProfiles) {
    DrainFixture f;
    f.loaded();
    ASSERT_TRUE(add_monitor_session(f.app->monitor_set).ok());
    auto& monitors = f.app->monitor_set.monitors;
    ASSERT_EQ(monitors.size(), 2u);
    for (MonitorSession& m : monitors) {
        m.port_name = "/dev/ttyUSB0";
        m.detected_device_key = "esp";
    }
    monitors[1].connected = true;
    monitors[1].capture_port_name = "/dev/ttyUSB0";
    run_frame(*f.app);
    EXPECT_EQ(monitors[1].detected_device_key, "esp");  // same port: nothing changes

    const auto moved = [](Preferences& p) { p.device_profiles[0].port = "/dev/ttyACM3"; };
    ASSERT_TRUE(start_preferences_load(f.store()).ok());
    ASSERT_TRUE(f.scripted.answer(stored_with(moved)));
    run_frame(*f.app);
    EXPECT_EQ(monitors[0].port_name, "/dev/ttyACM3");
    EXPECT_EQ(monitors[0].detected_device_key, "esp");
    EXPECT_EQ(monitors[1].port_name, "/dev/ttyUSB0");  // the running capture keeps its port
    EXPECT_FALSE(monitors[1].detected_device_key);

    ASSERT_TRUE(start_preferences_load(f.store()).ok());
    ASSERT_TRUE(f.scripted.answer(stored_with([](Preferences& p) { p.device_profiles.clear(); })));
    run_frame(*f.app);
    EXPECT_FALSE(monitors[0].detected_device_key);
    EXPECT_EQ(monitors[0].port_name, "/dev/ttyACM3");
}

// The avatar picker: a withdrawn answer and one for a closed view are dropped; an error is
// shown; a picture for the open view clears the saved notice.
TEST(DrainWorkerResults, AvatarAnswers) {
    auto pixels = avatar_pixels_from_rgba(std::vector<std::uint8_t>(36864, 200));
    ASSERT_TRUE(pixels.ok());
    struct Case {
        const char* name;
        bool view_open;
        bool withdrawn;
        AvatarPickResult pick;
        bool avatar_set;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"picture, view open", true, false, *pixels, true, std::nullopt},
        {"picture, view closed", false, false, *pixels, false, std::nullopt},
        {"withdrawn", true, true, *pixels, false, std::nullopt},
        {"cancelled", true, false, std::monostate{}, false, std::nullopt},
        {"picker error", true, false, std::string("Image is too large."), false,
         "Image is too large."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrainFixture f;
        f.loaded();
        ProfileEditorState& view = f.app->preferences_view;
        view.open = c.view_open;
        view.saved_notice = true;
        AvatarWorker worker;
        worker.withdrawn->store(c.withdrawn);
        auto thread = spawn_worker("morvel-avatar", [pick = c.pick] { return pick; });
        ASSERT_TRUE(thread.ok());
        worker.thread = std::move(*thread);
        while (!worker.thread.is_finished())
            std::this_thread::yield();
        view.picker = std::move(worker);
        run_frame(*f.app);
        EXPECT_FALSE(view.picker.has_value());
        EXPECT_EQ(view.draft.avatar.has_value(), c.avatar_set);
        EXPECT_EQ(view.saved_notice, !c.avatar_set);
        EXPECT_EQ(view.error_text, c.error);
    }
}

// A command list imported for a profile deleted from the draft meanwhile is dropped with its
// text; otherwise it replaces that profile's commands in the draft.
TEST(DrainWorkerResults, CommandImportIntoTheDraft) {
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "profile deleted" : "profile present");
        DrainFixture f;
        f.loaded();
        open_settings_editor(f.app->preferences_editor, f.store().stored->preferences);
        PreferencesWindowState& editor = f.app->preferences_editor;
        if (deleted)
            editor.draft->device_profiles.clear();
        const SettingsDraft before = *editor.draft;
        auto thread = spawn_answer_worker<CommandImportResult>(
            "morvel-command-import", [](Sender<CommandImportResult> answer) {
                (void)answer.try_send(
                    CommandImportResult(std::vector<DeviceCommand>{{"Boot", "AT+BOOT"}}));
            });
        ASSERT_TRUE(thread.ok());
        editor.command_import = CommandImportJob{"esp", std::move(*thread)};
        ASSERT_TRUE(editor.command_import->thread.answer.wait_for(std::chrono::seconds(30)));
        run_frame(*f.app);
        EXPECT_FALSE(editor.command_import.has_value());
        if (deleted) {
            EXPECT_EQ(editor.error_text, kImportProfileGoneText);
            EXPECT_EQ(*editor.draft, before);
        } else {
            EXPECT_FALSE(editor.error_text.has_value());
            ASSERT_EQ(editor.draft->device_profiles.size(), 1u);
            EXPECT_EQ(editor.draft->device_profiles[0].commands,
                      (std::vector<DeviceCommand>{{"Boot", "AT+BOOT"}}));
        }
    }
}

// A preferences change made elsewhere reaches the draft group by group, except where the
// operator has an unsaved edit.
TEST(DrainWorkerResults, TheEditorDraftFollowsOnlyGroupsWithoutUnsavedEdits) {
    DrainFixture f;
    f.loaded();
    open_settings_editor(f.app->preferences_editor, f.store().stored->preferences);
    PreferencesWindowState& editor = f.app->preferences_editor;
    editor.draft->monitor_defaults.line.baud_rate = 9600;  // an unsaved edit

    ASSERT_TRUE(start_preferences_load(f.store()).ok());
    ASSERT_TRUE(f.scripted.answer(stored_with([](Preferences& p) {
        p.monitor_defaults.line.baud_rate = 57600;
        p.startup_view = StartupView::Projects;
    })));
    run_frame(*f.app);
    EXPECT_EQ(editor.draft->monitor_defaults.line.baud_rate, 9600u);  // kept
    EXPECT_EQ(editor.saved->monitor_defaults.line.baud_rate, 57600u);
    EXPECT_EQ(editor.draft->startup_view, StartupView::Projects);  // followed
}

// The editor's own save failing brings the editor to the front and, while the window
// closes, stops the shutdown and cancels the close.
TEST(DrainWorkerResults, AFailedEditorSaveWhileClosingStopsTheShutdown) {
    DrainFixture f;
    f.loaded();
    open_settings_editor(f.app->preferences_editor, f.store().stored->preferences);
    f.app->preferences_editor.draft->monitor_defaults.line.baud_rate = 9600;  // unsaved edit
    f.app->preferences_view.open = true;
    save_settings_draft(f.app->preferences_editor, f.store());
    ASSERT_TRUE(f.app->preferences_editor.save_pending);
    f.app->monitor_set.window_closing = true;
    f.app->monitor_set.monitors.front().close_state = MonitorDraining{};
    f.app->monitor_set.close_requests.push_back({1, 1});

    ASSERT_TRUE(f.scripted.answer(err(PreferencesError::text("disk full"))));
    const testing::FrameRun run = run_frame(*f.app);
    EXPECT_TRUE(run.requests.cancel_close);
    EXPECT_TRUE(f.app->preferences_view.preferences_failed);
    EXPECT_FALSE(f.app->monitor_set.window_closing);
    EXPECT_TRUE(f.app->monitor_set.close_requests.empty());
    EXPECT_TRUE(is_open(f.app->monitor_set.monitors.front().close_state));
    EXPECT_TRUE(f.app->preferences_view.hidden);
    EXPECT_FALSE(f.app->preferences_editor.hidden);
    // The draft survives the failure.
    EXPECT_EQ(f.app->preferences_editor.draft->monitor_defaults.line.baud_rate, 9600u);

    // The failure counts in its own frame only.
    run_frame(*f.app);
    EXPECT_FALSE(f.app->preferences_view.preferences_failed);
}

}  // namespace
}  // namespace morvel
