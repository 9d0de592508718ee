// The "Local journal history" window: its texts, toolbar enabling and geometry as tables,
// and in the program's window a live capture's journal opened from "Journal history…",
// paged, kept open while the capture grows, and closed.
#include "ui/window/local_history_window.hpp"

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <limits>
#include <memory>
#include <string>

#include "app/capture/port_discovery.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"
#include "ui/frame_driver.hpp"
#include "ui/monitor/device_sidebar.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/palette.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui {
namespace {

// The pinned journal that the text, toolbar and row tests share. Its numbers are repeated in the
// expected texts, so a change here has to be made there too.
LocalHistorySource source() {
    LocalHistorySource s;
    s.journal_path = "/data/captures/a.mvlraw";
    // The header prints the first four bytes as hex, 0a1b2c3d. The fifth, 0xff, would show up in
    // the text if more were printed.
    s.expected_identity.recording = {0x0a, 0x1b, 0x2c, 0x3d, 0xff};
    s.expected_identity.epoch = 7;
    // The summary shows 5120 as the saved bytes and takes its record count from line_limit, 1000;
    // the 3 appears in neither text.
    s.committed = Position{3, 5120};
    s.line_limit = 1000;
    return s;
}

TEST(LocalHistoryTexts, HeaderSummaryAndParser) {
    EXPECT_EQ(history_header_line(std::string("Monitor 2"), source()),
              "Pinned monitor: Monitor 2 · recording 0a1b2c3d");
    // Without a title and a source the line keeps its form and names both as unavailable.
    EXPECT_EQ(history_header_line(std::nullopt, std::nullopt),
              "Pinned monitor: Unavailable monitor · recording unavailable");
    EXPECT_EQ(history_summary_line(source()),
              "1000 parsed records at 5120 saved raw bytes · reconstructed line times "
              "unavailable");
    EXPECT_EQ(history_parser_line(source()), "Parser: morvel-line-v1 · source epoch 7");
}

LocalHistoryPage page(std::uint64_t first, std::size_t rows, std::optional<std::uint64_t> next,
                      bool cutoff) {
    // Makes a page of default records. Their ids say nothing about the page, so the status line
    // can be right only if it counts from page_first_sequence and the number of records.
    LocalHistoryPage p;
    for (std::size_t i = 0; i < rows; ++i)
        p.records.push_back(std::make_shared<const LogRecord>());
    p.page_first_sequence = first;
    p.next_sequence = next;
    p.reached_cutoff = cutoff;
    return p;
}

TEST(LocalHistoryTexts, PageStatus) {
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // An empty page needs a text of its own: counting from 1 with no rows would give the range
    // 1–0.
    EXPECT_EQ(snapshot_page_status(page(1, 0, std::nullopt, true)),
              "No parsed records in this snapshot.");
    // The last record is first + rows - 1, here 489 + 512 - 1 = 1000. A next sequence means that
    // more rows follow.
    EXPECT_EQ(snapshot_page_status(page(489, 512, 1001, false)),
              "Records 489–1000 · More snapshot rows");
    EXPECT_EQ(snapshot_page_status(page(1, 300, std::nullopt, true)),
              "Records 1–300 · Reached saved cutoff");
    // With no next sequence and no cutoff reached, the page is only the end of what was loaded,
    // which is not the same claim as the cutoff text above.
    EXPECT_EQ(snapshot_page_status(page(1, 300, std::nullopt, false)),
              "Records 1–300 · End of loaded parsed snapshot");
    // Here first + rows - 1 would be one past the largest 64-bit value and wrap round to 0. The
    // shown end must stop at that largest value.
    EXPECT_EQ(snapshot_page_status(page(max - 1, 3, std::nullopt, false)),
              "Records " + std::to_string(max - 1) + "–" + std::to_string(max) +
                  " · End of loaded parsed snapshot");
}

TEST(LocalHistoryToolbar, EnablingRules) {
    struct Case {
        const char* name;
        bool pinned;  // a journal is shown
        // Empty until a page has been loaded; a page can also be present while another request
        // runs.
        std::optional<LocalHistoryPage> page_state;
        bool job;  // a page job runs; with `pinned`, the window waits for its page
        SnapshotToolbar bar;
    };
    // The fifth flag is true only where a job runs for a pinned journal, and the other four are
    // then false. The second and third are true only for the page that starts at record 2 and has
    // a next one. Without a journal the whole toolbar is false, job or no job.
    const Case cases[] = {
        {"no page yet, loading", true, std::nullopt, true, {false, false, false, false, true}},
        {"no page, idle", true, std::nullopt, false, {true, false, false, true, false}},
        {"first page complete",
         true,
         page(1, 5, std::nullopt, false),
         false,
         {true, false, false, true, false}},
        {"from record 2 with more",
         true,
         page(2, 5, 7, false),
         false,
         {true, true, true, true, false}},
        {"loaded, request in flight",
         true,
         page(2, 5, 7, false),
         true,
         {false, false, false, false, true}},
        // The window let go of its journal (or opened without one) to say why.
        {"no journal", false, std::nullopt, false, {}},
        {"no journal, the page of the one let go of still stopping", false, std::nullopt, true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHistoryWindowState window;
        if (c.pinned)
            window.history_source = source();
        window.page_state = c.page_state;
        // Filling the worker's slot is enough to make it count as busy; no page is asked for in
        // this test.
        if (c.job)
            window.page_worker.job.emplace();
        // A job may outlive the journal it was started for. In the last row one is still there but
        // the window no longer waits for it, so the toolbar must not show loading.
        window.page_pending = c.job && c.pinned;
        EXPECT_EQ(snapshot_toolbar(window), c.bar);
    }
}

TEST(LocalHistoryGeometry, ClampsAndCentres) {
    // The size is held at 900 by 480 although the area has room for more. The last case shows the
    // margins: 700 wide gives 636, which is 64 less, and 500 high gives 270, which is 230 less.
    HistoryWindowGeometry g = history_window_geometry(ImVec2(0, 24), ImVec2(1200, 776));
    EXPECT_EQ(g.width, 900);
    EXPECT_EQ(g.height, 480);
    EXPECT_EQ(g.position.x, 600 - 450);
    // The centring counts 145 points on top of the returned height: 24 + 388 - 312.5 puts the top
    // at 99.5.
    EXPECT_EQ(g.position.y, 24 + 388 - (480 + 145) / 2.0f);
    // The same margins would leave 136 and less than nothing here, so the lower limits 240 and 64
    // apply, even though the window is then wider than its area.
    g = history_window_geometry(ImVec2(0, 0), ImVec2(200, 200));
    EXPECT_EQ(g.width, 240);
    EXPECT_EQ(g.height, 64);
    g = history_window_geometry(ImVec2(0, 0), ImVec2(700, 500));
    EXPECT_EQ(g.width, 636);
    EXPECT_EQ(g.height, 270);
}

TEST(LocalHistoryLevels, TagColours) {
    EXPECT_EQ(snapshot_level_colour(LogLevel::Error), palette::rgb(218, 85, 99));
    EXPECT_EQ(snapshot_level_colour(LogLevel::Warn), palette::rgb(218, 174, 72));
    EXPECT_EQ(snapshot_level_colour(LogLevel::Info), palette::rgb(56, 161, 105));
    EXPECT_EQ(snapshot_level_colour(LogLevel::Debug), palette::rgb(129, 161, 183));
    EXPECT_EQ(snapshot_level_colour(LogLevel::Verbose), palette::rgb(127, 140, 141));
    EXPECT_EQ(snapshot_level_colour(LogLevel::Log), palette::rgb(183, 183, 183));
}

// --- In the program's window ---------------------------------------------------------------

using testing::FrameDriver;
using testing::quiet_creation;

// The program's window with its monitor set to a pseudo-terminal's port, before it connects.
std::unique_ptr<FrameDriver> program_on(const morvel::testing::PseudoTerminal& pty,
                                        const morvel::testing::TempFolder& data) {
    AppCreation creation = quiet_creation();
    auto cell = std::make_shared<PortDiscoveryCell>();
    // The discovery handed out holds a cell that nothing here fills, so the test does not depend
    // on the ports of the machine. The lambda owns a share of the cell, which keeps it alive after
    // this function returns.
    creation.startup.start_port_discovery = [cell] {
        PortDiscovery discovery;
        discovery.cell = cell;
        return discovery;
    };
    // Copied into a string that the lambda below captures by value, because the program may ask
    // for the environment long after this function has returned.
    const std::string folder = data.path().string();
    creation.startup.capture.environment =
        [folder](const char* name) -> std::optional<std::string> {
        const std::string key(name);
        // The home, data and configuration folders all lead to the test's temporary folder, which
        // keeps the capture's files out of the user's own. Any other variable reads as unset.
        if (key == "HOME" || key == "XDG_DATA_HOME" || key == "XDG_CONFIG_HOME")
            return folder;
        return std::nullopt;
    };
    auto driver = std::make_unique<FrameDriver>(std::move(creation));
    driver->frames(2);
    // The path is written straight into the monitor, as the discovery offers no port to choose. It
    // has to be there before connect_and_capture() clicks the connect button.
    driver->app().monitor_set.monitors.front().port_name = pty.path();
    driver->frame();
    return driver;
}

// Connects the monitor and waits until its journal has committed the device's first lines.
void connect_and_capture(FrameDriver& driver, morvel::testing::PseudoTerminal& pty) {
    // The ASSERT macros return from the function they stand in, which is why this helper returns
    // void and works through its arguments.
    const MonitorSession& monitor = driver.app().monitor_set.monitors.front();
    ASSERT_TRUE(driver.click(kConnectText));
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        return app.monitor_set.monitors.front().connected;
    })) << (monitor.notice ? monitor.notice->text : std::string("no notice"));
    // Written only once the monitor is connected, so that the capture is there to read it.
    ASSERT_TRUE(pty.device_write("[boot] ok\nERROR: sensor 3 missing\nwarn: low battery\n"));
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        const JournalSnapshot s =
            snapshot_journal_status(*app.monitor_set.monitors.front().journal_status);
        // Both are needed later: the tests compare the committed byte count of a pinned journal
        // and tell journals apart by identity.
        return s.committed_position.bytes > 0 && s.identity.has_value();
    }));
}

