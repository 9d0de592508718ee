// A monitor whose records came from a raw journal or a reopened session, in the program's real
// window: "Recover raw capture…" on a journal of each ending leaves the rail's chip with the
// recovery's title and its details; a reopened session that carries a recovery outcome shows
// it, or, once a capture was mixed in, its source notes. The monitor keeps its workspace, with
// its rail and a "Device" button that opens the device sidebar.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/session/scripted_file_dialogs.hpp"
#include "app/shell/panel_layout.hpp"
#include "domain/journal/journal_samples.hpp"
#include "domain/session_file/session_file_writer.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"
#include "ui/frame_driver.hpp"
#include "ui/monitor/device_sidebar.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui::testing {
namespace {

namespace fs = std::filesystem;
using morvel::testing::Bytes;
using morvel::testing::SampleJournal;
using morvel::testing::ScriptedFileDialogs;
using morvel::testing::TempFolder;

constexpr char kLines[] = "I (10) boot: ready\nW (11) wifi: weak\n";
constexpr char kRecoveredTail[] =
    ". These rows were recovered from a raw journal. Line times are unknown.";

Bytes clean_journal() {
    SampleJournal j;
    j.checkpoint().block(kLines).checkpoint().final_marker(true);
    return j.bytes();
}

Bytes interrupted_journal() {
    SampleJournal j;
    j.checkpoint().block(kLines).checkpoint().final_marker(false);
    return j.bytes();
}

Bytes unfinished_journal() {
    SampleJournal j;
    j.checkpoint().block(kLines).checkpoint();
    return j.bytes();
}

// The last block's frame cut off in its middle.
Bytes truncated_journal() {
    SampleJournal j;
    j.checkpoint().block(kLines).checkpoint().block("lost\n");
    Bytes bytes = j.bytes();
    bytes.resize(j.frame_starts[3] + 10);
    return bytes;
}

// One bit of the last block's frame flipped.
Bytes corrupt_journal() {
    SampleJournal j;
    j.checkpoint().block(kLines).checkpoint().block("bad\n").checkpoint();
    Bytes bytes = j.bytes();
    bytes[j.frame_starts[3] + 30] ^= 0x20;
    return bytes;
}

// More lines than a recovery keeps: the replay stops at the record limit.
Bytes limited_journal() {
    SampleJournal j;
    j.checkpoint();
    std::string chunk;
    for (int i = 0; i < 2048; ++i)
        chunk += "x\n";
    for (int b = 0; b < 100001 / 2048 + 1; ++b)
        j.block(chunk).checkpoint();
    j.final_marker(true);
    return j.bytes();
}

struct RecoveredWindow {
    TempFolder folder;
    ScriptedFileDialogs dialogs;
    FrameDriver driver;

    explicit RecoveredWindow(AppCreation creation = quiet_creation())
        : driver(std::move(creation), FrameDriverOptions{1200, 900}) {
        driver.frames(2);
        driver.app().file_dialogs = &dialogs;
    }

    MonitorSession& monitor() { return driver.app().monitor_set.monitors.front(); }

    // Chooses `path` in the picker of `operation` for the first monitor and waits for the
    // file's records.
    bool open_through_picker(FileOperation operation, const fs::path& path) {
        const std::size_t shown = dialogs.dialogs.size();
        const std::uint64_t id = monitor().id;
        driver.frame([&](AppState& app) {
            app.frame.actions.push_back(
                session_action::OpenFilePicker{operation, std::nullopt, id});
        });
        if (!driver.run_until([&](const AppState&) { return dialogs.dialogs.size() > shown; }))
            return false;
        dialogs.choose(path);
        const bool done = driver.run_until([](const AppState& app) {
            const MonitorSession& m = app.monitor_set.monitors.front();
            return !m.file_work && !m.retained.empty();
        });
        driver.frames(2);
        return done;
    }

    bool recover(const std::string& name, const Bytes& journal) {
        const fs::path path = folder / (name + ".mvlraw");
        morvel::testing::write_file(path, journal);
        return open_through_picker(FileOperation::RecoverRawCapture, path);
    }

    bool reopen(const std::string& name, const SourceNotes& notes) {
        LogRecord record;
        record.set_timestamp("unknown");
        record.level = LogLevel::Info;
        record.set_message("boot: ready");
        record.set_raw("I (10) boot: ready");
        SessionRecordList records{std::make_shared<const LogRecord>(std::move(record))};
        MemorySessionSink sink;
        if (!write_session_contents(sink, records, notes).ok())
            return false;
        const fs::path path = folder / (name + ".morvel");
        morvel::testing::write_file(path, sink.take());
        return open_through_picker(FileOperation::OpenSession, path);
    }

    void clear() {
        const std::uint64_t id = monitor().id;
        driver.frame(
            [id](AppState& app) { app.frame.actions.push_back(session_action::ClearLogs{id}); });
        driver.frames(2);
    }

