#include "ui/monitor/monitor_workspace.hpp"

#include <gtest/gtest.h>

#include "ui/headless_gui.hpp"

namespace morvel::ui {
namespace {

TEST(MonitorWorkspace, HistoryRowTexts) {
    EXPECT_EQ(file_picker_line("Monitor 2"), "File picker open for Monitor 2");
    EXPECT_EQ(retained_rows_label(12), "12 retained rows");
    EXPECT_EQ(retained_rows_hover(std::nullopt, std::nullopt, 0),
              "Retained record IDs: None–None. 0 rows could not fit in this session preview.");
    EXPECT_EQ(retained_rows_hover(4, 90, 3),
              "Retained record IDs: 4–90. 3 rows could not fit in this session preview.");
    EXPECT_EQ(preview_chip_text(100), "100 rows outside preview");
    EXPECT_EQ(preview_details_text(100, 7),
              "Bounded local preview: the RAM budget has omitted 100 parsed rows (7 could not "
              "fit). Original committed bytes remain in their capture journals. Save Session, "
              "text export, search and copy cover retained rows only; use older pages to inspect "
              "the current journal.");
}

TEST(MonitorWorkspace, FilterWiring) {
    // Closing: every row passes; the notice only for a real filter ("   " is none).
    EXPECT_FALSE(workspace_filter_set("   ", true, true, true));
    EXPECT_TRUE(workspace_filter_set(" boot", true, true, true));
    EXPECT_TRUE(workspace_filter_set("", true, false, true));
    WorkspaceFilterInputs closing;
    closing.closing = true;
    closing.search_panel_open = true;
    EXPECT_FALSE(wire_workspace_filter(closing).closing_notice);
    EXPECT_FALSE(wire_workspace_filter(closing).pane_shown);
    EXPECT_TRUE(wire_workspace_filter(closing).every_row_passes);
    closing.filter_set = true;
    EXPECT_TRUE(wire_workspace_filter(closing).closing_notice);

    // Panel open: the pane shows; rows all pass only with every level on; previous results
    // stand in while the current ones are absent.
    WorkspaceFilterInputs open;
    open.search_panel_open = true;
    EXPECT_TRUE(wire_workspace_filter(open).pane_shown);
    EXPECT_TRUE(wire_workspace_filter(open).every_row_passes);
    EXPECT_TRUE(wire_workspace_filter(open).use_previous_results);
    open.show_warn = false;
    open.current_results_present = true;
    EXPECT_FALSE(wire_workspace_filter(open).every_row_passes);
    EXPECT_FALSE(wire_workspace_filter(open).use_previous_results);

    // Panel closed: all rows pass only for a stored empty query with every level on.
    WorkspaceFilterInputs closed;
    EXPECT_FALSE(wire_workspace_filter(closed).every_row_passes);
    closed.stored_query_present = true;
    closed.stored_query_empty_all_levels = true;
    EXPECT_TRUE(wire_workspace_filter(closed).every_row_passes);
    EXPECT_FALSE(wire_workspace_filter(closed).pane_shown);
}

TEST(MonitorWorkspace, DrawsTheRecordsAndTheJournalHistoryButton) {
    testing::HeadlessGui gui;
    MonitorSession monitor;
    monitor.id = 1;
    monitor.title = "Monitor 1";
    for (std::uint64_t id = 0; id < 3; ++id) {
        LogRecord r;
        r.id = id;
        r.set_timestamp("10:00:00.000");
        r.set_message("hello " + std::to_string(id));
        monitor.retained.push_back(std::make_shared<const LogRecord>(r));
    }
    // A capture's journal that committed its first lines, seen through the journal window.
    monitor.journal_status = make_journal_status();
    monitor.journal_status->with_lock([](JournalStatusFields& f) {
        f.identity = JournalIdentity{};
        f.journal_path = "/data/captures/a.mvlraw";
    });
    monitor.window_journal = monitor.journal_status;
    std::vector<SessionAction> actions;
    WorkspaceInputs in;
    in.monitor = &monitor;
    in.actions = &actions;
    in.accepts_input = true;
    in.file_picker_title = "Monitor 2";
    const std::string text = gui.frame([&] { show_monitor_workspace(in); });
    EXPECT_NE(text.find("File picker open for Monitor 2"), std::string::npos);
    EXPECT_NE(text.find("3 retained rows"), std::string::npos);
    EXPECT_NE(text.find("Journal history…"), std::string::npos);
    // Without a committed journal and rows outside the preview there is no history row at
    // all: a journal that no longer backs the rows (its window ended) counts as none.
    monitor.window_journal.reset();
    const std::string bare = gui.frame([&] { show_monitor_workspace(in); });
    EXPECT_EQ(bare.find("retained rows"), std::string::npos);
}

}  // namespace
}  // namespace morvel::ui