TEST(LocalHistoryWindow, OpensOnALiveCaptureAndStaysOpenWhileItGrows) {
    morvel::testing::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    morvel::testing::TempFolder data;
    // Declared after the pseudo-terminal and the folder, so it is destroyed before them: the
    // program ends while its port and its journal's folder still exist.
    std::unique_ptr<FrameDriver> program = program_on(pty, data);
    FrameDriver& driver = *program;
    connect_and_capture(driver, pty);

    // The button starts at the content's margin, 16 points inside the workspace, as the
    // search bar's band above it does.
    driver.frame();
    const auto button = driver.find("Journal history…");
    const ImGuiWindow* workspace = ImGui::FindWindowByName(kCentralPanelName);
    ASSERT_TRUE(button && workspace);
    EXPECT_FLOAT_EQ(button->min.x, workspace->Pos.x + 16.0f);

    ASSERT_TRUE(driver.click("Journal history…"));
    // A reference to the program's live state, so the checks below see what later frames change.
    // Values to compare with must be copied out.
    const LocalHistoryWindowState& window = driver.app().local_history;
    ASSERT_TRUE(window.history_open);
    // The page is loaded by a job beside the frames, so the frames must go on until it has
    // arrived.
    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return app.local_history.page_state.has_value(); }));
    driver.frame();
    EXPECT_NE(driver.text().find("Pinned monitor: Monitor 1 · recording "), std::string::npos);
    EXPECT_NE(driver.text().find(kSnapshotCaption), std::string::npos);
    EXPECT_NE(driver.text().find(kOriginalsPreserved), std::string::npos);

    // The capture goes on; the window keeps its snapshot until refreshed.
    ASSERT_TRUE(pty.device_write("more output\n"));
    // A copy of the pinned position. It is not touched by the write above, because the window
    // holds the position at which it was opened.
    const std::uint64_t before = window.history_source->committed.bytes;
    // The journal must really have grown past the snapshot first; otherwise the window's unchanged
    // position would prove nothing, and the refresh would have nothing newer to find.
    ASSERT_TRUE(driver.run_until([&](const AppState& app) {
        return snapshot_journal_status(*app.monitor_set.monitors.front().journal_status)
                   .committed_position.bytes > before;
    }));
    driver.frames(3);
    EXPECT_TRUE(window.history_open);
    EXPECT_EQ(window.history_source->committed.bytes, before);
    ASSERT_TRUE(driver.click("Refresh latest"));
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        // A page can be present while a request is in flight, so the test also waits until none is
        // pending.
        return app.local_history.page_state.has_value() && !app.local_history.page_pending;
    }));
    EXPECT_TRUE(window.history_open);
    // The refresh pinned a later position of the same capture, which the wait above made sure
    // exists.
    EXPECT_GT(window.history_source->committed.bytes, before);

    driver.screenshot("local_history_window");

    ASSERT_TRUE(driver.click("Close"));
    driver.frame();
    EXPECT_FALSE(window.history_open);
    EXPECT_FALSE(driver.find("Refresh latest").has_value());
}

