// The exit window's decisions (status, heading, choices, the rows of a blocked monitor) and
// what its body draws and records.
#include "ui/window/exit_window.hpp"

#include <gtest/gtest.h>

#include "app/session/monitors/monitor_set.hpp"
#include "ui/headless_gui.hpp"

namespace morvel::ui {
namespace {

using Choices = std::vector<ExitChoice>;

TEST(ExitStatus, FollowsTheCloseState) {
    // The close states that carry a time need some value; the status does not depend on it here.
    const platform::MonotonicTime t{};
    // A monitor that is still open counts as waiting as well, so a status exists for it before its
    // own closing has begun.
    EXPECT_TRUE(std::holds_alternative<exit_status::Waiting>(*exit_status_of(MonitorOpen{})));
    EXPECT_TRUE(std::holds_alternative<exit_status::Waiting>(*exit_status_of(MonitorDraining{t})));
    EXPECT_TRUE(
        std::holds_alternative<exit_status::Waiting>(*exit_status_of(MonitorFinalizing{t})));
    EXPECT_TRUE(std::holds_alternative<exit_status::UnsavedHistory>(
        *exit_status_of(MonitorAwaitingDiscard{})));
    // The blocked state's text travels on into the status as its warnings, which the window later
    // draws.
    const std::optional<ExitStatus> blocked = exit_status_of(MonitorBlocked{"Autosave failed."});
    ASSERT_TRUE(std::holds_alternative<exit_status::Blocked>(*blocked));
    EXPECT_EQ(std::get<exit_status::Blocked>(*blocked).warnings, "Autosave failed.");
    // An empty result means there is nothing left to ask or wait for.
    EXPECT_FALSE(exit_status_of(MonitorFinished{}).has_value());
}

TEST(ExitWindow, HeadingsAndChoicesByStatus) {
    // `choices` and `labels` run in parallel: label i is the text of choice i. `window_closing`
    // swaps "session" for "application" in the keep label and decides whether a blocked monitor
    // offers the forced exit; the heading does not depend on it.
    struct Case {
        ExitStatus status;
        bool window_closing;
        const char* heading;
        Choices choices;
        std::vector<const char*> labels;
    };
    const Case cases[] = {
        {exit_status::Waiting{},
         false,
         "Closing Monitor 2…",
         {ExitChoice::KeepOpen},
         {"Keep session open"}},
        {exit_status::Waiting{},
         true,
         "Closing Monitor 2…",
         {ExitChoice::KeepOpen},
         {"Keep application open"}},
        {exit_status::UnsavedHistory{},
         false,
         "Monitor 2 has not been saved as a Morvel session",
         {ExitChoice::KeepOpen, ExitChoice::CloseWithoutSaving},
         {"Keep session open", "Close without saving session"}},
        {exit_status::UnsavedHistory{},
         true,
         "Monitor 2 has not been saved as a Morvel session",
         {ExitChoice::KeepOpen, ExitChoice::CloseWithoutSaving},
         {"Keep application open", "Close without saving session"}},
        // A forced exit is for the whole window only, never for one monitor's close.
        {exit_status::Blocked{"w"},
         false,
         "Monitor 2 could not finish closing",
         {ExitChoice::KeepOpen},
         {"Keep session open"}},
        {exit_status::Blocked{"w"},
         true,
         "Monitor 2 could not finish closing",
         {ExitChoice::KeepOpen, ExitChoice::ForceExit},
         {"Keep application open", "Force application exit — pending logs may be lost"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        // Each heading appears in two rows, so the heading alone would not identify the failing
        // one.
        SCOPED_TRACE(c.window_closing);
        EXPECT_EQ(exit_window_heading(c.status, "Monitor 2"), c.heading);
        const Choices choices = exit_choices(c.status, c.window_closing);
        EXPECT_EQ(choices, c.choices);
        // Has to stop the test on a mismatch, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(choices.size(), c.labels.size());
        for (std::size_t i = 0; i < choices.size(); ++i)
            EXPECT_STREQ(exit_choice_label(choices[i], c.window_closing), c.labels[i]);
    }
}

TEST(ExitWindow, BodyWidthFollowsTheScreen) {
    // The width is the screen's less 48, at most 580 and at least 1. At 628 the two limits meet
    // (628 - 48 = 580), 400 gives 352, and 40 would give -8 and is raised to 1.
    EXPECT_FLOAT_EQ(exit_window_width(1200), 580);
    EXPECT_FLOAT_EQ(exit_window_width(628), 580);
    EXPECT_FLOAT_EQ(exit_window_width(400), 352);
    EXPECT_FLOAT_EQ(exit_window_width(40), 1);
}

// Monitors 1, 2 and 3 sit at indices 0, 1 and 2, so `monitors[1]` below is the monitor with id 2.
struct Monitors : ::testing::Test {
    SessionManager set;
    void SetUp() override {
        for (std::uint64_t id : {1u, 2u, 3u})
            set.monitors.push_back(new_monitor_session(set, id));
    }
};

TEST_F(Monitors, TheFirstClosingMonitorInTheSetsOrderIsShown) {
    EXPECT_FALSE(first_closing_monitor(set).has_value());
    // Requests in another order than the monitors: the set's order decides.
    set.close_requests = {{3, 7}, {2, 6}};
    // Monitors 2 and 3 are both closing now. Monitor 2 stands first in the set although its
    // request was added last, and the decision carries the number paired with it in the requests,
    // 6.
    set.monitors[1].close_state = MonitorDraining{};
    set.monitors[2].close_state = MonitorAwaitingDiscard{};
    EXPECT_EQ(first_closing_monitor(set), (CloseDecision{2, 6}));
    // Once the first has finished closing, the next one's window comes.
    set.monitors[1].close_state = MonitorFinished{};
    // The request {2, 6} is still in the list; it is the finished state that makes the search pass
    // over it.
    EXPECT_EQ(first_closing_monitor(set), (CloseDecision{3, 7}));
    set.monitors[2].close_state = MonitorFinished{};
    EXPECT_FALSE(first_closing_monitor(set).has_value());
}

TEST_F(Monitors, ABlockedMonitorOffersItsPayloadsAndRawBytes) {
    MonitorSession& m = set.monitors[0];
    EXPECT_EQ(payload_row(m), PayloadRow::None);
    m.unsaved_payloads.push_back(UnsavedPayload{});
    EXPECT_EQ(payload_row(m), PayloadRow::ExportButton);
    // The payload is still unsaved at this point, so the running export must win over the button;
    // otherwise the same export could be asked for twice.
    m.autosave_export_pending = true;
    EXPECT_EQ(payload_row(m), PayloadRow::Exporting);

    EXPECT_EQ(raw_bytes_row(m).kind, RawBytesRow::Kind::None);  // no journal
    // The row needs three things, added one at a time here: a journal status, a failure text and
    // raw bytes still held. With any of them absent it stays `None`.
    m.journal_status = make_journal_status();
    EXPECT_EQ(raw_bytes_row(m).kind, RawBytesRow::Kind::None);
    // The status fields are reached through the lock, since a journal status is shared between its
    // holders.
    m.journal_status->with_lock([](JournalStatusFields& f) { f.failure_text = "Disk full."; });
    EXPECT_EQ(raw_bytes_row(m).kind, RawBytesRow::Kind::None);  // nothing held
    m.journal_status->with_lock([](JournalStatusFields& f) { f.pending_raw_bytes = {1, 2, 3}; });
    RawBytesRow button = raw_bytes_row(m);
    EXPECT_EQ(button.kind, RawBytesRow::Kind::SaveButton);
    EXPECT_EQ(button.failure_text, "Disk full.");
    // The failure text and the held bytes stay set, so this shows that a saved path takes
    // precedence over the button.
    m.journal_status->with_lock(
        [](JournalStatusFields& f) { f.saved_fragment_path = "/tmp/fragment.mvlraw"; });
    const RawBytesRow saved = raw_bytes_row(m);
    EXPECT_EQ(saved.kind, RawBytesRow::Kind::Saved);
    EXPECT_EQ(saved.saved_path, "/tmp/fragment.mvlraw");
}

// Adds a headless GUI to the three monitors. `actions` and `keep` belong to the fixture because
// the window gets pointers to them and the tests read them after the frame has ended.
struct ExitBody : Monitors {
    testing::HeadlessGui gui;
    std::vector<SessionAction> actions;
    bool keep = false;

    // Draws the whole window once and returns the text of that frame. The decision names monitor
    // 1, which is `monitors[0]` until a test removes it.
    std::string draw(const ExitStatus& status, bool closing) {
        return gui.frame([&] {
            ExitWindowInput in;
            in.decision = {1, 4};
            in.title = set.monitors[0].title;
            in.status = &status;
            in.window_closing = closing;
            in.monitors = &set.monitors;
            in.actions = &actions;
            in.screen_width = 1200;
            in.keep_open_chosen = &keep;
            show_exit_window(in);
        });
    }
};

bool shows(const std::string& text, const char* what) {
    return text.find(what) != std::string::npos;
}

TEST_F(ExitBody, DrawsTheTextsOfEachStatus) {
    std::string text = draw(exit_status::Waiting{}, false);
    EXPECT_TRUE(shows(text, "Closing Monitor 1…"));
    EXPECT_TRUE(shows(text, kExitWaitingText));
    EXPECT_TRUE(shows(text, "Keep session open"));
    EXPECT_FALSE(shows(text, "Close without saving session"));

    text = draw(exit_status::UnsavedHistory{}, true);
    EXPECT_TRUE(shows(text, kExitUnsavedHistoryText));
    EXPECT_TRUE(shows(text, "Keep application open"));
    EXPECT_TRUE(shows(text, "Close without saving session"));

    set.monitors[0].unsaved_payloads.push_back(UnsavedPayload{});
    text = draw(exit_status::Blocked{"Autosave failed."}, true);
    EXPECT_TRUE(shows(text, "Monitor 1 could not finish closing"));
    EXPECT_TRUE(shows(text, "Autosave failed."));
    EXPECT_TRUE(shows(text, "Export unsaved payloads…"));
    EXPECT_TRUE(shows(text, kExitKeepReviewText));
    EXPECT_TRUE(shows(text, "Force application exit — pending logs may be lost"));
    // The payload stays in the list, so the text has to change from the button to the progress
    // line because of the pending flag alone.
    set.monitors[0].autosave_export_pending = true;
    text = draw(exit_status::Blocked{"Autosave failed."}, true);
    EXPECT_TRUE(shows(text, kExportingUnsavedPayloadsText));
    EXPECT_FALSE(shows(text, "Export unsaved payloads…"));
    // Drawing without a click must record nothing, whichever status was shown.
    EXPECT_TRUE(actions.empty());
    EXPECT_FALSE(keep);

    // A blocked monitor that is gone shows its warnings and the choices only.
    set.monitors.erase(set.monitors.begin());
    // The decision still names monitor 1, which the set no longer has. `monitors[0]` is now
    // monitor 2 and lends just its title, so the rows that need the monitor itself drop out.
    text = draw(exit_status::Blocked{"Autosave failed."}, false);
    EXPECT_TRUE(shows(text, "Autosave failed."));
    EXPECT_FALSE(shows(text, kExitKeepReviewText));
}

TEST_F(ExitBody, TheLastChoiceRecordsItsAction) {
    const CloseDecision decision{1, 4};
    // Relies on the order of the choices: keeping open comes first, so the last item is the one
    // that closes or forces. The body reports true once an action is recorded.
    auto last_choice = [&](const ExitStatus& status, bool closing) {
        // Cleared once before the click and not inside the drawn body, so the action recorded by
        // the click is still there for the checks.
        actions.clear();
        return testing::click_last_item(gui, [&] {
            bool keep_chosen = false;
            show_exit_choices(decision, status, closing, keep_chosen, actions);
            return !actions.empty();
        });
    };
    EXPECT_TRUE(last_choice(exit_status::UnsavedHistory{}, false).released);
    ASSERT_EQ(actions.size(), 1u);
    // The action must carry the decision it was drawn for, so that it can be matched to that very
    // close request.
    EXPECT_EQ(std::get<session_action::CloseWithoutSaving>(actions[0]).decision, decision);

    EXPECT_TRUE(last_choice(exit_status::Blocked{"w"}, true).released);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(std::get<session_action::ForceExit>(actions[0]).decision, decision);

    // The keep button only reports the choice; the host records KeepOpen.
    bool keep_chosen = false;
    // A waiting monitor offers nothing but keeping open, which makes that button the last item.
    // `keep_chosen` lives outside the body so that the choice can be read back from it.
    const testing::ClickFrames keep_click = testing::click_last_item(gui, [&] {
        actions.clear();
        show_exit_choices(decision, exit_status::Waiting{}, false, keep_chosen, actions);
        return keep_chosen;
    });
    EXPECT_TRUE(keep_click.released);
    EXPECT_TRUE(actions.empty());
}

TEST(PreferencesPending, KeepApplicationOpenRecordsItsAction) {
    testing::HeadlessGui gui;
    std::vector<SessionAction> actions;
    const std::string text = gui.frame([&] { show_exit_waiting_for_preferences(actions); });
    EXPECT_TRUE(shows(text, kFinishingPreferencesTitle));
    EXPECT_TRUE(shows(text, kFinishingPreferencesText));
    // Keeping the application open is the last item drawn here. Unlike the monitor's exit window,
    // this dialog records the action itself instead of reporting a flag.
    const testing::ClickFrames click = testing::click_last_item(gui, [&] {
        show_exit_waiting_for_preferences(actions);
        return !actions.empty();
    });
    EXPECT_TRUE(click.released);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(session_action_kind(actions[0]), SessionActionKind::KeepApplicationOpen);
}

}  // namespace
}  // namespace morvel::ui