    bool shows(std::string_view text) const {
        return driver.text().find(text) != std::string::npos;
    }

    // Opens the details of the rail's chip of this title; true when they show every text.
    bool chip_details_show(const std::string& title, std::initializer_list<std::string> texts) {
        if (!driver.click_in(kLeftPanelName, title + " details"))
            return false;
        driver.frames(2);  // a popup's first frame is laid out unseen
        bool shown = true;
        for (const std::string& text : texts) {
            if (!shows(text)) {
                ADD_FAILURE() << "not shown: " << text;
                shown = false;
            }
        }
        driver.press_key(ImGuiKey_Escape);
        driver.frames(2);
        return shown;
    }
};

TEST(RecoveredCapture, TheRailSaysHowEachCaptureEnded) {
    struct Case {
        const char* name;
        Bytes journal;
        const char* title;
        const char* detail;
    };
    const std::vector<Case> cases = {
        {"clean", clean_journal(), "Raw capture recovered", "Clean final marker validated."},
        {"interrupted", interrupted_journal(), "Interrupted capture recovered",
         "Incomplete capture: interrupted final marker."},
        {"unfinished", unfinished_journal(), "Unfinished capture recovered",
         "Incomplete capture: no final marker."},
        {"truncated", truncated_journal(), "Capture tail truncated",
         "Incomplete capture: truncated tail; stopped at the valid prefix."},
        {"corrupt", corrupt_journal(), "Capture tail corrupt",
         "Incomplete capture: corrupt tail; stopped at the valid prefix."},
        {"limited", limited_journal(), "Recovery limit reached",
         "View limited by the record/byte history budget; the rest of the source was not "
         "inspected."},
    };
    RecoveredWindow w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(w.recover(c.name, c.journal))
            << (w.monitor().notice ? w.monitor().notice->text : "no notice");
        EXPECT_TRUE(w.shows("Recovered records · Line times unknown"));
        // The progress notice is gone; the chip in the rail, below the connect section, tells
        // the outcome under the recovery's title.
        EXPECT_FALSE(w.monitor().notice);
        ASSERT_TRUE(w.driver.find_in(kLeftPanelName, std::string(c.title) + " details"));
        EXPECT_FALSE(w.driver.find("Review recovered capture details"));
        EXPECT_FALSE(w.driver.find("Session source details details"));
        EXPECT_TRUE(w.chip_details_show(c.title, {c.detail}));
        w.clear();
        EXPECT_FALSE(w.driver.find_in(kLeftPanelName, std::string(c.title) + " details"));
    }
}

// A reopened session whose notes carry a recovery outcome: the outcome's chip while its rows
// are only recovered ones; once a capture was mixed in, the source notes say so instead.
TEST(RecoveredCapture, AReopenedSessionShowsItsRecoveryOrItsSourceNotes) {
    RecoveredWindow w;
    SourceNotes recovered;
    recovered.recovery = RecoveryOutcome::Limited;
    ASSERT_TRUE(w.reopen("recovered", recovered));
    EXPECT_TRUE(w.chip_details_show(
        "Recovery limit reached",
        {std::string("View limited by the record/byte history budget; the rest of the source "
                     "was not inspected") +
         kRecoveredTail}));
    EXPECT_FALSE(w.driver.find("Session source details details"));
    w.clear();

    SourceNotes mixed;
    mixed.recovery = RecoveryOutcome::Corrupt;
    mixed.mixed_with_capture = true;
    mixed.capture_interrupted = true;
    ASSERT_TRUE(w.reopen("mixed", mixed));
    EXPECT_FALSE(w.driver.find("Capture tail corrupt details"));
    EXPECT_TRUE(w.chip_details_show(
        "Session source details",
        {"Includes recovered rows. Incomplete capture: corrupt tail; stopped at the valid prefix.",
         "Capture was interrupted. Device output may be missing."}));
}

// The recovered monitor keeps the monitor workspace: its rail with the connect section, the
// command bar, and a "Device" button that opens the device sidebar.
TEST(RecoveredCapture, KeepsTheMonitorWorkspaceAndItsDeviceSidebar) {
    RecoveredWindow w;
    ASSERT_TRUE(w.recover("corrupt", corrupt_journal()));
    EXPECT_EQ(current_window_view(w.driver.app()), WindowView::MonitorWorkspace);
    EXPECT_TRUE(w.driver.find_in(kLeftPanelName, kConnectText));
    ASSERT_TRUE(w.driver.click_in(kTabStripPanelName, kDeviceToggleText));
    w.driver.frames(2);
    EXPECT_TRUE(device_sidebar_open(w.monitor().id));
    EXPECT_TRUE(w.driver.find_in(kDeviceSidebarPanelName, "Manage profiles"));
    ASSERT_TRUE(w.driver.click_in(kLeftPanelName, "Capture tail corrupt details"));
    w.driver.frames(3);
    w.driver.screenshot("recovered_capture_rail");
}