// The monitor reconnects, which starts a new capture journal, while the window shows the old
// one, and the operator refreshes: the window stays without a journal, its buttons idle, and
// "Journal page unavailable" tells why. Close closes it; "Journal history…" then shows the new
// journal.
TEST(LocalHistoryWindow, StaysToSayThatTheMonitorStartedANewJournal) {
    morvel::testing::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    morvel::testing::TempFolder data;
    std::unique_ptr<FrameDriver> program = program_on(pty, data);
    FrameDriver& driver = *program;
    connect_and_capture(driver, pty);
    ASSERT_TRUE(driver.click("Journal history…"));
    const LocalHistoryWindowState& window = driver.app().local_history;
    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return app.local_history.page_state.has_value(); }));
    // Copied, because the window drops its source further down and the comparison with the new
    // journal needs the old identity.
    const JournalIdentity shown = window.history_source->expected_identity;

    ASSERT_TRUE(driver.click(kDisconnectText));
    ASSERT_TRUE(driver.run_until([](const AppState& app) {
        const MonitorSession& m = app.monitor_set.monitors.front();
        // Being disconnected is not enough: the old capture may still be draining, and the test
        // reconnects only after that has ended.
        return !m.connected && !m.capture_drain;
    }));
    ASSERT_TRUE(window.history_source.has_value()) << "an ended capture keeps its journal";
    ASSERT_TRUE(driver.click(kConnectText));
    ASSERT_TRUE(driver.run_until([&shown](const AppState& app) {
        const MonitorSession& m = app.monitor_set.monitors.front();
        const JournalSnapshot s = snapshot_journal_status(*m.journal_status);
        // The identity is tested before it is read, as it is optional. Waiting for a different one
        // makes sure that the refresh meets the new journal and not the last state of the old one.
        return m.connected && s.identity && !(*s.identity == shown);
    }));

    ASSERT_TRUE(driver.click("Refresh latest"));
    driver.frame();
    EXPECT_TRUE(window.history_open);
    // The pinned identity no longer matches the monitor's journal, so the window drops source and
    // page together instead of showing the new journal under the old pin.
    EXPECT_FALSE(window.history_source.has_value());
    EXPECT_FALSE(window.page_state.has_value());
    // The title outlives the source, so the header still names the monitor. The summary line,
    // which needs a source, must be gone.
    EXPECT_NE(driver.text().find("Pinned monitor: Monitor 1 · recording unavailable"),
              std::string::npos);
    EXPECT_EQ(driver.text().find("parsed records at"), std::string::npos);
    ASSERT_TRUE(driver.click("Journal page unavailable details"));
    driver.frame();
    EXPECT_NE(driver.text().find(kCaptureSourceChangedText), std::string::npos);
    driver.screenshot("local_history_source_changed");

    driver.press_key(ImGuiKey_Escape);  // closes the details
    driver.frame();
    ASSERT_TRUE(driver.click("Close"));
    driver.frame();
    EXPECT_FALSE(window.history_open);
    EXPECT_FALSE(driver.find("Refresh latest").has_value());

    ASSERT_TRUE(driver.click("Journal history…"));
    ASSERT_TRUE(driver.run_until(
        [](const AppState& app) { return app.local_history.page_state.has_value(); }));
    ASSERT_TRUE(window.history_source.has_value());
    // Opening the window again pins the monitor's present journal, where the refresh had refused
    // to switch to it.
    EXPECT_FALSE(window.history_source->expected_identity == shown);
}

