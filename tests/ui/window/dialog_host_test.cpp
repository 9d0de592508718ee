// Where the host places dialogs, and the exit interception that holds back a close while
// command usage counts are at risk.
#include "ui/window/dialog_host.hpp"

#include <gtest/gtest.h>

#include "app/session/monitors/monitor_set.hpp"

namespace morvel::ui {
namespace {

// One row of the placement table. Rectangles are given as left, top, right, bottom, not as width
// and height, and an empty `remembered_top` means that no earlier place is known.
struct PlacementCase {
    const char* what;
    ScreenRect available;
    std::optional<float> remembered_top;
    ScreenRect expected;
};

TEST(DialogRectInHostArea, FollowsTheFreeAreaWithinTheInsetScreen) {
    const ScreenRect screen{0, 0, 1200, 800};
    // The inset screen is 8 points in from each edge, {8, 8, 1192, 792}, and the rows build on it.
    // A free area from 58 to 740 gets its top at 58 + 64 = 122, which leaves 618, so the bottom
    // stays at 740. From 100 to 450 the top moves to 164 and leaves 286, less than 320, so the
    // bottom goes down to 792. An area that is shorter than 320 from the start keeps its top and
    // gets no gap.
    const PlacementCase cases[] = {
        {"free area well inside: only the top gap",
         {256, 58, 1200, 740},
         std::nullopt,
         {256, 58 + 64, 1192, 740}},
        {"free area reaching the edges is cut to the inset screen",
         {0, 0, 1200, 800},
         std::nullopt,
         {8, 8 + 64, 1192, 792}},
        {"narrower than 320: the inset screen's width",
         {900, 58, 1200, 740},
         std::nullopt,
         {8, 58 + 64, 1192, 740}},
        {"exactly 320 wide stays", {872, 58, 1192, 740}, std::nullopt, {872, 122, 1192, 740}},
        {"shorter than 320: down to the inset bottom, top kept",
         {256, 500, 1200, 700},
         std::nullopt,
         {256, 500, 1192, 792}},
        {"exactly 320 tall: the top gap, then down to the inset bottom",
         {256, 100, 1200, 420},
         std::nullopt,
         {256, 164, 1192, 792}},
        {"a remembered top far enough above the bottom lowers the top",
         {256, 58, 1200, 740},
         300.0f,
         {256, 300, 1192, 740}},
        {"a remembered top above the moved top changes nothing",
         {256, 58, 1200, 740},
         80.0f,
         {256, 122, 1192, 740}},
        {"a remembered top 180 points or less above the bottom is ignored",
         {256, 58, 1200, 740},
         560.0f,
         {256, 122, 1192, 740}},
        {"181 points above the bottom counts, and the short rest reaches the inset bottom",
         {256, 58, 1200, 740},
         559.0f,
         {256, 559, 1192, 792}},
        {"a remembered top leaving less than 320 reaches the inset bottom",
         {256, 58, 1200, 740},
         500.0f,
         {256, 500, 1192, 792}},
        {"a remembered top leaving exactly 320 keeps the bottom",
         {256, 58, 1200, 740},
         420.0f,
         {256, 420, 1192, 740}},
        {"350 tall: the top gap leaves less than 320, so down to the inset bottom",
         {256, 100, 1200, 450},
         std::nullopt,
         {256, 164, 1192, 792}},
        {"384 tall: the top gap leaves exactly 320",
         {256, 100, 1200, 484},
         std::nullopt,
         {256, 164, 1192, 484}},
        {"a short area ignores a remembered top",
         {256, 500, 1200, 700},
         510.0f,
         {256, 500, 1192, 792}},
    };
    for (const PlacementCase& c : cases) {
        // The rows share the same four checks, so without the trace a failure would not tell which
        // placement broke.
        SCOPED_TRACE(c.what);
        // A remembered top of 559 is 181 above the bottom at 740 and therefore counts; 560 is 180
        // above and does not. One that counts can lower the top but not raise it: 80 loses against
        // 122.
        const ScreenRect r = dialog_rect_in_host_area(screen, c.available, c.remembered_top);
        EXPECT_FLOAT_EQ(r.min_x, c.expected.min_x);
        EXPECT_FLOAT_EQ(r.min_y, c.expected.min_y);
        EXPECT_FLOAT_EQ(r.max_x, c.expected.max_x);
        EXPECT_FLOAT_EQ(r.max_y, c.expected.max_y);
    }
}

// The "Uploads" window on a screen that changed: the operator's size within the bounds, and
// the whole window on the screen.
TEST(UploadsWindowFit, KeepsTheOperatorsSizeWithinTheBoundsAndTheWindowOnTheScreen) {
    const ScreenRect wide{0, 0, 1200, 800};
    const ScreenRect narrow{0, 0, 400, 300};
    // Here the numbers are left, top, width, height. On the wide screen the box ends at 840 and
    // 492, well inside 1200 and 800, so nothing has to move.
    const UploadsWindowBox shown{360, 72, 480, 420};
    const struct {
        ScreenRect screen;
        UploadsWindowBox shown;
        // The operator's size is passed apart from the box on screen, so a box shrunk by a small
        // screen does not replace it: the third row starts from 352 × 236 and still returns to 480
        // × 420.
        float wanted_width, wanted_height;
        UploadsWindowBox fit;
    } cases[] = {
        // Room enough: left as it is.
        {wide, shown, 480, 420, {360, 72, 480, 420}},
        // A small screen: at most 352 × 236 (the bounds), moved in from the right and bottom.
        {narrow, shown, 480, 420, {48, 64, 352, 236}},
        // The room back: the operator's size again, at its place.
        {wide, {48, 64, 352, 236}, 480, 420, {48, 64, 480, 420}},
        // Larger than the screen: its top left corner stays on it.
        {ScreenRect{0, 0, 200, 150}, shown, 480, 420, {0, 0, 240, 180}},
        // Past the left and top edges: moved in.
        {wide, {-50, -20, 480, 420}, 480, 420, {0, 0, 480, 420}},
        // Bounds of fractional points: whole points, as the toolkit keeps a window's place and
        // size, so that the next frame knows the size given for its own and not the operator's.
        {ScreenRect{0, 0, 400.5f, 300.25f}, shown, 480, 420, {48, 64, 352, 236}},
    };
    // On the narrow screen the place follows from the fitted size: 400 - 352 = 48 and 300 - 236 =
    // 64. With the fractional screen 400.5 - 352 = 48.5 and 300.25 - 236 = 64.25, and both are cut
    // down to the same whole points. On the 200 × 150 screen the fitted 240 × 180 would start at a
    // negative place, so it is held at 0, 0.
    for (const auto& c : cases) {
        // The screen serves as its own free area, so the bounds come from the screen's size alone
        // and no remembered top plays a part.
        const ScreenRect rect = dialog_rect_in_host_area(c.screen, c.screen, std::nullopt);
        EXPECT_EQ(fit_uploads_window(c.screen, uploads_window_placement(rect), c.shown,
                                     c.wanted_width, c.wanted_height),
                  c.fit)
            << c.screen.max_x << " × " << c.screen.max_y;
    }
}

// Works on the application state alone, with no window or frame loop: a test fills the frame's
// actions by hand, calls the interception and reads back what it changed.
struct ExitInterception : ::testing::Test {
    AppState app;

