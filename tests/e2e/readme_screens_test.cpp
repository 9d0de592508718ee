// The README's pictures, taken from the real program on a simulated device: a live capture
// with records of every level, the search results of a word, and the settings page.
// `make screenshots` copies them into docs/screenshots/.
#include <gtest/gtest.h>

#include "app/shell/panel_layout.hpp"
#include "e2e_program.hpp"

namespace morvel::testing {
namespace {

TEST(ReadmeScreens, LiveCaptureSearchAndSettings) {
    E2eProgram program;
    program.start();
    ASSERT_TRUE(program.device_listed());
    ASSERT_TRUE(program.connect());
    ASSERT_TRUE(program.driver().run_until(
        [](const AppState& app) { return app.monitor_set.monitors.front().connected; }));
    program.device().write_lines(0, 60);
    ASSERT_TRUE(program.records_reach(60));
    program.driver().frames(3);
    program.driver().screenshot("readme_live_capture");

    // A word in the search box: its matches in the results panel.
    const std::string field = "##search_" + std::to_string(program.monitor().id);
    ASSERT_TRUE(program.driver().click(field));
    program.driver().type_text("no answer");
    ASSERT_TRUE(program.driver().run_until([](const AppState& app) {
        const MonitorSession& monitor = app.monitor_set.monitors.front();
        return monitor.current_result && monitor.current_result->matches.size() == 12;
    }));
    program.driver().frames(3);
    program.driver().screenshot("readme_search_results");

    program.driver().frame(
        [](AppState& app) { app.frame.actions.push_back(session_action::OpenSettings{}); });
    ASSERT_TRUE(program.driver().run_until([](const AppState& app) {
        return current_window_view(app) == WindowView::PreferencesEditor;
    }));
    program.driver().frames(3);
    program.driver().screenshot("readme_settings");
}

}  // namespace
}  // namespace morvel::testing