TEST(LocalHistoryWindow, RowsFailureHeaderAndCopyRecord) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    // A window state of the test's own, drawn as the program draws its own.
    LocalHistoryWindowState window;
    window.history_open = true;
    window.history_visible = true;
    // The window id 4 and the monitor id 1 differ so that the request checked below shows which is
    // which: it lists the monitor first, then the window.
    window.history_window_id = 4;
    window.history_monitor_id = 1;
    window.history_title = "Monitor 1";
    window.history_source = source();
    // The page starts at record 2, so that there is an earlier page and "Previous page" can be
    // clicked. Its rows are added by the loop below.
    LocalHistoryPage loaded = page(2, 0, std::nullopt, true);
    const LogLevel levels[] = {LogLevel::Error, LogLevel::Warn,    LogLevel::Info,
                               LogLevel::Debug, LogLevel::Verbose, LogLevel::Log};
    for (int i = 0; i < 40; ++i) {
        LogRecord r;
        // The ids start at 100, away from the page's sequence numbers, so a status line built from
        // ids would not read 2–41.
        r.id = 100 + i;
        r.level = levels[i % 6];
        r.set_message("line " + std::to_string(i) +
                      " of the device output, long enough to scroll "
                      "sideways past the right edge of the rows area of this window");
        // The raw line differs from the message and starts with a terminal colour code, so the
        // clipboard check can tell which of the two was copied, and that the code was kept.
        r.set_raw("\x1b[31mraw line " + std::to_string(i));
        loaded.records.push_back(std::make_shared<const LogRecord>(r));
    }
    window.page_state = std::move(loaded);
    // A failure is set beside a loaded page: the window has to show the rows and the failure
    // header together.
    window.page_failure = "The returned page belongs to a different capture snapshot.";
    // The program does not know this window state, so it appears only in frames that are given
    // this function. A frame without it would leave the window out.
    auto draw = [&](AppState&) {
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        show_journal_snapshot_window(window, viewport->WorkPos, viewport->WorkSize);
    };
    // A click made of single frames, since each one has to draw the test's window. The pointer
    // gets a frame to arrive before the press, and press and release have frames of their own, so
    // that the toolkit sees both.
    auto click = [&](std::string_view label, int button = 0) {
        const auto item = driver.find(label);
        ASSERT_TRUE(item.has_value()) << label;
        driver.move_mouse(item->centre());
        driver.frame(draw);
        driver.mouse_button(true, button);
        driver.frame(draw);
        driver.mouse_button(false, button);
        driver.frame(draw);
    };
    driver.frame(draw);
    // Forty rows from record 2 end at 2 + 40 - 1 = 41.
    EXPECT_NE(driver.text().find("Records 2–41 · Reached saved cutoff"), std::string::npos);
    EXPECT_TRUE(driver.find("Journal page unavailable details").has_value());
    driver.screenshot("local_history_rows", draw);

    // "Previous page" records its request for the shown window.
    click("Previous page");
    // The window only records what was asked for. Nothing carries the request out here, so it
    // stays in the slot and the window stays as it was.
    EXPECT_EQ(window.request_slot,
              (LocalHistoryRequest{LocalHistoryRequestKind::PreviousPage, 1, 4}));

    // A secondary click on a row offers "Copy record", which copies the raw line.
    click("##row", 1);
    driver.frame(draw);
    EXPECT_NE(driver.text().find("Copy record"), std::string::npos);
    // A menu item's id is not its label's: the menu's one item is clicked where it is.
    std::optional<testing::FoundItem> menu_item;
    for (const testing::FoundItem& item : driver.items()) {
        // Dear ImGui names its popup windows with this prefix, and rfind with position 0 tests for
        // it at the start of the name only. The menu has one item, so keeping the last match is
        // enough.
        if (item.window.rfind("##Popup", 0) == 0)
            menu_item = item;
    }
    ASSERT_TRUE(menu_item.has_value());
    driver.move_mouse(menu_item->centre());
    driver.frame(draw);
    driver.mouse_button(true);
    driver.frame(draw);
    driver.mouse_button(false);
    driver.frame(draw);
    EXPECT_STREQ(ImGui::GetClipboardText(), "\x1b[31mraw line 0");

    // The failure header opens its details.
    click("Journal page unavailable details");
    driver.frame(draw);
    EXPECT_NE(driver.text().find("The returned page belongs to a different capture snapshot."),
              std::string::npos);

    // The footer's Close records Close; the close control after the content wins too.
    driver.press_key(ImGuiKey_Escape);  // closes the details
    driver.frame(draw);
    click("Close");
    // The slot still held the request for the previous page, as nothing had taken it. Close
    // replaces it.
    EXPECT_EQ(window.request_slot->kind, LocalHistoryRequestKind::Close);
}

}  // namespace
}  // namespace morvel::ui
