// The workspace notices in the program's window: dismissal and open details are kept per
// monitor, and a dismissed preferences text comes back once it changed or was cleared.
#include "ui/monitor/monitor_notices.hpp"

#include <gtest/gtest.h>

#include "app/preferences/preferences_worker.hpp"
#include "app/session/session_dispatcher.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/palette.hpp"

namespace morvel::ui::testing {
namespace {

// This is a case-sensitive substring search over all drawn text, so the wanted text must not also
// occur in another notice.
bool notice_shows(const FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

// The action is recorded in one frame, and two more let the switch take effect and the chosen
// monitor's notices be drawn. Checking sooner could read the former monitor's text.
void select(FrameDriver& driver, std::uint64_t monitor_id) {
    driver.frame([monitor_id](AppState& app) {
        app.frame.actions.push_back(session_action::SelectMonitor{monitor_id});
    });
    driver.frames(2);
}

TEST(MonitorNotices, Texts) {
    EXPECT_STREQ(preferences_notice_title(false), "Preferences unavailable");
    EXPECT_STREQ(preferences_notice_title(true), "Command usage unsaved");
    EXPECT_STREQ(notice_details_label(false), "Details");
    EXPECT_STREQ(notice_details_label(true), "Hide details");
    EXPECT_EQ(manager_notice_accent(true), palette::rgb(218, 85, 99));
    EXPECT_EQ(manager_notice_accent(false), palette::rgb(183, 183, 183));
}

// The general refusal is hidden only if three things hold: it is the general kind, it is about
// this monitor, and the monitor has a notice of its own. Each row with an expected true breaks one
// of them.
TEST(MonitorNotices, TheGeneralRefusalGivesWayToTheMonitorsOwnReason) {
    const SessionNotice general =
        action_refusal_notice("Monitor 1", SessionRefusal::of(SessionRefusalKind::Rejected));
    // The text comes before the title in this initialiser; swapped strings would still compile.
    const SessionNotice precise{"Could not connect to serial port: busy", "Port connection failed",
                                true};
    // Built by the same function as the general one, but it names the owning session. It is shown
    // even beside an identical notice on the monitor.
    const SessionNotice owned =
        action_refusal_notice("Monitor 1", SessionRefusal::port_owned(2));
    struct Case {
        std::optional<SessionNotice> manager;
        std::string title;
        std::optional<SessionNotice> monitor;
        bool shown;
    };
    const Case cases[] = {
        {std::nullopt, "Monitor 1", precise, false},
        {general, "Monitor 1", precise, false},
        {general, "Monitor 1", std::nullopt, true},  // nothing else says why
        {general, "Monitor 2", precise, true},       // about another monitor
        {owned, "Monitor 1", owned, true},           // a refusal with its own sentence
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager_notice_shown(c.manager, c.title, c.monitor), c.shown)
            << (c.manager ? c.manager->text : "none") << " / " << c.title;
}

TEST(MonitorNotices, ADismissedPreferencesNoticeStaysDismissedForThatMonitorOnly) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::AddMonitor{}); });
    driver.frames(2);
    ASSERT_EQ(driver.app().monitor_set.monitors.size(), 2u);
    // Adding a monitor also makes it the active one, so the first has to be selected again before
    // anything is dismissed.
    select(driver, 1);

    const std::string first =
        "The preferences worker stopped unexpectedly. Reload preferences "
        "before saving.";
    // The error is written straight into the state, so no worker has to fail for the notice to
    // appear.
    driver.app().preferences_store.error_text = first;
    driver.frames(2);
    ASSERT_TRUE(notice_shows(driver, "Preferences unavailable"));
    ASSERT_TRUE(driver.click("Dismiss"));
    driver.frames(2);
    EXPECT_FALSE(notice_shows(driver, "Preferences unavailable"));

    // The other monitor still shows it; back in the first it stays dismissed.
    select(driver, 2);
    // The error text is still set for the whole program; dismissing only marks it as seen for one
    // monitor.
    EXPECT_TRUE(notice_shows(driver, "Preferences unavailable"));
    select(driver, 1);
    EXPECT_FALSE(notice_shows(driver, "Preferences unavailable"));

    // A different text is shown.
    driver.app().preferences_store.error_text = "Could not read the preferences file.";
    // The dismissal is tied to the text that was dismissed and not to the notice as such, so a new
    // text shows at once.
    driver.frames(2);
    EXPECT_TRUE(notice_shows(driver, "Preferences unavailable"));

    // Dismissed again, then cleared: the same text raised again shows again.
    ASSERT_TRUE(driver.click("Dismiss"));
    driver.frames(2);
    EXPECT_FALSE(notice_shows(driver, "Preferences unavailable"));
    driver.app().preferences_store.error_text.reset();
    // These frames with no error are what ends the dismissal. Without them the text would be
    // cleared and set again between two drawings, and it would look unchanged.
    driver.frames(2);
    driver.app().preferences_store.error_text = "Could not read the preferences file.";
    driver.frames(2);
    EXPECT_TRUE(notice_shows(driver, "Preferences unavailable"));

    // "Review preferences" records the open-settings action.
    bool opened = false;
    const auto review = driver.find("Review preferences");
    ASSERT_TRUE(review.has_value());
    // The click is played out step by step so that the frame of the release can be given a
    // callback, which looks through the actions recorded in it.
    driver.move_mouse(review->centre());
    driver.frame();
    driver.mouse_button(true);
    driver.frame();
    driver.mouse_button(false);
    driver.frame([&](AppState& app) {
        for (const SessionAction& a : app.frame.actions)
            opened |= std::holds_alternative<session_action::OpenSettings>(a);
    });
    EXPECT_TRUE(opened);
}

TEST(MonitorNotices, ManagerNoticeDetailsArePerMonitorAndDismissClearsIt) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::AddMonitor{}); });
    driver.frames(2);
    select(driver, 1);
    // Both notices have a "Dismiss" button. With the preferences notice gone, the click further
    // down can only reach the manager's.
    driver.app().preferences_store.error_text.reset();  // no configuration folder here
    driver.app().monitor_set.notice =
        SessionNotice{"The file picker's session no longer exists.", "Session unavailable", true};
    driver.frames(2);
    ASSERT_TRUE(notice_shows(driver, "Session unavailable"));
    // The title is drawn at once, while the text stays hidden until the details are opened.
    EXPECT_FALSE(notice_shows(driver, "The file picker's session no longer exists."));

    ASSERT_TRUE(driver.click("Details"));
    driver.frames(2);
    EXPECT_TRUE(notice_shows(driver, "Hide details"));
    EXPECT_TRUE(notice_shows(driver, "The file picker's session no longer exists."));

    select(driver, 2);
    EXPECT_TRUE(notice_shows(driver, "Session unavailable"));
    // There is one notice for the whole set, yet whether its details are open is remembered for
    // each monitor: opened in 1, closed in 2, and still open on the return to 1.
    EXPECT_FALSE(notice_shows(driver, "Hide details"));
    select(driver, 1);
    EXPECT_TRUE(notice_shows(driver, "Hide details"));

    ASSERT_TRUE(driver.click("Dismiss"));
    driver.frames(2);
    // Unlike the preferences notice, this one is removed from the shared state when dismissed, so
    // it is gone for every monitor.
    EXPECT_FALSE(driver.app().monitor_set.notice.has_value());
    EXPECT_FALSE(notice_shows(driver, "Session unavailable"));
}

}  // namespace
}  // namespace morvel::ui::testing
