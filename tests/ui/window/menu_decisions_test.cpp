// The decisions of the menus, the workspace file items, the rail and the sidebar, the licence
// view and the window's own frame, without a window.
#include <gtest/gtest.h>

#include <string>

#include "app/shell/native_options.hpp"
#include "ui/theme/embedded_fonts.hpp"
#include "ui/window/account_options.hpp"
#include "ui/window/licence_view.hpp"
#include "ui/window/menu_bar.hpp"
#include "ui/window/navigation_rail.hpp"
#include "ui/window/window_commands.hpp"
#include "ui/window/workspace_file_items.hpp"
#include "ui/window/workspace_sidebar.hpp"

namespace morvel::ui {
namespace {

// Checks window decisions as plain functions from values to values: which file items a monitor
// gets and why one is disabled, how high the parts of the rail and sidebar are, what the licence
// texts hold, and how the border reacts to the pointer. The file item tests start from this idle
// monitor with everything allowed and switch off single permissions. The exact numbers and texts
// are part of what is checked, so a change of layout or wording has to be made here as well.
CommandDestination idle_destination() {
    CommandDestination d;
    d.monitor_id = 1;
    d.title = "Monitor 1";
    d.accepts_input = true;
    d.can_save_session = true;
    d.can_open_into = true;
    d.can_export_filtered = true;
    d.can_clear = true;
    return d;
}

// Input and clearing stay allowed. The item for pending raw bytes relies on that: it asks for a
// monitor that accepts input, not for an idle one.
CommandDestination capturing_destination() {
    CommandDestination d = idle_destination();
    d.can_save_session = false;
    d.can_open_into = false;
    d.can_export_filtered = false;
    return d;
}

// The failure text is always set, so the two arguments vary the other conditions for offering the
// pending bytes.
JournalSnapshot failed_journal(std::uint64_t pending, bool save_running) {
    JournalSnapshot s;
    s.failure_text = "The raw journal could not be written.";
    s.pending_raw_bytes = pending;
    s.save_running = save_running;
    return s;
}

// Returns the first item with this label, or null if there is none. The pointer goes into `items`,
// so the vector has to outlive it.
const WorkspaceFileItem* item(const std::vector<WorkspaceFileItem>& items, std::string_view label) {
    for (const WorkspaceFileItem& i : items)
        if (label == i.label)
            return &i;
    return nullptr;
}

// Without a journal there are three items, and their order is checked by index. Opening and
// recovering name the target monitor in their hover texts.
TEST(WorkspaceFileItems, AnIdleMonitorOffersEveryItemWithItsTitleInTheHoverTexts) {
    const auto items = workspace_file_items(std::nullopt, idle_destination());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0], (WorkspaceFileItem{"Open Session…", FileOperation::OpenSession, true,
                                           "Validate and reopen a saved Morvel session into "
                                           "Monitor 1"}));
    EXPECT_EQ(items[1],
              (WorkspaceFileItem{"Recover raw capture…", FileOperation::RecoverRawCapture, true,
                                 "Recover a read-only raw-journal prefix into Monitor 1; the "
                                 "original file stays unchanged"}));
    EXPECT_EQ(items[2], (WorkspaceFileItem{"Save Session…", FileOperation::SaveSession, true,
                                           "Save all currently retained records; queued records "
                                           "are outside this snapshot."}));
}

// Disabled items stay in the list, and their hover text says what has to happen first. Opening and
// recovering are blocked for the same reason but end in different words.
TEST(WorkspaceFileItems, ACapturingMonitorShowsEachDisabledItemWithItsOwnReason) {
    const auto items = workspace_file_items(std::nullopt, capturing_destination());
    ASSERT_EQ(items.size(), 3u);
    EXPECT_FALSE(items[0].enabled);
    EXPECT_EQ(items[0].hover,
              "Disconnect and finish capture, then save and clear retained history before "
              "opening another session.");
    EXPECT_FALSE(items[1].enabled);
    EXPECT_EQ(items[1].hover,
              "Disconnect and finish capture, then save and clear retained history before "
              "recovering another capture.");
    EXPECT_FALSE(items[2].enabled);
    EXPECT_EQ(items[2].hover, "Stop capture and wait for other session file operations to finish.");
}