    void SetUp() override {
        for (std::uint64_t id : {1u, 2u})
            app.monitor_set.monitors.push_back(new_monitor_session(app.monitor_set, id));
    }
    // Command usage counts that a failed save could not store.
    void usage_at_risk() {
        // The failure marks are what set this state apart from counts merely waiting for their
        // save; a path and pending counts alone let the exit pass, as the first test shows.
        app.preferences_store.path = "/config/Morvel/config/preferences.json";
        app.preferences_store.error_text = "The preferences file could not be written.";
        app.preferences_store.usage_error = true;
        app.preferences_store.pending_usage["esp-1"]["AT+GMR"] = 2;
    }
};

TEST_F(ExitInterception, PassesTheExitWhenNothingIsAtRisk) {
    app.frame.actions = {session_action::CloseAllMonitors{}};
    EXPECT_FALSE(intercept_exit_request(app));
    // The close request has to stay in the list when nothing holds it back, since the interception
    // does not carry out the exit itself.
    ASSERT_EQ(app.frame.actions.size(), 1u);
    EXPECT_FALSE(app.frame.window.cancel_close);
    EXPECT_FALSE(app.preferences_view.command_usage_failure_open);

    // Counts that are merely not saved yet, without a failure, are no reason either.
    app.preferences_store.path = "/config/Morvel/config/preferences.json";
    app.preferences_store.pending_usage["esp-1"]["AT"] = 1;
    EXPECT_FALSE(intercept_exit_request(app));
    EXPECT_EQ(app.frame.actions.size(), 1u);
}

TEST_F(ExitInterception, HoldsTheExitBackAndAsksForTheFailureDialog) {
    usage_at_risk();
    // Two close requests, one between other actions and one at the end: both must go, and the
    // other two actions must keep their order. Removing just the first match would leave an exit
    // behind that still runs in this frame.
    app.frame.actions = {session_action::OpenSoftwareUpdates{}, session_action::CloseAllMonitors{},
                         session_action::Connect{1}, session_action::CloseAllMonitors{}};
    EXPECT_TRUE(intercept_exit_request(app));
    ASSERT_EQ(app.frame.actions.size(), 2u);
    EXPECT_EQ(session_action_kind(app.frame.actions[0]), SessionActionKind::OpenSoftwareUpdates);
    EXPECT_EQ(session_action_kind(app.frame.actions[1]), SessionActionKind::Connect);
    EXPECT_TRUE(app.frame.window.cancel_close);
    EXPECT_TRUE(app.preferences_view.command_usage_failure_open);
    // The request is taken out before any shutdown begins, so the monitors keep running behind the
    // dialog.
    EXPECT_FALSE(app.monitor_set.window_closing);
}

TEST_F(ExitInterception, AShutdownUnderWayIsCancelled) {
    usage_at_risk();
    // Started for real, so that there are closing states and close requests for the interception
    // to undo.
    ASSERT_TRUE(begin_monitors_shutdown(app.monitor_set, platform::MonotonicTime{}));
    // A blocked monitor and a forced exit are the furthest a shutdown gets before it ends.
    // Cancelling must reopen the blocked monitor too and drop the force flag, or a later close
    // would start out already forced.
    app.monitor_set.monitors[1].close_state = MonitorBlocked{"Autosave did not complete."};
    app.monitor_set.force_exit = true;
    app.frame.actions = {session_action::CloseAllMonitors{}};
    EXPECT_TRUE(intercept_exit_request(app));
    EXPECT_FALSE(app.monitor_set.window_closing);
    EXPECT_FALSE(app.monitor_set.force_exit);
    EXPECT_TRUE(app.monitor_set.close_requests.empty());
    for (const MonitorSession& monitor : app.monitor_set.monitors)
        EXPECT_TRUE(is_open(monitor.close_state));
}

TEST_F(ExitInterception, TheOpenDialogHoldsTheExitToo) {
    // No counts are at risk here; the open dialog is reason enough by itself, so a second Close
    // cannot slip past the question.
    app.preferences_view.command_usage_failure_open = true;
    app.frame.actions = {session_action::CloseAllMonitors{}};
    EXPECT_TRUE(intercept_exit_request(app));
    EXPECT_TRUE(app.frame.actions.empty());
    EXPECT_TRUE(app.frame.window.cancel_close);
}

TEST_F(ExitInterception, AFrameWithoutAnExitRequestIsLeftAlone) {
    // Counts at risk do not raise the dialog by themselves; it takes a close request in the same
    // frame.
    usage_at_risk();
    app.frame.actions = {session_action::Connect{1}};
    EXPECT_FALSE(intercept_exit_request(app));
    EXPECT_FALSE(app.preferences_view.command_usage_failure_open);
    EXPECT_FALSE(app.frame.window.cancel_close);
}

TEST_F(ExitInterception, TheExitWaitsForPreferencesOnlyOnceTheMonitorsLetGo) {
    // The sender stays in scope to the end of the test and sends nothing, so the store holds a
    // worker that has yet to answer. No thread runs behind the empty handle.
    auto [sender, receiver] = make_channel<PreferencesAnswer>(1);
    app.preferences_store.worker = PreferencesWorker{WorkerHandle<void>(), std::move(receiver)};
    EXPECT_FALSE(exit_waits_for_preferences(app));  // not closing
    ASSERT_TRUE(begin_monitors_shutdown(app.monitor_set, platform::MonotonicTime{}));
    EXPECT_FALSE(exit_waits_for_preferences(app));  // monitors still closing
    app.monitor_set.monitors[0].close_state = MonitorFinished{};
    EXPECT_FALSE(exit_waits_for_preferences(app));
    // A forced exit takes the place of the monitors' finishing: the second one is still closing,
    // yet the preferences are now what the exit waits for.
    app.monitor_set.force_exit = true;
    EXPECT_TRUE(exit_waits_for_preferences(app));
    // Taken back, so that the next check rests on both monitors having finished and not on the
    // force flag.
    app.monitor_set.force_exit = false;
    app.monitor_set.monitors[1].close_state = MonitorFinished{};
    EXPECT_TRUE(exit_waits_for_preferences(app));
    app.preferences_store.worker.reset();
    EXPECT_FALSE(exit_waits_for_preferences(app));
}

}  // namespace
}  // namespace morvel::ui
