// The monitor tab strip's decisions: tab texts in their precedence, which hover counts as
// drawing a refusal, the close rule, the tab's geometry, the status mark, the right-end reserve
// and the add button; the utility tabs' actions and their scroll-into-view rule.
#include "ui/window/tab_strip.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "ui/theme/palette.hpp"
#include "ui/window/utility_tabs.hpp"

namespace morvel::ui {
namespace {

// Each case starts from default facts titled "Monitor 1" and changes only what it is about, so
// every expected text that begins with "Monitor 1" depends on the title set here. The callback is
// called without a check, and an empty std::function would throw, so a case that wants the
// defaults passes a lambda with an empty body.
MonitorTabFacts facts_of(std::function<void(MonitorTabFacts&)> change) {
    MonitorTabFacts facts;
    facts.title = "Monitor 1";
    change(facts);
    return facts;
}

// Each row keeps the conditions of later rows set as well as its own, so the table checks the
// order and not just the texts. The "Draining" facts are also recovered and not local, for
// example, and would read "Shared recording · read-only" if that check came first. A new state
// needs a row of its own, and its flag set in the rows that outrank it.
TEST(MonitorTabStrip, StateTextTakesTheFirstThatApplies) {
    struct Case {
        const char* text;
        std::function<void(MonitorTabFacts&)> change;
    };
    const Case cases[] = {
        {"Closing",
         [](MonitorTabFacts& f) {
             f.close_ticket = f.live = f.draining = f.recovered = true;
             f.local = false;
             f.saved_session_path = "/tmp/a.mvlsession";
         }},
        {"Live",
         [](MonitorTabFacts& f) {
             f.live = f.draining = f.recovered = true;
             f.local = false;
         }},
        {"Draining",
         [](MonitorTabFacts& f) {
             f.draining = f.recovered = true;
             f.local = false;
         }},
        {"Shared recording · read-only",
         [](MonitorTabFacts& f) {
             f.local = false;
             f.recovered = true;
         }},
        {"Recovered raw projection · disconnected",
         [](MonitorTabFacts& f) {
             f.recovered = true;
             f.saved_session_path = "/tmp/a.mvlsession";
         }},
        {"Saved session · disconnected",
         [](MonitorTabFacts& f) { f.saved_session_path = "/tmp/a.mvlsession"; }},
        {"Disconnected", [](MonitorTabFacts&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(monitor_tab_state_text(facts_of(c.change)), c.text);
    }
}

// The tab joins title, state, unsaved mark and port with " · ". The hover repeats that text and
// then adds the saved session path and one notice, so the two columns differ only in the rows that
// have a path or a notice.
TEST(MonitorTabStrip, TabAndHoverTexts) {
    struct Case {
        const char* name;
        std::function<void(MonitorTabFacts&)> change;
        const char* tab;
        const char* hover;
    };
    const Case cases[] = {
        {"plain", [](MonitorTabFacts&) {}, "Monitor 1 · Disconnected", "Monitor 1 · Disconnected"},
        {"configured port only", [](MonitorTabFacts& f) { f.configured_port = "/dev/ttyUSB0"; },
         "Monitor 1 · Disconnected · /dev/ttyUSB0", "Monitor 1 · Disconnected · /dev/ttyUSB0"},
        {"live, unsaved, capture port over the configured one",
         [](MonitorTabFacts& f) {
             f.live = f.unsaved = true;
             f.capture_port = "/dev/ttyACM0";
             f.configured_port = "/dev/ttyUSB0";
         },
         "Monitor 1 · Live · Unsaved retained history · /dev/ttyACM0",
         "Monitor 1 · Live · Unsaved retained history · /dev/ttyACM0"},
        {"saved session path and the refusal notice before the status notice",
         [](MonitorTabFacts& f) {
             // The path and both notices stay out of the tab text. In the hover the path comes
             // first, then the refusal; "Capture ended" is missing from the expected text because
             // a refusal takes the place of the status notice instead of joining it.
             f.saved_session_path = "/home/op/a.mvlsession";
             f.status_notice = "Capture ended";
             f.refusal_notice = "Session closing";
         },
         "Monitor 1 · Saved session · disconnected",
         "Monitor 1 · Saved session · disconnected · /home/op/a.mvlsession · Session closing"},
        {"status notice alone", [](MonitorTabFacts& f) { f.status_notice = "Capture ended"; },
         "Monitor 1 · Disconnected", "Monitor 1 · Disconnected · Capture ended"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MonitorTabFacts facts = facts_of(c.change);
        EXPECT_EQ(monitor_tab_text(facts), c.tab);
        EXPECT_EQ(monitor_tab_hover_text(facts), c.hover);
    }

    // Only a shared recording loses the "Shared · " prefix, and only at the start.
    MonitorTabFacts shared;
    // The same title is read with both values of the local flag, which shows that the flag decides
    // whether the prefix goes. A device monitor that happens to bear such a title keeps it whole.
    shared.title = "Shared · Bench rig";
    shared.local = false;
    EXPECT_EQ(monitor_tab_title(shared), "Bench rig");
    shared.local = true;
    EXPECT_EQ(monitor_tab_title(shared), "Shared · Bench rig");
    shared.local = false;
    shared.title = "Bench · Shared · rig";
    EXPECT_EQ(monitor_tab_title(shared), "Bench · Shared · rig");
}

// The hover counts as drawing the refusal only where no monitor panel draws it.
TEST(MonitorTabStrip, TheHoverDrawsTheRefusalOnlyOfASharedRecording) {
    struct Case {
        const char* name;
        bool local;
        std::optional<std::string> refusal;
        std::optional<std::string> status;
        bool drawn;
    };
    const Case cases[] = {
        {"device monitor with a refusal", true, "Port already in use", std::nullopt, false},
        {"shared recording with a refusal", false, "Session closing", "Capture ended", true},
        {"shared recording with only a status notice", false, std::nullopt, "Capture ended",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambda may capture the case by reference because facts_of runs it before returning
        // and does not keep it.
        const MonitorTabFacts facts = facts_of([&](MonitorTabFacts& f) {
            f.local = c.local;
            f.refusal_notice = c.refusal;
            f.status_notice = c.status;
        });
        EXPECT_EQ(monitor_tab_hover_draws_refusal(facts), c.drawn);
    }
}

// A local monitor may close only while another local monitor without a ticket remains. With two
// local monitors and one ticket neither is closable: one is already closing and the other would be
// the last. Shared recordings do not count towards that remainder and are not bound by it, so a
// lone one can close. A closing window refuses them all.
TEST(MonitorTabStrip, CloseRule) {
    struct Spec {
        std::uint64_t id;
        bool local;
    };
    // Monitors are added in the order of the specs to a manager that starts empty, so monitors[i]
    // belongs to specs[i]; the loop below relies on this when it pairs each monitor with its
    // expected value.
    auto manager_of = [](const std::vector<Spec>& specs) {
        SessionManager manager;
        for (const Spec& spec : specs) {
            MonitorSession& m = manager.monitors.emplace_back();
            m.id = spec.id;
            m.title = "Monitor " + std::to_string(spec.id);
            if (!spec.local)
                m.source_kind = MonitorSourceKind::SharedRecording;
        }
        return manager;
    };
    struct Case {
        const char* name;
        std::vector<Spec> monitors;
        std::vector<CloseRequest> tickets;
        bool window_closing;
        std::vector<bool> closable;  // per monitor, in order
    };
    const Case cases[] = {
        {"a single local monitor", {{1, true}}, {}, false, {false}},
        {"two local monitors", {{1, true}, {2, true}}, {}, false, {true, true}},
        {"the other one holds a ticket", {{1, true}, {2, true}}, {{2, 1}}, false, {false, false}},
        {"a shared recording beside a closing local monitor",
         {{1, true}, {2, false}},
         {{1, 1}},
         false,
         {false, true}},
        {"a lone shared recording", {{3, false}}, {}, false, {true}},
        {"the window closing", {{1, true}, {2, false}}, {}, true, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager for each case keeps the tickets and the closing flag of one row out of
        // the next.
        SessionManager manager = manager_of(c.monitors);
        manager.close_requests = c.tickets;
        manager.window_closing = c.window_closing;
        for (std::size_t i = 0; i < c.monitors.size(); ++i)
            EXPECT_EQ(monitor_tab_closable(manager, manager.monitors[i]), c.closable[i]) << i;
    }

    // Every monitor with a ticket reads "Closing" while the window closes.
    SessionManager closing = manager_of({{1, true}, {2, true}});
    // The facts come from monitor_tab_facts here and are not filled in by hand, so this also
    // checks that a close request held by the manager reaches the tab's text.
    closing.close_requests = {{1, 1}, {2, 2}};
    closing.window_closing = true;
    for (const MonitorSession& m : closing.monitors)
        EXPECT_EQ(monitor_tab_state_text(monitor_tab_facts(closing, m)), "Closing");
}

// The width is reserved + marker + title + 24, held between 132 and 224. The title limit is the
// same sum turned round: 224 - 30 - 12 - 24 = 158, the longest title that still fits beside those
// two parts. Changing the padding or the upper bound therefore has to change both functions.
TEST(MonitorTabStrip, Geometry) {
    EXPECT_EQ(monitor_tab_reserved_width(true), 30.0f);
    EXPECT_EQ(monitor_tab_reserved_width(false), 8.0f);
    EXPECT_EQ(monitor_tab_title_limit(30, 12), 158.0f);
    struct Case {
        float reserved, marker, title, width;
    };
    // The first row sums to 52 and is raised to 132, the third sums to 236 and is cut to 224, and
    // the last reaches 224 exactly without being cut.
    const Case cases[] = {
        {8, 0, 20, 132},     // never narrower than 132
        {30, 0, 90, 144},    // 30 + 90 + 24
        {30, 12, 170, 224},  // never wider than 224
        {8, 0, 192, 224},
    };
    for (const Case& c : cases)
        EXPECT_EQ(monitor_tab_width(c.reserved, c.marker, c.title), c.width) << c.title;

    // The reserves add up: the first flag adds 68 to the base of 54, and the second adds 88 more.
    EXPECT_EQ(tab_strip_right_reserve(false, false), 54.0f);
    EXPECT_EQ(tab_strip_right_reserve(true, false), 122.0f);
    EXPECT_EQ(tab_strip_right_reserve(true, true), 210.0f);
}

// Shape and colour are compared together. A notice on a live monitor changes only the colour and
// keeps the filled dot, and loading does the same to the recording icon.
TEST(MonitorTabStrip, StatusMark) {
    using Shape = MonitorTabMark::Shape;
    struct Case {
        const char* name;
        std::function<void(MonitorTabFacts&)> change;
        MonitorTabMark mark;
    };
    const Case cases[] = {
        {"closing wins over a notice",
         [](MonitorTabFacts& f) {
             f.close_ticket = true;
             f.refusal_notice = "x";
         },
         {Shape::ClosingIcon, palette::kAmber}},
        {"idle", [](MonitorTabFacts&) {}, {Shape::RingDot, palette::kDimText}},
        {"live",
         [](MonitorTabFacts& f) { f.live = true; },
         {Shape::FilledDot, palette::rgb(83, 180, 126)}},
        {"live with a notice",
         [](MonitorTabFacts& f) {
             f.live = true;
             f.status_notice = "x";
         },
         {Shape::FilledDot, palette::kRed}},
        {"shared recording",
         [](MonitorTabFacts& f) { f.local = false; },
         {Shape::RecordingIcon, palette::kDimText}},
        {"shared recording while its view loads",
         [](MonitorTabFacts& f) {
             f.local = false;
             f.loading = true;
         },
         {Shape::RecordingIcon, palette::kAmber}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(monitor_tab_mark(facts_of(c.change)), c.mark);
    }
}

TEST(MonitorTabStrip, SelectionAndTheAddButton) {
    ProfileEditorState profile;
    PreferencesWindowState editor;
    // The settings page is passed as a pointer, and null means there is none. The monitors show
    // only when the first flag is false and each page is absent, closed or hidden. The editor
    // stays hidden from here on, so the later refusal comes from the open profile alone.
    EXPECT_TRUE(workspace_shows_monitors(false, nullptr, profile));
    EXPECT_FALSE(workspace_shows_monitors(true, nullptr, profile));
    EXPECT_FALSE(workspace_shows_monitors(false, &editor, profile));
    editor.hidden = true;
    EXPECT_TRUE(workspace_shows_monitors(false, &editor, profile));
    profile.open = true;
    EXPECT_FALSE(workspace_shows_monitors(false, &editor, profile));
    profile.hidden = true;
    EXPECT_TRUE(workspace_shows_monitors(false, &editor, profile));

    SessionManager manager;
    // All four refusals below share the limit's hover text, including those caused by a closing
    // window or by ids running out.
    const AddMonitorButtonState limit{false, kAddMonitorLimitHover};
    const AddMonitorButtonState open{true, kAddMonitorHover};
    EXPECT_EQ(add_monitor_button_state(manager), limit);  // no monitor yet
    manager.monitors.emplace_back();
    EXPECT_EQ(add_monitor_button_state(manager), open);
    manager.next_session_id.reset();  // ids ran out
    EXPECT_EQ(add_monitor_button_state(manager), limit);
    // Each cause is undone before the next is set, so every refusal has a single reason; without
    // this line the closing check would pass because of the missing id.
    manager.next_session_id = 3;
    manager.window_closing = true;
    EXPECT_EQ(add_monitor_button_state(manager), limit);
    manager.window_closing = false;
    manager.monitors.emplace_back();  // at capacity
    EXPECT_EQ(add_monitor_button_state(manager), limit);
}

// The two flags stand for a click on the body and one on the close area. Close wins when both are
// set, so closing a tab does not also open its page, and with neither there is no action.
TEST(UtilityTabs, ActionsAndScrollIntoView) {
    auto kind = [](const std::optional<SessionAction>& a) {
        return a ? std::optional(session_action_kind(*a)) : std::nullopt;
    };
    using K = SessionActionKind;
    EXPECT_EQ(kind(utility_tab_action(UtilityTab::Settings, true, false)), K::OpenSettings);
    EXPECT_EQ(kind(utility_tab_action(UtilityTab::Settings, true, true)), K::CloseSettingsTab);
    EXPECT_EQ(kind(utility_tab_action(UtilityTab::Account, false, true)), K::CloseAccountTab);
    EXPECT_EQ(kind(utility_tab_action(UtilityTab::Account, true, false)), K::OpenAccount);
    EXPECT_EQ(kind(utility_tab_action(UtilityTab::Account, false, false)), std::nullopt);

    // The first argument is whether the tab was active before, empty if it was not there, and the
    // second whether it is active now. Only the change to active scrolls; doing so on every active
    // frame would undo the user's own scrolling.
    EXPECT_TRUE(utility_tab_scrolls_into_view(std::nullopt, true));  // just opened
    EXPECT_TRUE(utility_tab_scrolls_into_view(false, true));         // just became active
    EXPECT_FALSE(utility_tab_scrolls_into_view(true, true));         // stays active
    EXPECT_FALSE(utility_tab_scrolls_into_view(std::nullopt, false));

    EXPECT_EQ(tab_close_hover_text("Settings"), "Close Settings");
    // The label is a C string, so EXPECT_STREQ compares the characters where EXPECT_EQ would
    // compare pointers.
    EXPECT_STREQ(utility_tab_label(UtilityTab::Account), "Account");
}

}  // namespace
}  // namespace morvel::ui
