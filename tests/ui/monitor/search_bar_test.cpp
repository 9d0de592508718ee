/*
 * Checks the numbers and small state rules behind the search bar and the monitor toolbar by
 * calling their functions directly, with no window. Limits are tested on both sides, so moving one
 * by a single point fails a case. Only the last test draws anything: it clicks a level chip in a
 * headless GUI to see the widget change the caller's flag.
 */
#include "ui/monitor/search_bar.hpp"

#include <gtest/gtest.h>

#include "ui/headless_gui.hpp"
#include "ui/monitor/monitor_toolbar.hpp"
#include "ui/theme/palette.hpp"

namespace morvel::ui {
namespace {

TEST(SearchBar, RowsAndWidths) {
    const SearchBarRows narrow = search_bar_rows(459.0f);
    EXPECT_TRUE(narrow.two_rows);
    EXPECT_EQ(narrow.first, 42.0f);
    EXPECT_EQ(narrow.second, 34.0f);
    const SearchBarRows wide = search_bar_rows(460.0f);
    EXPECT_FALSE(wide.two_rows);
    EXPECT_EQ(wide.first, 52.0f);

    struct Case {
        float row;
        float field;
    };
    // 208 while W2 ≤ 578, a point per point beyond, 344 from 714 on.
    for (const Case c : {Case{460, 208}, Case{578, 208}, Case{579, 209}, Case{650, 280},
                         Case{713, 343}, Case{714, 344}, Case{2000, 344}})
        EXPECT_EQ(one_row_search_field_width(c.row), c.field) << c.row;

    // With 8 as the second argument the box is 92 narrower than the field: 344 - 92 = 252. The
    // same sum for 100 would give 8, so the lower limit of 44 applies.
    EXPECT_EQ(search_box_width(344.0f, 8.0f), 252.0f);
    EXPECT_EQ(search_box_width(100.0f, 8.0f), 44.0f);  // at least 44

    EXPECT_FALSE(level_chips_fit(409.0f));
    EXPECT_TRUE(level_chips_fit(410.0f));
}

TEST(SearchBar, PanelOpensWithTextAndModePicksNeverClose) {
    EXPECT_FALSE(search_panel_open_after_edit(""));
    EXPECT_FALSE(search_panel_open_after_edit("   "));
    EXPECT_FALSE(search_panel_open_after_edit("\u00a0\u2003"));  // Unicode white space
    EXPECT_TRUE(search_panel_open_after_edit("a"));
    EXPECT_TRUE(search_panel_open_after_edit("  wifi "));

    EXPECT_FALSE(search_panel_open_after_mode_pick(false, ""));  // Exclude on an empty box
    EXPECT_FALSE(search_panel_open_after_mode_pick(false, "  "));
    EXPECT_TRUE(search_panel_open_after_mode_pick(false, "boot"));
    // An open panel stays open even over an empty box; the text matters only while the panel is
    // closed.
    EXPECT_TRUE(search_panel_open_after_mode_pick(true, ""));

    // Updating: a job in flight for a narrowing query (or before any query was stored).
    EXPECT_FALSE(search_updating(false, true, true));
    // A search in flight is not enough: the second flag says a query is stored and the third that
    // the new one narrows it.
    EXPECT_FALSE(search_updating(true, true, false));
    EXPECT_TRUE(search_updating(true, true, true));
    EXPECT_TRUE(search_updating(true, false, false));
}

TEST(SearchBar, LevelChipLooks) {
    using palette::rgb;
    // Each channel is multiplied by 1.4 and rounded to nearest: 49 gives 68.6, so 69, and 36 gives
    // 50.4, so 50.
    EXPECT_EQ(brightened_border(rgb(25, 49, 36)), rgb(35, 69, 50));
    EXPECT_EQ(brightened_border(rgb(48, 26, 29)), rgb(67, 36, 41));
    EXPECT_EQ(brightened_border(rgb(200, 0, 255)), rgb(255, 0, 255));  // held within 255

    const LevelChipLook info = level_chip_look(LogLevel::Info, true);
    EXPECT_STREQ(info.label, "INFO");
    EXPECT_EQ(info.fill, rgb(25, 49, 36));
    EXPECT_EQ(info.border, rgb(35, 69, 50));
    EXPECT_EQ(info.marker, rgb(56, 161, 105));
    EXPECT_EQ(info.text, rgb(56, 161, 105));
    EXPECT_EQ(info.width, 70.0f);
    const LevelChipLook warn = level_chip_look(LogLevel::Warn, true);
    EXPECT_EQ(warn.fill, rgb(35, 35, 35));
    // Not the brightened fill, which would be 35 × 1.4 = 49.
    EXPECT_EQ(warn.border, rgb(48, 48, 48));
    EXPECT_EQ(warn.marker, rgb(218, 174, 72));
    EXPECT_EQ(warn.text, rgb(183, 183, 183));
    const LevelChipLook error = level_chip_look(LogLevel::Error, true);
    EXPECT_EQ(error.border, rgb(67, 36, 41));
    EXPECT_EQ(error.width, 78.0f);
    for (const LogLevel level : {LogLevel::Info, LogLevel::Warn, LogLevel::Error}) {
        const LevelChipLook hidden = level_chip_look(level, false);
        EXPECT_EQ(hidden.fill, rgb(34, 34, 34));
        EXPECT_EQ(hidden.border, rgb(48, 48, 48));
        EXPECT_EQ(hidden.marker, rgb(125, 125, 125));
        EXPECT_EQ(hidden.text, rgb(125, 125, 125));
    }
    EXPECT_EQ(level_chip_hover(true, "INFO"), "Hide INFO records");
    EXPECT_EQ(level_chip_hover(false, "ERROR"), "Show ERROR records");
}

TEST(MonitorToolbar, RateLabelAndFollow) {
    // The rate is rounded to a whole number, so 12.5 reads 13 and 0.4 reads 0.
    EXPECT_EQ(toolbar_rate_label(151.0f, false, 12.5f, 3), "13/s · 3 lines");
    EXPECT_EQ(toolbar_rate_label(151.0f, false, 0.4f, 1), "0/s · 1 lines");
    EXPECT_EQ(toolbar_rate_label(151.0f, true, 12.5f, 3), "Updating search results…");
    EXPECT_EQ(toolbar_rate_label(150.0f, false, 12.5f, 3), std::nullopt);  // more than 150
    EXPECT_EQ(toolbar_rate_label(400.0f, true, 12.5f, 0), std::nullopt);   // no records

    bool follow = true;
    std::uint8_t frames = 1;
    // Switching off also drops the pending scroll frame; switching on asks for two.
    toggle_follow_incoming(follow, frames);
    EXPECT_FALSE(follow);
    EXPECT_EQ(frames, 0);
    toggle_follow_incoming(follow, frames);
    EXPECT_TRUE(follow);
    EXPECT_EQ(frames, 2);
}

TEST(SearchBar, AChipClickTogglesItsLevel) {
    testing::HeadlessGui gui;
    bool shown = true;
    const auto clicks =
        testing::click_last_item(gui, [&] { return show_level_chip(LogLevel::Info, shown); });
    // The chip reports its click on release, and must flip `shown` itself.
    EXPECT_FALSE(clicks.first);
    EXPECT_TRUE(clicks.released);
    EXPECT_FALSE(shown);
}

}  // namespace
}  // namespace morvel::ui
