// The search bar, the results panel, the notices and the notice cards in the program's real
// window: what a click, a keystroke or a toggle does to the monitor, and screenshots for a
// look by eye.
#include <gtest/gtest.h>

#include <map>

#include <imgui.h>

#include "app/preferences/preferences_worker.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "ui/at_each_scale.hpp"
#include "ui/frame_driver.hpp"
#include "ui/monitor/details_chip.hpp"
#include "ui/monitor/search_bar.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/notice_card.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui::testing {
namespace {

// The seconds use only the id's last digit, so ids 10 to 12 repeat earlier times while the ids
// stay distinct. The message is copied into both fields; moving it into the first would leave the
// raw text without its contents.
std::shared_ptr<const LogRecord> screen_record(std::uint64_t id, LogLevel level,
                                               std::string message) {
    LogRecord r;
    r.id = id;
    r.set_timestamp("14:03:0" + std::to_string(id % 10) + ".120");
    r.level = level;
    r.set_message(message);
    r.set_raw(message);
    return std::make_shared<const LogRecord>(r);
}

// Gives the app's own monitor, not a copy, so what a test writes to it is what the window draws in
// its next frame.
MonitorSession& first_monitor(FrameDriver& driver) {
    return driver.app().monitor_set.monitors.front();
}

// Twelve records with ids 1 to 12 run twice through six message and level pairs. The wifi message
// therefore stands at ids 1 and 7, which gives the two matches that the search for "wifi" waits
// for.
void fill_records(MonitorSession& m) {
    const char* messages[] = {"[boot] wifi connect failed: auth timeout",
                              "[net] rssi low, roaming",
                              "[app] started in 412 ms",
                              "[ota] chunk 12/40 written",
                              "[i2c] probe 0x48 ack",
                              "plain device output"};
    const LogLevel levels[] = {LogLevel::Error, LogLevel::Warn,    LogLevel::Info,
                               LogLevel::Debug, LogLevel::Verbose, LogLevel::Log};
    for (std::uint64_t i = 0; i < 12; ++i)
        m.retained.push_back(screen_record(i + 1, levels[i % 6], messages[i % 6]));
}

using SearchScreensAtScale = AtEachScale;

TEST_P(SearchScreensAtScale, Screenshots) {
    FrameDriver driver(quiet_creation(), scaled({1100, 700}));
    driver.frames(2);
    MonitorSession& m = first_monitor(driver);
    fill_records(m);
    m.show_warn = false;
    driver.frames(2);  // the frame's own submission applies the query first
    // The three notices live in three places, the monitor, the monitor set and the preferences
    // store, so one picture shows them together.
    m.search_notice =
        "Could not start background search: Resource temporarily unavailable. "
        "Captured logs are retained.";
    driver.app().monitor_set.notice = SessionNotice{
        "Monitor 1 cannot start this file operation; review its capture and close "
        "state.",
        "File operation unavailable", true};
    driver.app().preferences_store.error_text =
        "The preferences worker stopped unexpectedly. Reload preferences before saving.";
    driver.frames(2);
    driver.screenshot("search_bar_with_notices");

    // The chip is found by its title followed by "details", and its position is that of the last
    // drawn frame, so frames must run after the notice is set.
    const auto chip = driver.find("Search failed details");
    ASSERT_TRUE(chip.has_value());
    driver.click_at(chip->centre());
    driver.frames(2);
    driver.screenshot("search_failed_popup");

    // The results pane once the background search has listed the matches.
    driver.press_key(ImGuiKey_Escape);
    m.search_notice.reset();
    m.show_warn = true;
    // Setting the text directly skips the box's edit handling, which would otherwise open the
    // panel, so the next line opens it by hand.
    m.search_text = "wifi";
    m.search_panel_open = true;
    // Record 7 is the second match, so the pane is pictured with one of its rows selected.
    m.selection = {7};
    // The search ends on some later frame. Waiting for its two matches, rather than for just any
    // result, keeps the wait from stopping at the result of the earlier empty query.
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        const MonitorSession& first = app.monitor_set.monitors.front();
        return first.current_result && first.current_result->matches.size() == 2;
    }));
    driver.frames(2);
    driver.screenshot("search_results_pane");
    EXPECT_NE(driver.text().find("2 rows"), std::string::npos);
}
// A TEST_P does nothing until its suite is instantiated, so this line is needed for the
// screenshots to run at all.
MORVEL_AT_EACH_SCALE(SearchScreensAtScale);

// The bar alone in a probe window of a given width, with a monitor of its own and a counting
// search submission.
struct BarProbe {
    // The bar receives pointers to these members, and the drawing function captures `this`, so the
    // probe must outlive every frame drawn with it and must not be moved.
    MonitorSession monitor;
    CommandDestination destination;
    std::vector<SessionAction> actions;
    WindowRequests window;
    int submissions = 0;
    float width = 1000;
    std::map<std::string, ImGuiID> icon_ids;  // the toolbar's icon buttons

