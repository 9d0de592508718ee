#include "ui/monitor/record_table_rules.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "app/session/monitors/monitor_copy_text.hpp"
#include "domain/log/record_handles.hpp"
#include "ui/monitor/workspace_layout.hpp"

namespace morvel::ui {
namespace {

RecordHandles records_with_ids(std::uint64_t first, std::uint64_t count) {
    RecordHandles out;
    for (std::uint64_t id = first; id < first + count; ++id) {
        LogRecord r;
        r.id = id;
        r.set_timestamp("12:00:00.000");
        r.level = LogLevel::Info;
        r.set_message("line " + std::to_string(id));
        out.push_back(std::make_shared<const LogRecord>(std::move(r)));
    }
    return out;
}

TEST(FindRowPosition, BinarySearchOverShownRows) {
    const auto records = records_with_ids(10, 5);  // ids 10..14
    const RecordRowView all(records);
    struct Case {
        std::uint64_t id;
        bool found;
        std::size_t position;
    };
    for (const Case& c : {Case{10, true, 0}, Case{14, true, 4}, Case{12, true, 2},
                          Case{9, false, 0}, Case{15, false, 5}}) {
        const RowPosition p = find_row_position(all, c.id);
        EXPECT_EQ(p.found, c.found) << c.id;
        EXPECT_EQ(p.position, c.position) << c.id;
    }
    // With an index list (ids 11 and 14 shown): 12 is not shown, it would sit at position 1.
    const std::vector<std::size_t> indices = {1, 4};
    const RecordRowView some(records, indices);
    EXPECT_EQ(find_row_position(some, 14).position, 1u);
    EXPECT_FALSE(find_row_position(some, 12).found);
    EXPECT_EQ(find_row_position(some, 12).position, 1u);
    EXPECT_FALSE(find_row_position(RecordRowView(RetainedRecords{}), 3).found);
}

TEST(RequestedScrollOffset, JumpFollowAnchorAndAutoscrollInThatOrder) {
    const auto records = records_with_ids(1, 100);  // 100 rows, content 3000 − 6
    const RecordRowView view(records);
    ScrollInputs base;
    base.table_height = 300;
    base.item_spacing = 6;
    const float max_offset = 100 * 30 - 6 - 300;

    // Jump centres the row, clamped to [0, n·30 − H].
    ScrollInputs jump = base;
    jump.jump_to_record = 51;  // position 50
    EXPECT_FLOAT_EQ(*requested_scroll_offset(view, jump).offset, 50.5f * 30 - 150);
    jump.jump_to_record = 1;
    EXPECT_FLOAT_EQ(*requested_scroll_offset(view, jump).offset, 0.0f);
    jump.jump_to_record = 100;
    EXPECT_FLOAT_EQ(*requested_scroll_offset(view, jump).offset, 100 * 30 - 300);
    // A record that is not shown requests nothing; follow then applies.
    jump.jump_to_record = 5000;
    EXPECT_FALSE(requested_scroll_offset(view, jump).offset);
    jump.follow_incoming = true;
    EXPECT_FLOAT_EQ(*requested_scroll_offset(view, jump).offset, max_offset);

    // Follow: without an anchor, at the bottom, or while the newest-row request counts down.
    ScrollInputs follow = base;
    follow.follow_incoming = true;
    EXPECT_FLOAT_EQ(*requested_scroll_offset(view, follow).offset, max_offset);
    EXPECT_TRUE(requested_scroll_offset(view, follow).to_end);
    follow.anchor = ScrollAnchor{true, 40, 3, 0, false};
    EXPECT_FALSE(requested_scroll_offset(view, follow).offset);  // scrolled up: stays
    EXPECT_FALSE(requested_scroll_offset(view, follow).to_end);
    EXPECT_TRUE(requested_scroll_offset(view, follow).stick_to_end);
    follow.scroll_to_newest_frames = 2;
    EXPECT_FLOAT_EQ(*requested_scroll_offset(view, follow).offset, max_offset);

    // A fresh identity reads no anchor an earlier visit left: the end while following, else
    // the top.
    ScrollInputs revisited = follow;
    revisited.scroll_to_newest_frames = 0;
    revisited.fresh_identity = true;
    EXPECT_FLOAT_EQ(*requested_scroll_offset(view, revisited).offset, max_offset);
    revisited.follow_incoming = false;
    EXPECT_FLOAT_EQ(*requested_scroll_offset(view, revisited).offset, 0.0f);

    // Anchor: after 100 older rows dropped, record 5000 stays the top row at the same offset.
    const auto later = records_with_ids(4101, 1000);  // ids 4101..5100
    const RecordRowView shifted(later);
    ScrollInputs anchored = base;
    anchored.anchor = ScrollAnchor{true, 5000, 7.5f, 200, false};
    anchored.rows_outside_preview = 300;
    EXPECT_FLOAT_EQ(*requested_scroll_offset(shifted, anchored).offset, 899 * 30 + 7.5f);
    anchored.rows_outside_preview = 200;  // nothing dropped since: the operator's position holds
    EXPECT_FALSE(requested_scroll_offset(shifted, anchored).offset);

    // A drag's autoscroll replaces whatever was decided and stops sticking to the end.
    follow.drag_autoscroll = 123.0f;
    const ScrollRequest dragged = requested_scroll_offset(view, follow);
    EXPECT_FLOAT_EQ(*dragged.offset, 123.0f);
    EXPECT_FALSE(dragged.stick_to_end);
    EXPECT_FALSE(dragged.to_end);
}

TEST(RecordRowWindow, BuildsOnlyTheVisibleRows) {
    EXPECT_EQ(record_row_window(0, 300, 100000).first, 0u);
    EXPECT_EQ(record_row_window(0, 300, 100000).end, 11u);
    const RowWindow deep = record_row_window(2'999'700, 3'000'000, 100000);
    EXPECT_EQ(deep.end, 100000u);
    EXPECT_EQ(deep.end - deep.first, 11u);  // the window keeps its length at the end
    EXPECT_EQ(deep.top, 99990u);            // while the first row in view stays the top one
    EXPECT_EQ(record_row_window(2'999'715, 3'000'015, 100000).top, 99990u);
    EXPECT_EQ(record_row_window(0, 300, 100000).top, 0u);
    EXPECT_EQ(record_row_window(600, 900, 4).top, 4u);  // scrolled past every row: none in view
    // With a 4-point gap below each row, a row whose own 26 points end at the top is not in
    // view (the list stuck to the bottom of 400 rows, 570 points high).
    EXPECT_EQ(record_row_window(11'426, 11'996, 400, 4).top, 381u);
    EXPECT_EQ(record_row_window(11'425, 11'995, 400, 4).top, 380u);
    EXPECT_EQ(record_row_window(0, 300, 4).end, 4u);
    EXPECT_EQ(record_row_window(0, 300, 4).first, 0u);
    EXPECT_EQ(record_row_window(0, 300, 0).end, 0u);
}

TEST(AnchorAfterFrame, RecordsTheTopRowAndWhetherTheEndIsInView) {
    const auto records = records_with_ids(1, 100);
    const RecordRowView view(records);
    const ScrollAnchor a = anchor_after_frame(view, 95.0f, 2994, 300, 7);
    EXPECT_TRUE(a.has_anchor);
    EXPECT_EQ(a.record_id, 4u);
    EXPECT_FLOAT_EQ(a.offset_in_row, 5.0f);
    EXPECT_EQ(a.outside_count, 7u);
    EXPECT_FALSE(a.at_bottom);
    EXPECT_TRUE(anchor_after_frame(view, 2694, 2994, 300, 0).at_bottom);
    EXPECT_FALSE(anchor_after_frame(RecordRowView(RetainedRecords{}), 0, 0, 300, 0).has_anchor);

    // Whether the view stays at its end: the offset reached it, or the frame followed to the
    // end and the operator did not scroll (the table got shorter or taller under the offset).
    struct Case {
        const char* name;
        float scroll_y, visible;
        bool kept_at_end, at_bottom;
    };
    const Case cases[] = {
        {"at the end", 2694, 300, false, true},
        {"short of the end, not following", 2693, 300, false, false},
        {"followed, the table 42 points shorter", 2694, 258, true, true},
        {"followed, short of the end by a rounding", 2693, 300, true, true},
        {"scrolled up by the operator", 2000, 300, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(anchor_after_frame(view, c.scroll_y, 2994, c.visible, 0, c.kept_at_end).at_bottom,
                  c.at_bottom);
    }
}

TEST(RecordTableIdentity, ChangesWithEveryInputThatStartsAFreshTable) {
    const RecordTableIdentityInputs base{7, 0, false, "boot", true, true, true};
    const std::uint32_t id = record_table_identity(base);
    EXPECT_EQ(record_table_identity(base), id);
    auto changed = [&](auto mutate) {
        RecordTableIdentityInputs in = base;
        mutate(in);
        return record_table_identity(in) != id;
    };
    EXPECT_TRUE(changed([](auto& in) { in.monitor_id = 8; }));
    EXPECT_TRUE(changed([](auto& in) { in.record_generation = 1; }));
    EXPECT_TRUE(changed([](auto& in) { in.pane_shown = true; }));
    EXPECT_TRUE(changed([](auto& in) { in.search_text = "boot "; }));  // exactly as typed
    EXPECT_TRUE(changed([](auto& in) { in.show_info = false; }));
    EXPECT_TRUE(changed([](auto& in) { in.show_warn = false; }));
    EXPECT_TRUE(changed([](auto& in) { in.show_error = false; }));
    // With the pane shown the text does not count.
    RecordTableIdentityInputs a = base, b = base;
    a.pane_shown = b.pane_shown = true;
    b.search_text = "other";
    EXPECT_EQ(record_table_identity(a), record_table_identity(b));
}

TEST(ViewRequestCountdowns, JumpLastsItsFramesThenDrops) {
    ViewRequestCountdowns r{42, 2, 2};
    count_down_view_requests(r, true);
    EXPECT_EQ(r.jump_to_record, 42u);
    EXPECT_EQ(r.scroll_to_newest_frames, 1);
    count_down_view_requests(r, true);
    EXPECT_FALSE(r.jump_to_record);
    EXPECT_EQ(r.scroll_to_newest_frames, 0);
    ViewRequestCountdowns zero{9, 0, 0};
    count_down_view_requests(zero, true);
    EXPECT_FALSE(zero.jump_to_record);
    ViewRequestCountdowns absent{std::nullopt, 2, 0};
    count_down_view_requests(absent, false);
    EXPECT_EQ(absent.jump_frames, 2);  // no request at the frame's start: nothing counted
}

TEST(RowMenu, CopyTextsAndLabels) {
    auto records = records_with_ids(1, 3);
    LogRecord unknown;
    unknown.id = 4;
    unknown.set_timestamp("unknown");
    unknown.level = LogLevel::Error;
    unknown.set_message("boom");
    records.push_back(std::make_shared<const LogRecord>(unknown));

    EXPECT_EQ(copy_row_text(*records[0]), "[12:00:00.000] [INF] line 1");
    EXPECT_EQ(copy_row_text(unknown), "[unknown] [ERR] boom");
    EXPECT_FALSE(row_time_text(unknown, true));
    EXPECT_EQ(*row_time_text(unknown, false), "unknown");
    EXPECT_EQ(*row_time_text(*records[0], true), "12:00:00.000");

    EXPECT_FALSE(row_menu_offers_copy_all(1));
    EXPECT_TRUE(row_menu_offers_copy_all(2));
    EXPECT_EQ(copy_all_selected_label(2), "Copy all selected rows (2)");
    // Lines in record order; an id no longer retained adds no line.
    const std::unordered_set<std::uint64_t> selected = {4, 1, 99};
    EXPECT_EQ(format_rows_for_copy(rows_with_ids(records, selected)),
              "[12:00:00.000] [INF] line 1\n[unknown] [ERR] boom");

    std::unordered_set<std::uint64_t> toggled;
    toggle_row_selection(toggled, 3);
    toggle_row_selection(toggled, 5);
    EXPECT_EQ(toggled.size(), 2u);
    toggle_row_selection(toggled, 3);
    EXPECT_EQ(toggled, (std::unordered_set<std::uint64_t>{5}));
}

TEST(WorkspacePaneHeights, EdgesOfTheSplitter) {
    // H = 200 (A = 220, s = 6): m = 66, M = 140, ratio 0.5 gives 100.
    const WorkspacePaneHeights h = workspace_pane_heights(220, 6, 0.5f, true);
    EXPECT_FLOAT_EQ(h.usable, 200);
    EXPECT_FLOAT_EQ(h.pane_min, 66);
    EXPECT_FLOAT_EQ(h.pane_max, 140);
    EXPECT_FLOAT_EQ(h.pane, 100);
    EXPECT_FLOAT_EQ(h.table, 100);
    EXPECT_FLOAT_EQ(workspace_pane_heights(220, 6, 0.05f, true).pane, 66);
    EXPECT_FLOAT_EQ(workspace_pane_heights(220, 6, 0.95f, true).pane, 140);
    // Without the pane the table takes the whole available height.
    EXPECT_FLOAT_EQ(workspace_pane_heights(220, 6, 0.5f, false).table, 220);
    // A very short window: no usable height, a pane of 0, and dragging changes nothing.
    const WorkspacePaneHeights none = workspace_pane_heights(10, 6, 0.5f, true);
    EXPECT_FLOAT_EQ(none.usable, 0);
    EXPECT_FLOAT_EQ(none.pane, 0);
    EXPECT_FLOAT_EQ(splitter_ratio_after_drag(none, 0.5f, -40), 0.5f);
    // Dragging up by 20 points grows the pane from 100 to 120 of 200.
    EXPECT_FLOAT_EQ(splitter_ratio_after_drag(h, 0.5f, -20), 0.6f);
    EXPECT_FLOAT_EQ(splitter_ratio_after_drag(h, 0.5f, -500), 0.7f);  // clamped to M
}

}  // namespace
}  // namespace morvel::ui