TEST(WorkspaceFileItems, PendingRawBytesAppearOnlyAfterAFailureThatLeftBytesAndNoSaveRuns) {
    struct Case {
        std::optional<JournalSnapshot> journal;
        bool shown;
    };
    JournalSnapshot healthy;
    healthy.pending_raw_bytes = 12;  // bytes without a failure are not offered
    // Each of the first four rows misses at least one condition: a failure, bytes left over, or no
    // save running. Only the last row meets all three.
    const Case cases[] = {
        {std::nullopt, false},
        {healthy, false},
        {failed_journal(0, false), false},
        {failed_journal(64, true), false},
        {failed_journal(64, false), true},
    };
    for (const Case& c : cases) {
        const auto items = workspace_file_items(c.journal, capturing_destination());
        const WorkspaceFileItem* pending = item(items, "Save pending raw bytes…");
        EXPECT_EQ(pending != nullptr, c.shown);
        if (pending != nullptr) {
            // The item takes index 2, which moves Save Session to index 3.
            EXPECT_EQ(items[2].label, "Save pending raw bytes…");  // before saving
            EXPECT_TRUE(pending->enabled);  // a capturing monitor is still ready
            EXPECT_EQ(pending->operation, FileOperation::SavePendingRawBytes);
            EXPECT_EQ(pending->hover,
                      "Save raw bytes retained after a journal failure; this is a binary "
                      "fragment, not a complete recording");
        }
    }
    CommandDestination closing = capturing_destination();
    // Without input the item is still listed, but disabled and with no hover text, unlike the
    // disabled items above that give a reason.
    closing.accepts_input = false;
    const auto items = workspace_file_items(failed_journal(64, false), closing);
    ASSERT_NE(item(items, "Save pending raw bytes…"), nullptr);
    EXPECT_FALSE(item(items, "Save pending raw bytes…")->enabled);
    EXPECT_EQ(item(items, "Save pending raw bytes…")->hover, "");
}

// Either condition alone closes the group: file work under way, or a monitor that takes no input.
TEST(MenuBar, TheFileGroupNeedsAReadyMonitorWithoutFileWork) {
    EXPECT_TRUE(file_menu_group_enabled(idle_destination(), false));
    EXPECT_FALSE(file_menu_group_enabled(idle_destination(), true));
    CommandDestination closing = idle_destination();
    closing.accepts_input = false;
    EXPECT_FALSE(file_menu_group_enabled(closing, false));
}

// The limit itself belongs to the full form: 519 is compact and 520 is not.
TEST(NavigationRail, CompactBelow520PointsOfScreenHeight) {
    EXPECT_TRUE(rail_is_compact(519.0f));
    EXPECT_FALSE(rail_is_compact(520.0f));
    EXPECT_EQ(rail_geometry(false), (RailGeometry{38.0f, 12.0f, 10.0f, 222.0f}));
    EXPECT_EQ(rail_geometry(true), (RailGeometry{28.0f, 4.0f, 0.0f, 148.0f}));
    // The items fit in their reserve in both forms.
    for (bool compact : {false, true}) {
        const RailGeometry g = rail_geometry(compact);
        // Four items, the bottom space, two separator pads and 6 more points must not exceed the
        // reserve. The connect section gets only the height outside the reserve, so a larger sum
        // would run into it.
        EXPECT_LE(g.bottom_space + 4 * g.item_height + 2 * g.separator_pad + 6.0f, g.reserve);
    }
    // The section is the height less the reserve: 600 - 222 = 378 in the full form and 600 - 148 =
    // 452 in the compact one. At 100 the result would be -122 and is held at 0.
    EXPECT_EQ(connect_section_height(600.0f, false), 378.0f);
    EXPECT_EQ(connect_section_height(600.0f, true), 452.0f);
    EXPECT_EQ(connect_section_height(100.0f, false), 0.0f);  // never negative
}

TEST(WorkspaceSidebar, ListHeightAndIconOnlyAccountButton) {
    // The list gives up 94 points to the rest of the sidebar: 500 - 94 = 406. A height of 50 would
    // give -44 and is held at 0.
    EXPECT_EQ(workspace_list_height(500.0f), 406.0f);
    EXPECT_EQ(workspace_list_height(50.0f), 0.0f);
    // The button keeps its text from a width of 80 on.
    EXPECT_TRUE(account_button_is_icon_only(79.0f));
    EXPECT_FALSE(account_button_is_icon_only(80.0f));
}

TEST(AccountOptions, TheChevronStaysTwelvePointsFromTheRightEdge) {
    // Two widths show that the offset is counted from the right edge. For 120 the three points lie
    // at x 105, 108 and 111. Around the centre height 15 the ends sit at 13.5 and the tip at 16.5,
    // and as y grows downwards the chevron points down.
    for (float right : {120.0f, 400.0f}) {
        const auto p = account_options_chevron(right, 15.0f);
        EXPECT_EQ(p[1].x, right - 12.0f);
        EXPECT_EQ(p[0].x, right - 15.0f);
        EXPECT_EQ(p[2].x, right - 9.0f);
        EXPECT_EQ(p[0].y, 13.5f);
        EXPECT_EQ(p[1].y, 16.5f);
    }
}