    BarProbe() {
        // The id ends up in the search box's label, which the typing test looks up as
        // "##search_1".
        monitor.id = 1;
        destination.monitor_id = 1;
        destination.can_clear = true;
        monitor.retained.push_back(screen_record(1, LogLevel::Info, "boot"));
        monitor.retained.push_back(screen_record(2, LogLevel::Error, "wifi failed"));
    }
    std::function<void(AppState&)> draw() {
        return [this](AppState&) {
            ImGui::SetNextWindowPos(ImVec2(0, 200));
            // The width is read anew in each frame, so a test can narrow the bar between two
            // frames without building another probe.
            ImGui::SetNextWindowSize(ImVec2(width, 120));
            ImGui::Begin("##bar_probe", nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            SearchBarInputs in;
            in.monitor = &monitor;
            in.destination = &destination;
            in.actions = &actions;
            in.window = &window;
            // Submissions are only counted and no search runs, so the counts depend on the bar
            // alone.
            in.submit_search = [this](MonitorSession&) { ++submissions; };
            show_search_bar(in);
            // The icon buttons share the label "##icon" and differ only by the pushed id. Their
            // ids are worked out here, before End, because ImGui hashes a label together with the
            // id stack of the current window; the same lines outside this window would give other
            // ids.
            for (const char* label : {"Copy all retained logs", "Clear retained logs",
                                      "Follow incoming logs", "Export filtered text"}) {
                ImGui::PushID(label);
                icon_ids[label] = ImGui::GetID("##icon");
                ImGui::PopID();
            }
            ImGui::End();
        };
    }
};

// Takes three frames: one to hover, one to press and one to release. The probe is drawn in each,
// because ImGui drops the active item when a frame does not submit it. The item's place comes from
// an earlier frame, so it must be found again whenever the layout has changed.
void click(FrameDriver& driver, const FoundItem& item, const std::function<void(AppState&)>& draw) {
    driver.move_mouse(item.centre());
    driver.frame(draw);
    driver.mouse_button(true);
    driver.frame(draw);
    driver.mouse_button(false);
    driver.frame(draw);
}

// Typing and keys with the probe drawn in the same frames, so the text edit keeps its focus.
void type(FrameDriver& driver, const char* text, const std::function<void(AppState&)>& draw) {
    // The whole string is queued for one frame, so two spaces arrive as a single edit.
    ImGui::GetIO().AddInputCharactersUTF8(text);
    driver.frame(draw);
}

// ImGui sees a press when a key goes from up to down. The second frame with the key up is what
// makes repeated calls count as separate presses instead of one held key.
void key(FrameDriver& driver, ImGuiKey which, const std::function<void(AppState&)>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[which]] = true;
    driver.frame(draw);
    io.KeysDown[io.KeyMap[which]] = false;
    driver.frame(draw);
}

TEST(SearchScreens, ALevelToggleSubmitsOnceThroughAChipOrTheLevelsMenu) {
    FrameDriver driver(quiet_creation(), FrameDriverOptions{1000, 400});
    driver.frames(2);
    BarProbe probe;
    const auto draw = probe.draw();
    driver.frame(draw);
    const auto chip = driver.find_in("##bar_probe", "INFO");
    ASSERT_TRUE(chip.has_value());
    click(driver, *chip, draw);
    // More frames without input must not submit again: the count below belongs to the toggle, not
    // to drawing.
    driver.frames(2);
    driver.frame(draw);
    EXPECT_FALSE(probe.monitor.show_info);
    EXPECT_EQ(probe.submissions, 1);

    // Narrow: the "Levels" menu holds the same switches.
    probe.width = 640;
    // The new width takes effect only when the bar is drawn again, and the lookups below read that
    // frame.
    driver.frame(draw);
    EXPECT_FALSE(driver.find_in("##bar_probe", "INFO").has_value());
    const auto levels = driver.find_in("##bar_probe", "Levels");
    ASSERT_TRUE(levels.has_value());
    click(driver, *levels, draw);
    driver.frame(draw);
    driver.frame(draw);
    // Searched for in all windows, because the menu opens as a popup of its own, outside
    // "##bar_probe". The bar was just shown to have no INFO chip, so this is the menu's switch.
    const auto box = driver.find("INFO");
    ASSERT_TRUE(box.has_value());
    click(driver, *box, draw);
    EXPECT_TRUE(probe.monitor.show_info);
    EXPECT_EQ(probe.submissions, 2);
}