// A window whose monitor captures from a pseudo-terminal, its captures' journals kept in a
// folder of the test's own.
struct CapturingWindow {
    morvel::testing::PseudoTerminal pty;
    TempFolder data;
    std::unique_ptr<RecoveredWindow> window;

    CapturingWindow() {
        window = std::make_unique<RecoveredWindow>(creation_with_port(pty.path(), data.path()));
        window->monitor().port_name = pty.path();
        window->driver.frame();
    }

    // Connects, lets the device write `lines` into the journal, and disconnects; true once
    // the capture has ended with its journal finalized.
    bool capture(const std::string& lines) {
        FrameDriver& driver = window->driver;
        if (!driver.click_in(kLeftPanelName, kConnectText) ||
            !driver.run_until([](const AppState& app) {
                return app.monitor_set.monitors.front().connected;
            }))
            return false;
        const std::size_t before = window->monitor().retained.size();
        if (!pty.device_write(lines) ||
            !driver.run_until([before](const AppState& app) {
                return app.monitor_set.monitors.front().retained.size() > before;
            }))
            return false;
        if (!driver.click_in(kLeftPanelName, kDisconnectText))
            return false;
        const bool ended = driver.run_until([](const AppState& app) {
            const MonitorSession& m = app.monitor_set.monitors.front();
            return !m.capture_drain && m.journal_status &&
                   snapshot_journal_status(*m.journal_status).finalized;
        });
        driver.frames(2);
        return ended;
    }
};

// A capture's raw journal leaves the monitor with the rows it backed: once a recovery or a
// reopened session replaced them, the rail no longer shows the capture's chip and "Journal
// history…" is not offered, since no journal backs the rows shown. A journal whose storage
// failure is unsettled stays in the rail for its decision, still without "Journal history…".
TEST(RecoveredCapture, TheEarlierCapturesJournalLeavesWithItsRows) {
    CapturingWindow c;
    ASSERT_TRUE(c.pty.ok());
    RecoveredWindow& w = *c.window;
    ASSERT_TRUE(c.capture("[boot] ok\nwarn: low battery\n"))
        << (w.monitor().notice ? w.monitor().notice->text : "no notice");
    EXPECT_TRUE(w.driver.find_in(kLeftPanelName, "Raw capture finalized details"));
    ASSERT_TRUE(w.driver.find("Journal history…"));

    w.clear();
    ASSERT_TRUE(w.recover("clean", clean_journal()));
    EXPECT_TRUE(w.driver.find_in(kLeftPanelName, "Raw capture recovered details"));
    EXPECT_FALSE(w.driver.find_in(kLeftPanelName, "Raw capture finalized details"));
    EXPECT_FALSE(w.driver.find("Journal history…"));
    EXPECT_FALSE(w.monitor().journal_status);
    w.driver.screenshot("recovered_after_capture_rail");

    // The recovered monitor takes a capture of its own, whose live rows follow the recovered
    // ones and whose journal "Journal history…" opens again.
    ASSERT_TRUE(c.capture("second capture\n"));
    EXPECT_EQ(w.monitor().retained.back()->raw(), "second capture");
    EXPECT_EQ(w.monitor().retained.front()->raw(), "I (10) boot: ready");
    EXPECT_FALSE(w.driver.find_in(kLeftPanelName, "Raw capture recovered details"));
    EXPECT_TRUE(w.chip_details_show("Session source details",
                                    {"Includes recovered rows. Clean final marker validated."}));
    ASSERT_TRUE(w.driver.click("Journal history…"));
    ASSERT_TRUE(w.driver.run_until([](const AppState& app) {
        return app.local_history.page_state.has_value() && !app.local_history.page_pending;
    }));
    w.driver.frame();
    ASSERT_TRUE(w.driver.click("Close"));
    EXPECT_FALSE(w.driver.app().local_history.history_open);

    // This journal's storage failed and nobody settled it yet: after the session opened into
    // the monitor the rail keeps it for the decision, but it backs none of the rows shown.
    record_journal_failure(*w.monitor().journal_status, "Raw journal write failed: disk full.");
    w.clear();
    ASSERT_TRUE(w.reopen("reopened", SourceNotes{}));
    EXPECT_TRUE(w.driver.find_in(kLeftPanelName, "Raw capture incomplete details"));
    EXPECT_TRUE(w.driver.find_in(kLeftPanelName, "Keep incomplete capture"));
    EXPECT_FALSE(w.driver.find("Journal history…"));
    w.driver.screenshot("reopened_with_unsettled_journal_rail");
}

}  // namespace
}  // namespace morvel::ui::testing