TEST(LicenceView, EachLicenceIsTheFamilysNoticeFollowedByTheWholeOpenFontLicense) {
    const auto licences = embedded_font_licences();
    // The order is fixed too: the Inter notice comes first and the Liberation one second.
    ASSERT_EQ(licences.size(), 2u);
    EXPECT_TRUE(licences[0].text.starts_with(
        "Copyright (c) 2016-2018 The Inter Project Authors (me@rsms.me)\n\n"));
    EXPECT_TRUE(licences[1].text.starts_with(
        "Digitized data copyright (c) 2010 Google Corporation\n"
        "\twith Reserved Font Arimo, Tinos and Cousine.\n"
        "Copyright (c) 2012 Red Hat, Inc.\n"
        "\twith Reserved Font Name Liberation.\n\n"));
    for (const FontLicence& licence : licences) {
        const std::string_view text = licence.text;
        EXPECT_NE(text.find("SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007"),
                  std::string_view::npos);
        EXPECT_NE(text.find("TERMINATION"), std::string_view::npos);
        // Together with the checks of the heading and of a section in between, this catches a text
        // that was cut short when it was embedded.
        EXPECT_TRUE(text.ends_with("DEALINGS IN THE FONT SOFTWARE.\n")) << licence.fonts;
        // Not a packaging copyright file: no fields, no " ." paragraph lines.
        EXPECT_EQ(text.find("Files:"), std::string_view::npos);
        EXPECT_EQ(text.find("\n ."), std::string_view::npos);
    }
}

TEST(WindowFrame, TheWindowHasNoSystemDecorations) {
    const NativeOptions options = morvel_native_options(RgbaImage{});
    // With no decorations from the system, the window has to find its own edges for resizing,
    // which the next two tests cover.
    EXPECT_FALSE(options.decorated);
    EXPECT_EQ(options.min_inner_size, (InnerSize{800, 600}));
}

TEST(WindowFrame, EdgesAndCornersOfTheBorderBand) {
    struct Case {
        float x, y;
        std::optional<WindowEdge> edge;
    };
    // The window is 1200 by 800 and the band is 5 deep: x 4.9 is in it and x 5 is not. Corners
    // reach further along an edge than the band is deep, so (9, 2) counts as TopLeft although x 9
    // lies outside the left band. Points outside the window, such as x -1 or x 1200, have no edge.
    const Case cases[] = {
        {600, 400, std::nullopt},          {0, 400, WindowEdge::Left},
        {4.9f, 400, WindowEdge::Left},     {5, 400, std::nullopt},
        {1199, 400, WindowEdge::Right},    {600, 0, WindowEdge::Top},
        {600, 799, WindowEdge::Bottom},    {0, 0, WindowEdge::TopLeft},
        {9, 2, WindowEdge::TopLeft},       {2, 9, WindowEdge::TopLeft},
        {1199, 0, WindowEdge::TopRight},   {0, 799, WindowEdge::BottomLeft},
        {1199, 799, WindowEdge::BottomRight}, {1195, 795, WindowEdge::BottomRight},
        {-1, 400, std::nullopt},           {1200, 400, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window_edge_at(c.x, c.y, 1200, 800), c.edge) << c.x << "," << c.y;
    // The window manager's numbers of the directions.
    EXPECT_EQ(static_cast<int>(WindowEdge::TopLeft), 0);
    // With TopLeft at 0 and Left at 7 the eight directions fill the range, so adding one in
    // between or moving either end fails here.
    EXPECT_EQ(static_cast<int>(WindowEdge::Left), 7);
}

TEST(WindowFrame, PullingAnEdgeKeepsTheOppositeEdgeAndTheMinimumSize) {
    // The right edge starts at 100 + 1200 = 1300 and the bottom edge at 50 + 800 = 850. The last
    // two arguments are the minimum width and height.
    const WindowRect start{100, 50, 1200, 800};
    // A side edge follows only its own axis: the 99 points of vertical movement are ignored.
    EXPECT_EQ(resized_window_rect(start, WindowEdge::Right, 40, 99, 800, 600),
              (WindowRect{100, 50, 1240, 800}));
    // Pulling the left edge moves x and takes the same amount from the width, 140 + 1160 = 1300,
    // so the right edge does not move.
    EXPECT_EQ(resized_window_rect(start, WindowEdge::Left, 40, 0, 800, 600),
              (WindowRect{140, 50, 1160, 800}));
    // A corner changes both axes at once: moving out by 20 and 30 shifts the origin and adds as
    // much to the size.
    EXPECT_EQ(resized_window_rect(start, WindowEdge::TopLeft, -20, -30, 800, 600),
              (WindowRect{80, 20, 1220, 830}));
    // The width would be 1200 - 1000 = 200 and is raised to 800. The position has to follow from
    // the limited width, 1300 - 800 = 500; adding the full movement to x would push the whole
    // window to the right.
    EXPECT_EQ(resized_window_rect(start, WindowEdge::Left, 1000, 0, 800, 600),
              (WindowRect{500, 50, 800, 800}));  // the right edge stays at 1300
    // The height would be 300 and is raised to 600, while the top edge stays at 50.
    EXPECT_EQ(resized_window_rect(start, WindowEdge::Bottom, 0, -500, 800, 600),
              (WindowRect{100, 50, 1200, 600}));
}

}  // namespace
}  // namespace morvel::ui
