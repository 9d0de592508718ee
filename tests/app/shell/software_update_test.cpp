/*
 * Follows an update from the check to the program's exit. SoftwareUpdateState carries it: a status
 * for the section's text, the release found, the channel of a running worker and the prepared
 * hand-off, which owns the package file. An answer on the channel is turned into a status by
 * apply_update_answer; choosing to install sets install_on_exit and asks for all monitors to
 * close, and finish_app_on_exit then sends the hand-off. Most tests fill the channel by hand, one
 * lets the real worker answer. Packages are real files in a temporary folder, so that their
 * deletion can be seen.
 */
#include "app/shell/software_update.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "../../platform/temp_folder.hpp"
#include "app/shell/software_update_exit.hpp"
#include "startup_fixtures.hpp"

namespace morvel {
namespace {

using Row = UpdateSectionView::Row;

// The text that comes with a status is used in two ways: as a version put into the sentence, or,
// for a failure, as the whole row. No install blocker is given here, so a button is enabled
// whenever there is one.
TEST(SoftwareUpdateSection, EachStatusHasItsRowTextAndButton) {
    struct Case {
        UpdateStatus status;
        Row row;
        std::string text;
        std::optional<std::string> button;
    };
    const Case cases[] = {
        {{UpdateStatusKind::Idle, ""}, Row::Label, "Check for a newer Morvel release.", {}},
        {{UpdateStatusKind::Checking, ""}, Row::Spinner, "Checking for updates…", {}},
        {{UpdateStatusKind::UpToDate, ""}, Row::Label, "You’re running the latest release.", {}},
        {{UpdateStatusKind::Available, "1.2.0.3"}, Row::Strong, "Morvel 1.2.0.3 is available",
         "Download update"},
        {{UpdateStatusKind::Downloading, ""}, Row::Spinner,
         "Downloading and verifying the update…", "Cancel download"},
        {{UpdateStatusKind::ReadyToInstall, "1.3.0.0"}, Row::Strong,
         "Morvel 1.3.0.0 is ready to install", "Install and close Morvel…"},
        {{UpdateStatusKind::Failed, "No feed."}, Row::Scrolling, "No feed.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const UpdateSectionView view = describe_update_section(c.status, std::nullopt);
        EXPECT_EQ(view.row, c.row);
        EXPECT_EQ(view.text, c.text);
        EXPECT_EQ(view.button, c.button);
        EXPECT_EQ(view.button_enabled, c.button.has_value());
    }
    const UpdateSectionView ready =
        describe_update_section({UpdateStatusKind::ReadyToInstall, "1.3.0.0"}, std::nullopt);
    EXPECT_EQ(ready.note, "Morvel will finish closing your workspace before installing. Reopen "
                          "it using your usual shortcut.");
}

// The four flags stand for Settings changes, profile changes, member access editing and an open
// file picker, in that order of precedence. With the first and last set, only the first is named,
// so the user is led through them one at a time.
TEST(SoftwareUpdateSection, FirstBlockerWinsAndDisablesInstall) {
    struct Case {
        InstallBlockerInputs in;
        std::optional<std::string_view> text;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{true, true, true, true}, "Save or discard your Settings changes before installing."},
        {{true, false, false, true}, "Save or discard your Settings changes before installing."},
        {{false, true, true, true},
         "Save or discard your profile changes in Account & Team before installing."},
        {{false, false, true, true},
         "Finish editing member access and close its window before installing."},
        {{false, false, false, true}, "Finish the open file picker before installing."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(install_blocker(c.in), c.text);
    }
    // A blocker takes the place of the note about closing the workspace, and the button stays
    // visible but cannot be used.
    const UpdateSectionView view = describe_update_section(
        {UpdateStatusKind::ReadyToInstall, "1.3.0.0"},
        install_blocker({true, false, false, true}));
    EXPECT_EQ(view.note, "Save or discard your Settings changes before installing.");
    EXPECT_FALSE(view.button_enabled);
}

// A quarter of 800 is 200. A quarter of 224 is exactly the minimum of 56, and a quarter of 100
// would be 25, which is raised to 56.
TEST(SoftwareUpdateSection, FailureTextScrollsWithinAQuarterOfTheScreenAtLeast56Points) {
    EXPECT_FLOAT_EQ(update_failure_max_height(800.0f), 200.0f);
    EXPECT_FLOAT_EQ(update_failure_max_height(224.0f), 56.0f);
    EXPECT_FLOAT_EQ(update_failure_max_height(100.0f), 56.0f);
}

// Writes the file before the hand-off takes ownership of it, so that a test can tell by the file
// whether the hand-off was kept or destroyed.
UpdateHandoff handoff_for(const std::filesystem::path& package, ReleaseVersion version) {
    testing::write_whole_file(package, "package");
    UpdateHandoff handoff;
    handoff.package = UpdatePackageFile(package);
    handoff.new_version = version;
    return handoff;
}

TEST(SoftwareUpdateCheck, AnswersAtOnceThatNoFeedIsConfigured) {
    SoftwareUpdateState state;
    // A release left from an earlier check. A new check has to forget it, or a download could be
    // offered for a release that is no longer confirmed.
    state.release_info = ReleaseInfo{{1, 0, 0, 0}};
    open_software_updates(state);
    EXPECT_TRUE(state.update_section_open);
    EXPECT_FALSE(state.update_channel);  // no worker was started
    EXPECT_FALSE(state.release_info);
    EXPECT_EQ(state.update_status,
              (UpdateStatus{UpdateStatusKind::Failed,
                            "This installation has no release feed configured."}));

    // With a package prepared the check only shows the section.
    testing::TempFolder folder;
    SoftwareUpdateState ready;
    // A finished download must survive another look at the section. Here the check would end in a
    // failure, which would hide the package that is ready.
    ready.prepared_handoff = handoff_for(folder / "p", {1, 1, 0, 0});
    ready.update_status = {UpdateStatusKind::ReadyToInstall, "1.1.0.0"};
    open_software_updates(ready);
    EXPECT_TRUE(ready.update_section_open);
    EXPECT_EQ(ready.update_status.kind, UpdateStatusKind::ReadyToInstall);
}

TEST(SoftwareUpdateAnswers, EachAnswerBecomesItsStatusAndTheChannelGoes) {
    testing::TempFolder folder;
    struct Case {
        const char* name;
        // Takes the sender itself and not a value, because one case closes the channel instead of
        // answering.
        std::function<void(Sender<UpdateAnswer>&)> send;
        UpdateStatus status;
    };
    const Case cases[] = {
        {"nothing yet", [](Sender<UpdateAnswer>&) {}, {UpdateStatusKind::Downloading, ""}},
        {"worker gone", [](Sender<UpdateAnswer>& s) { s.reset(); },
         {UpdateStatusKind::Failed, "The update worker stopped unexpectedly."}},
        {"current",
         [](Sender<UpdateAnswer>& s) { s.try_send(update_answer::CheckResult{}); },
         {UpdateStatusKind::UpToDate, ""}},
        {"release",
         [](Sender<UpdateAnswer>& s) {
             s.try_send(update_answer::CheckResult{ReleaseInfo{{1, 2, 0, 3}}});
         },
         {UpdateStatusKind::Available, "1.2.0.3"}},
        {"failed", [](Sender<UpdateAnswer>& s) { s.try_send(update_answer::Failed{"no"}); },
         {UpdateStatusKind::Failed, "no"}},
        {"package",
         [&](Sender<UpdateAnswer>& s) {
             s.try_send(update_answer::PackageReady{handoff_for(folder / "new", {2, 0, 0, 1})});
         },
         {UpdateStatusKind::ReadyToInstall, "2.0.0.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoftwareUpdateState state;
        // Every case starts as a running download, so the one in which nothing has arrived must
        // come out unchanged.
        state.update_status = {UpdateStatusKind::Downloading, ""};
        // The sender lives until the end of the round. Were it gone before the answer is applied,
        // the case with nothing sent would look like a worker that stopped.
        auto [sender, receiver] = make_channel<UpdateAnswer>(1);
        state.update_channel = std::move(receiver);
        c.send(sender);
        apply_update_answer(state);
        EXPECT_EQ(state.update_status, c.status);
        // Any answer, and also a lost worker, removes the channel, and with it the state counts as
        // no longer running.
        EXPECT_EQ(update_worker_running(state), c.status.kind == UpdateStatusKind::Downloading);
    }
    // A new package replaces the prepared one, whose file goes.
    SoftwareUpdateState state;
    state.prepared_handoff = handoff_for(folder / "old", {1, 0, 0, 0});
    auto [sender, receiver] = make_channel<UpdateAnswer>(1);
    state.update_channel = std::move(receiver);
    // The new package takes the place of the prepared hand-off, and destroying the old one deletes
    // its file. Without that, each repeated download would leave a package on disk.
    sender.try_send(update_answer::PackageReady{handoff_for(folder / "newer", {3, 0, 0, 0})});
    apply_update_answer(state);
    EXPECT_FALSE(std::filesystem::exists(folder / "old"));
    EXPECT_EQ(state.prepared_handoff->package.path(), folder / "newer");
}

TEST(SoftwareUpdateDownload, StartsOnlyForAKnownReleaseAndReportsAFailedStart) {
    int starts = 0;
    // Stands in for starting a thread and always fails. Counting the calls tells a start that was
    // refused from one that was never tried.
    auto refuse = [&](std::string, std::function<void()>) {
        ++starts;
        return Result<WorkerHandle<void>, std::string>(err(std::string("no threads left")));
    };
    SoftwareUpdateState state;
    start_update_download(state, refuse);  // no release known
    // Without a known release the starter is not even called and the status stays as it was.
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(state.update_status.kind, UpdateStatusKind::Idle);

    state.release_info = ReleaseInfo{{1, 2, 0, 3}};
    start_update_download(state, refuse);
    EXPECT_EQ(starts, 1);
    // A channel left behind after a failed start would count as a running worker and block further
    // downloads and the install.
    EXPECT_FALSE(state.update_channel);
    EXPECT_EQ(state.update_status,
              (UpdateStatus{UpdateStatusKind::Failed,
                            "Could not start the update worker: no threads left"}));
}

TEST(SoftwareUpdateDownload, TheWorkerAnswersThatNoFeedIsConfigured) {
    SoftwareUpdateState state;
    state.release_info = ReleaseInfo{{1, 2, 0, 3}};
    // A copy of the shared flag, cancelled before the start. The download must get a flag of its
    // own, or an earlier cancel would stop it at once.
    const SharedCancelFlag old_flag = state.update_cancel_flag;
    request_cancel(*old_flag);
    start_update_download(state);
    EXPECT_EQ(state.update_status.kind, UpdateStatusKind::Downloading);
    EXPECT_NE(state.update_cancel_flag, old_flag);
    EXPECT_FALSE(is_cancelled(*state.update_cancel_flag));
    ASSERT_TRUE(state.update_channel);
    // A second click while it runs does nothing.
    start_update_download(state);
    // The real worker answers from its own thread, so applying without waiting could find an empty
    // channel. The limit keeps a silent worker from hanging the test.
    ASSERT_TRUE(state.update_channel->wait_for(std::chrono::seconds(30)));
    apply_update_answer(state);
    EXPECT_FALSE(state.update_channel);
    EXPECT_EQ(state.update_status,
              (UpdateStatus{UpdateStatusKind::Failed,
                            "This installation has no release feed configured."}));
}

TEST(SoftwareUpdateInstall, ChosenOnlyWithAPreparedPackageAndNoWorker) {
    testing::TempFolder folder;
    SoftwareUpdateState state;
    state.update_section_open = true;
    std::vector<SessionAction> actions;
    EXPECT_FALSE(choose_install_and_close(state, actions));  // nothing prepared
    state.prepared_handoff = handoff_for(folder / "p", {1, 1, 0, 0});
    // An open channel is all that marks a worker as running; no thread is needed for this check.
    auto [sender, receiver] = make_channel<UpdateAnswer>(1);
    state.update_channel = std::move(receiver);
    EXPECT_FALSE(choose_install_and_close(state, actions));  // a worker runs
    // A refused choice must change nothing: no close action, no install flag, and the section
    // stays open.
    EXPECT_TRUE(actions.empty());
    EXPECT_FALSE(state.install_on_exit);
    EXPECT_TRUE(state.update_section_open);

    state.update_channel.reset();
    EXPECT_TRUE(choose_install_and_close(state, actions));
    ASSERT_EQ(actions.size(), 1u);
    // Installing begins as an ordinary close of all monitors, so their work is finished first. The
    // package is not sent here but at the exit.
    EXPECT_EQ(session_action_kind(actions[0]), SessionActionKind::CloseAllMonitors);
    EXPECT_TRUE(state.install_on_exit);
    EXPECT_FALSE(state.update_section_open);

    // While closing the choice stands; once the exit is called off it is withdrawn.
    withdraw_install_request(state, /*monitors_closing=*/true);
    EXPECT_TRUE(state.install_on_exit);
    // The exit was called off. The section opens again and the package is kept, so the user can
    // choose to install later without another download.
    withdraw_install_request(state, /*monitors_closing=*/false);
    EXPECT_FALSE(state.install_on_exit);
    EXPECT_TRUE(state.update_section_open);
    EXPECT_TRUE(state.prepared_handoff);
}

// finish_app_on_exit over a whole application whose exit has completed.
class OnExit : public ::testing::Test {
  protected:
    // Sets up all that the hand-off needs at exit: a prepared package, the install chosen, the
    // window closing and each monitor finished. The tests start from here or break one condition.
    OnExit() {
        auto [sender, receiver] = make_channel<UpdateHandoff>(4);
        // Kept as a member, because sending fails once the receiving end is gone.
        receiver_ = std::move(receiver);
        app_ = create_app_state(std::move(sender), testing::startup_without_folders());
        app_->software_update.prepared_handoff = handoff_for(folder_ / "package", {1, 1, 0, 0});
        app_->software_update.install_on_exit = true;
        app_->monitor_set.window_closing = true;
        for (MonitorSession& monitor : app_->monitor_set.monitors)
            monitor.close_state = MonitorFinished{};
    }
    // Declared first and so destroyed last: the receiver and the application may each still own a
    // package inside this folder.
    testing::TempFolder folder_;
    Receiver<UpdateHandoff> receiver_;
    std::unique_ptr<AppState> app_;
};

TEST_F(OnExit, SendsThePreparedPackageWhenEveryConditionHolds) {
    // With no monitors at all, the condition that each of them has finished would hold without
    // being tested.
    ASSERT_FALSE(app_->monitor_set.monitors.empty());
    finish_app_on_exit(*app_);
    // The hand-off is moved out of the state. Ownership of the file goes with it, so the
    // application's end no longer deletes the package.
    EXPECT_FALSE(app_->software_update.prepared_handoff);
    auto sent = receiver_.try_recv();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->package.path(), folder_ / "package");
    EXPECT_TRUE(std::filesystem::exists(folder_ / "package"));
}

// Each case builds its own application that meets every condition and then breaks exactly one, so
// a hand-off that is still sent points to the condition that was ignored. Of the fixture only the
// folder is used.
TEST_F(OnExit, SendsNothingWhenAnyConditionFails) {
    const std::vector<std::pair<const char*, std::function<void(AppState&)>>> cases = {
        {"not closing", [](AppState& a) { a.monitor_set.window_closing = false; }},
        {"forced exit", [](AppState& a) { a.monitor_set.force_exit = true; }},
        {"a monitor still open",
         [](AppState& a) { a.monitor_set.monitors.front().close_state = MonitorOpen{}; }},
        {"update worker running",
         [](AppState& a) {
             // Only the receiving end is kept. Its sender is already gone, but a channel that has
             // not been cleared still counts as a running worker.
             a.software_update.update_channel = make_channel<UpdateAnswer>(1).second;
         }},
        {"install not chosen", [](AppState& a) { a.software_update.install_on_exit = false; }},
    };
    for (const auto& [name, arrange] : cases) {
        SCOPED_TRACE(name);
        auto [sender, receiver] = make_channel<UpdateHandoff>(1);
        auto app = create_app_state(std::move(sender), testing::startup_without_folders());
        app->software_update.prepared_handoff = handoff_for(folder_ / "p", {1, 1, 0, 0});
        app->software_update.install_on_exit = true;
        app->monitor_set.window_closing = true;
        for (MonitorSession& monitor : app->monitor_set.monitors)
            monitor.close_state = MonitorFinished{};
        // Must come after the setup above, which would otherwise restore the condition just
        // broken.
        arrange(*app);
        finish_app_on_exit(*app);
        EXPECT_FALSE(receiver.try_recv());
        // Not sending leaves the package with the application, which still owns it until it is
        // destroyed.
        EXPECT_TRUE(app->software_update.prepared_handoff);
        // The package goes with the application object.
        app.reset();
        EXPECT_FALSE(std::filesystem::exists(folder_ / "p"));
    }
}

TEST_F(OnExit, APackageThatCannotBeSentIsDeletedAndSaidSo) {
    // With the receiving end gone the send must fail, although all conditions for it hold.
    receiver_.reset();
    ::testing::internal::CaptureStderr();
    finish_app_on_exit(*app_);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Morvel update handoff unavailable\n");
    EXPECT_FALSE(app_->software_update.prepared_handoff);
    // A hand-off that could not be passed on has no owner left, so its file goes at once and not
    // with the application.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "package"));
}

}  // namespace
}  // namespace morvel