TEST(SearchScreens, TypingOpensThePanelAndSubmitsEachEdit) {
    FrameDriver driver(quiet_creation(), FrameDriverOptions{1000, 400});
    driver.frames(2);
    BarProbe probe;
    const auto draw = probe.draw();
    driver.frame(draw);
    const auto box = driver.find_in("##bar_probe", "##search_1");
    ASSERT_TRUE(box.has_value());
    click(driver, *box, draw);

    type(driver, "  ", draw);
    EXPECT_EQ(probe.monitor.search_text, "  ");
    EXPECT_FALSE(probe.monitor.search_panel_open);  // spaces only
    // The number of submissions so far is left open, at least one; what follows is measured from
    // it, and the next letter must add exactly one.
    const int after_spaces = probe.submissions;
    EXPECT_GE(after_spaces, 1);

    type(driver, "w", draw);
    EXPECT_TRUE(probe.monitor.search_panel_open);
    EXPECT_EQ(probe.submissions, after_spaces + 1);

    // The box holds two spaces and a "w", so three presses empty it. The first already leaves only
    // spaces, which do not keep the panel open.
    for (int i = 0; i < 3; ++i)
        key(driver, ImGuiKey_Backspace, draw);
    EXPECT_EQ(probe.monitor.search_text, "");
    EXPECT_FALSE(probe.monitor.search_panel_open);

    // Exclude on an empty box changes the mode only.
    const auto combo = driver.find_in("##bar_probe", "##include_exclude");
    ASSERT_TRUE(combo.has_value());
    click(driver, *combo, draw);
    driver.frame(draw);
    const auto exclude = driver.find("Exclude");
    ASSERT_TRUE(exclude.has_value());
    click(driver, *exclude, draw);
    EXPECT_TRUE(probe.monitor.filter_excludes);
    EXPECT_FALSE(probe.monitor.search_panel_open);

    // The toolbar: follow off and on, clear recorded, copy all to the clipboard.
    const auto follow = driver.find_id(probe.icon_ids["Follow incoming logs"]);
    ASSERT_TRUE(follow.has_value());
    click(driver, *follow, draw);
    EXPECT_FALSE(probe.monitor.follow_incoming);
    EXPECT_EQ(probe.monitor.scroll_to_newest_frames, 0);
    // The button stays in place when its state changes, so the item found before the first click
    // still serves for the second.
    click(driver, *follow, draw);
    EXPECT_TRUE(probe.monitor.follow_incoming);
    EXPECT_EQ(probe.monitor.scroll_to_newest_frames, 2);
    const auto clear = driver.find_id(probe.icon_ids["Clear retained logs"]);
    ASSERT_TRUE(clear.has_value());
    click(driver, *clear, draw);
    // The action is only collected in the probe's list and nobody carries it out, so both records
    // are still there for the copy below.
    ASSERT_EQ(probe.actions.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<session_action::ClearLogs>(probe.actions[0]));
    const auto copy = driver.find_id(probe.icon_ids["Copy all retained logs"]);
    ASSERT_TRUE(copy.has_value());
    click(driver, *copy, draw);
    // Copying leaves the rows in the window's requests; the test formats them itself instead of
    // reading a clipboard.
    ASSERT_TRUE(probe.window.copy_rows.has_value());
    EXPECT_EQ(format_rows_for_copy(*probe.window.copy_rows),
              "[14:03:01.120] [INF] boot\n[14:03:02.120] [ERR] wifi failed");
}

// A side-panel notice line opened with room beside the panel: its card docks there.
using NoticeCardScreens = AtEachScale;

TEST_P(NoticeCardScreens, DockedNoticeCard) {
    FrameDriver driver(quiet_creation(), scaled({900, 500}));
    const std::string detail =
        "The raw journal could not be written: No space left on device. 4096 bytes need a "
        "separate save.";
    auto draw = [&](AppState&) {
        ImGui::SetNextWindowPos(ImVec2(0, 24));
        ImGui::SetNextWindowSize(ImVec2(256, 476));
        // Needed only around Begin, which takes the window's background colour; popping it right
        // after keeps it from the card drawn later.
        ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::kCardFill);
        ImGui::Begin("##side_panel_probe", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleColor();
        ImGui::Dummy(ImVec2(0, 120));
        ChipDetails content;
        // The two texts differ, so the final check can tell which was shown: the words about space
        // on the device occur only in the full one.
        content.full = [&] { show_text_label(detail); };
        content.compact = [&] { show_text_label("Click for details and actions."); };
        show_details_chip(9, "Raw storage failed", palette::kRed, content, true);
        ImGui::End();
    };
    driver.frames(2);
    driver.frame(draw);
    const auto chip = driver.find("Raw storage failed details");
    ASSERT_TRUE(chip.has_value());
    driver.move_mouse(chip->centre());
    driver.frame(draw);
    driver.mouse_button(true);
    driver.frame(draw);
    driver.mouse_button(false);
    driver.frame(draw);
    // The pointer leaves the chip for an empty part of the panel, so the card must stay open
    // because of the click and not because of hovering.
    driver.move_mouse(ImVec2(100, 400));
    driver.frame(draw);
    driver.frame(draw);
    // The probe's drawing is passed along so that the panel and its card are part of the pictured
    // frame.
    driver.screenshot("notice_card_docked", draw);
    EXPECT_NE(driver.text().find("No space left on device"), std::string::npos);
}
MORVEL_AT_EACH_SCALE(NoticeCardScreens);

}  // namespace
}  // namespace morvel::ui::testing
