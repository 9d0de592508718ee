// The device monitor panel in the program's real window: the order of its parts, the notice
// the raw capture section takes, the chips' open, held-back and Escape behaviour with their
// placement beside the rail or in a popup, separate chip states per monitor, and the
// storage-failure decisions end to end on a pseudo-terminal whose journal stops flushing.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "app/session/scripted_file_dialogs.hpp"
#include "domain/journal/journal_status.hpp"
#include "platform/serial_port_pty.hpp"
#include "platform/temp_folder.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/at_each_scale.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::ui::testing {
namespace {

namespace fs = std::filesystem;
using morvel::testing::PseudoTerminal;
using morvel::testing::ScriptedFileDialogs;
using morvel::testing::TempFolder;

constexpr const char* kBusySentence = "Could not open the port: the device is busy.";

MonitorSession& monitor(FrameDriver& driver, std::uint64_t id = 1) {
    return *find_monitor(driver.app().monitor_set, id);
}

bool shows(const FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

// The window of the open popup, if one is open.
ImGuiWindow* open_popup_window() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.empty())
        return nullptr;
    return g.OpenPopupStack.back().Window;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

SharedJournalStatus failed_journal(std::uint64_t pending) {
    SharedJournalStatus status = make_journal_status();
    status->with_lock([&](JournalStatusFields& f) {
        f.journal_path = "/home/operator/.local/share/Morvel/data/captures/capture-1.mvlraw";
        f.recording_text = "4f1c2a9be07d4c35a1f6b2d8c9e0a7b3";
        f.received_bytes = 4096 + pending;
        f.committed_position.bytes = 4096;
        f.pending_raw_bytes.assign(pending, 'x');
    });
    record_journal_failure(*status, "Raw journal I/O failed: no space left on device");
    return status;
}

TEST(DeviceMonitorPanel, DrawsItsPartsInOrderAndLeavesTheStorageNoticeToTheRawSection) {
    // Tall enough for the connect section above the panel and the details beside it.
    FrameDriver driver(quiet_creation(), FrameDriverOptions{1200, 1000});
    driver.frames(2);
    MonitorSession& m = monitor(driver);
    m.autosave_notice = SessionNotice{"Autosave write failed: disk full.", "Autosave write failed",
                                      true};
    m.autosave_enabled = true;
    m.autosave_blocked = true;
    m.unsaved_payloads.resize(3);
    m.journal_status = failed_journal(7);
    m.recovery_detail = "Recovered 12 records from capture-1.mvlraw.";
    m.notes_text = "Saved while a capture was still draining.";
    m.capture_notice = SessionNotice{"Raw capture storage failed: no space.", "Raw storage failed",
                                     true};
    m.notice = SessionNotice{kBusySentence, "Connect failed", true};
    driver.frame();

    const char* order[] = {"Auto-Save Logs",
                           "Autosave write failed details",
                           "Export unsaved payloads",
                           "Raw capture incomplete details",
                           "Save pending raw bytes…",
                           "Review recovered capture details",
                           "Session source details details",
                           "Connect failed details"};
    float last = -1;
    for (const char* label : order) {
        SCOPED_TRACE(label);
        const auto item = driver.find_in(kLeftPanelName, label);
        ASSERT_TRUE(item);
        EXPECT_GT(item->min.y, last);
        last = item->min.y;
    }
    EXPECT_TRUE(shows(driver, "Disable autosave to continue capture."));
    EXPECT_TRUE(shows(driver, "3 unsaved payloads retained"));
    // The storage notice is taken into the raw capture details, not drawn at the bottom.
    EXPECT_FALSE(driver.find("Raw storage failed details"));

    // Its sentence is shown in the raw capture details, under "File and recording details".
    ASSERT_TRUE(driver.click("Raw capture incomplete details"));
    driver.frame();
    EXPECT_TRUE(shows(driver, "7 bytes need a separate save."));
    EXPECT_FALSE(shows(driver, "Raw capture storage failed: no space."));
    driver.frame();  // the details settle where they open before their header is clicked
    ASSERT_TRUE(driver.click("File and recording details"));
    driver.frame();
    // The opened section reaches below the details' scroll area: scroll it into view.
    for (int i = 0; i < 3; ++i) {
        driver.wheel(-5.0f);
        driver.frame();
    }
    EXPECT_TRUE(shows(driver, "Raw capture storage failed: no space."));
    EXPECT_TRUE(shows(driver, "Clearing the monitor keeps this file."));
    driver.press_key(ImGuiKey_Escape);

    // A title that differs in letter case is an ordinary notice; so is the storage notice of a
    // monitor without a journal.
    m.capture_notice->title = "Raw Storage Failed";
    driver.frame();
    EXPECT_TRUE(driver.find("Raw Storage Failed details"));
    m.capture_notice->title = "Raw storage failed";
    m.journal_status.reset();
    driver.frame();
    EXPECT_TRUE(driver.find("Raw storage failed details"));
    EXPECT_FALSE(driver.find("Raw capture incomplete details"));
    const auto status_chip = driver.find("Raw storage failed details");
    const auto refusal_chip = driver.find("Connect failed details");
    ASSERT_TRUE(status_chip && refusal_chip);
    EXPECT_LT(status_chip->min.y, refusal_chip->min.y);  // the status notice first
}

TEST(DeviceMonitorPanel, ControlsRecordTheirActions) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    MonitorSession& m = monitor(driver);
    m.unsaved_payloads.resize(1);
    m.journal_status = failed_journal(0);
    std::vector<SessionAction> recorded;
    auto keep = [&](AppState& app) {
        recorded.insert(recorded.end(), app.frame.actions.begin(), app.frame.actions.end());
    };
    driver.frame();
    for (const char* label : {"Auto-Save Logs", "Export unsaved payloads", "Keep incomplete capture"}) {
        SCOPED_TRACE(label);
        const auto item = driver.find(label);
        ASSERT_TRUE(item);
        driver.move_mouse(item->centre());
        driver.frame(keep);
        driver.mouse_button(true);
        driver.frame(keep);
        driver.mouse_button(false);
        driver.frame(keep);
    }
    ASSERT_EQ(recorded.size(), 3u);
    ASSERT_TRUE(std::holds_alternative<session_action::SetAutosaveEnabled>(recorded[0]));
    EXPECT_TRUE(std::get<session_action::SetAutosaveEnabled>(recorded[0]).enabled);
    ASSERT_TRUE(std::holds_alternative<session_action::OpenFilePicker>(recorded[1]));
    EXPECT_EQ(std::get<session_action::OpenFilePicker>(recorded[1]).operation,
              FileOperation::ExportUnsavedPayloads);
    ASSERT_TRUE(std::holds_alternative<session_action::AcknowledgeStorageFailure>(recorded[2]));
    EXPECT_EQ(std::get<session_action::AcknowledgeStorageFailure>(recorded[2]).monitor_id, 1u);
    // The dispatcher took the acknowledgement: the failure is settled and the button gone.
    EXPECT_TRUE(snapshot_journal_status(*m.journal_status).acknowledged);
    driver.frame();
    EXPECT_FALSE(driver.find("Keep incomplete capture"));
    EXPECT_TRUE(driver.find("Raw capture incomplete details"));
}

TEST(DeviceMonitorPanel, ClosingWindowDisablesTheDecisionAndTheExport) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    MonitorSession& m = monitor(driver);
    m.unsaved_payloads.resize(2);
    m.journal_status = failed_journal(5);
    m.close_state = MonitorDraining{};
    std::vector<SessionAction> recorded;
    auto keep = [&](AppState& app) {
        recorded.insert(recorded.end(), app.frame.actions.begin(), app.frame.actions.end());
    };
    driver.frame();
    for (const char* label : {"Save pending raw bytes…", "Export unsaved payloads", "Auto-Save Logs"}) {
        SCOPED_TRACE(label);
        const auto item = driver.find(label);
        ASSERT_TRUE(item);  // shown, but disabled
        driver.move_mouse(item->centre());
        driver.frame(keep);
        driver.mouse_button(true);
        driver.frame(keep);
        driver.mouse_button(false);
        driver.frame(keep);
    }
    EXPECT_TRUE(recorded.empty());
}

TEST(DeviceMonitorPanel, NoticeChipOpensBesideTheRailClosesAndHoldsItsTooltipBack) {
    // Tall enough for the connect section above the panel and the details beside it.
    FrameDriver driver(quiet_creation(), FrameDriverOptions{1200, 1000});
    driver.frames(2);
    monitor(driver).notice = SessionNotice{kBusySentence, "Connect failed", true};
    driver.frame();
    const auto chip = driver.find("Connect failed details");
    ASSERT_TRUE(chip);

    // Hovering: the tooltip with the sentence and the hint.
    driver.move_mouse(chip->centre());
    driver.frame();
    driver.frame();
    EXPECT_TRUE(shows(driver, kBusySentence));
    EXPECT_TRUE(shows(driver, "Click or press Enter for details."));

    // A click opens the details beside the rail: top-aligned with the chip, 16 points right
    // of the rail's region, without the hint.
    driver.click_at(chip->centre());
    driver.frame();
    EXPECT_TRUE(shows(driver, kBusySentence));
    EXPECT_FALSE(shows(driver, "Click or press Enter for details."));
    ImGuiWindow* area = open_popup_window();
    ASSERT_NE(area, nullptr);
    EXPECT_NEAR(area->Pos.y, chip->min.y, 0.5f);
    EXPECT_GT(area->Pos.x, 232.0f);
    EXPECT_LE(area->Size.x, 376.0f + 2 * ImGui::GetStyle().WindowPadding.x + 1);

    // A click inside the details keeps them open.
    driver.click_at(ImVec2(area->Pos.x + 20, area->Pos.y + 10));
    driver.frame();
    EXPECT_TRUE(shows(driver, kBusySentence));

    // Clicking the chip again closes them; no tooltip while the pointer stays.
    driver.click_at(chip->centre());
    driver.frame();
    driver.frame();
    EXPECT_FALSE(shows(driver, kBusySentence));
    EXPECT_EQ(open_popup_window(), nullptr);

    // Once the pointer has left, hovering shows the tooltip again.
    driver.move_mouse(ImVec2(600, 400));
    driver.frame();
    driver.move_mouse(chip->centre());
    driver.frame();
    driver.frame();
    EXPECT_TRUE(shows(driver, "Click or press Enter for details."));

    // Escape closes open details and holds the tooltip back.
    driver.click_at(chip->centre());
    driver.frame();
    EXPECT_NE(open_popup_window(), nullptr);
    driver.press_key(ImGuiKey_Escape);
    driver.frame();
    EXPECT_EQ(open_popup_window(), nullptr);
    EXPECT_FALSE(shows(driver, kBusySentence));

    // A click outside both chip and details closes them.
    driver.move_mouse(ImVec2(600, 400));
    driver.frame();
    driver.click_at(chip->centre());
    driver.frame();
    EXPECT_NE(open_popup_window(), nullptr);
    driver.click_at(ImVec2(700, 500));
    driver.frame();
    EXPECT_EQ(open_popup_window(), nullptr);

    // One open popup in the window: opening another chip's details closes the first.
    monitor(driver).capture_notice =
        SessionNotice{"The capture ended: the device went away.", "Capture ended", true};
    driver.move_mouse(ImVec2(600, 400));
    driver.frame();
    ASSERT_TRUE(driver.click("Connect failed details"));  // moved down below the new chip
    driver.frame();
    EXPECT_TRUE(shows(driver, kBusySentence));
    ASSERT_TRUE(driver.click("Capture ended details"));
    driver.frame();
    EXPECT_TRUE(shows(driver, "The capture ended: the device went away."));
    EXPECT_FALSE(shows(driver, kBusySentence));
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
}

TEST(DeviceMonitorPanel, WithoutRoomBesideTheRailDetailsOpenAsAPopupBelowTheChip) {
    // The narrow rail's region ends at 172 points: 420 − (172 + 16) − 28 leaves 204 points.
    // The window is tall enough for the chip, below the connect section, to sit in its upper
    // half, where the details open below it.
    FrameDriver driver(quiet_creation(), FrameDriverOptions{420, 960});
    driver.frames(2);
    monitor(driver).notice = SessionNotice{kBusySentence, "Connect failed", true};
    driver.frames(2);
    const auto chip = driver.find("Connect failed details");
    ASSERT_TRUE(chip);
    driver.click_at(chip->centre());
    driver.frame();
    ImGuiWindow* popup = open_popup_window();
    ASSERT_NE(popup, nullptr);
    EXPECT_NEAR(popup->Pos.x, chip->min.x, 0.5f);
    EXPECT_NEAR(popup->Pos.y, chip->max.y, 0.5f);
    EXPECT_TRUE(shows(driver, kBusySentence));
    EXPECT_FALSE(shows(driver, "Click or press Enter for details."));
}

TEST(DeviceMonitorPanel, EachMonitorKeepsItsOwnChipState) {
    FrameDriver driver(quiet_creation());
    driver.frames(2);
    driver.frame([](AppState& app) { app.frame.actions.push_back(session_action::AddMonitor{}); });
    ASSERT_EQ(driver.app().monitor_set.monitors.size(), 2u);
    monitor(driver, 1).notice = SessionNotice{"First monitor's refusal.", "Connect failed", true};
    monitor(driver, 2).notice = SessionNotice{"Second monitor's refusal.", "Connect failed", true};
    driver.app().monitor_set.active_monitor_id = 1;
    driver.frame();
    const auto chip = driver.find("Connect failed details");
    ASSERT_TRUE(chip);
    driver.click_at(chip->centre());
    driver.frames(2);  // a popup's first frame is laid out unseen
    EXPECT_TRUE(shows(driver, "First monitor's refusal."));

    driver.move_mouse(ImVec2(700, 500));
    driver.app().monitor_set.active_monitor_id = 2;
    driver.frames(2);
    EXPECT_FALSE(shows(driver, "Second monitor's refusal."));
    EXPECT_FALSE(shows(driver, "First monitor's refusal."));
}

using DeviceMonitorPanelScreens = AtEachScale;

TEST_P(DeviceMonitorPanelScreens, RailWithEveryStatus) {
    FrameDriver driver(quiet_creation(), scaled({1000, 760}));
    driver.frames(2);
    MonitorSession& m = monitor(driver);
    m.autosave_enabled = true;
    m.autosave_active = true;
    m.current_log = "/home/operator/Documents/Morvel/monitor-1-0003.log";
    m.unsaved_payloads.resize(2);
    m.journal_status = failed_journal(7);
    m.recovery_detail = "Recovered 12 records from capture-1.mvlraw.";
    m.capture_notice = SessionNotice{"Raw capture storage failed: no space left on device.",
                                     "Raw storage failed", true};
    m.notice = SessionNotice{kBusySentence, "Connect failed with a title longer than the rail",
                             true};
    driver.frames(2);
    const auto chip = driver.find("Raw capture incomplete details");
    ASSERT_TRUE(chip);
    driver.click_at(chip->centre());
    driver.frames(3);
    const fs::path shot = driver.screenshot("device_monitor_panel");
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_TRUE(shows(driver, "7 bytes need a separate save."));
    EXPECT_TRUE(shows(driver, "Raw journal I/O failed: no space left on device"));
}
MORVEL_AT_EACH_SCALE(DeviceMonitorPanelScreens);

// A capture on a pseudo-terminal whose journal flush fails with "no space left".
struct PtyCapture {
    PseudoTerminal pty;
    TempFolder data_home;
    ScriptedFileDialogs dialogs;
    FrameDriver driver{quiet_creation()};
    std::shared_ptr<int> flushes = std::make_shared<int>(0);
    int failing_flush = 0;  // counting from 1

    PtyCapture() {
        driver.frames(2);
        AppState& app = driver.app();
        app.file_dialogs = &dialogs;
        const std::string data = data_home.path().string();
        app.capture_system.environment = [data](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "XDG_DATA_HOME" || std::string_view(name) == "HOME")
                return data;
            return std::nullopt;
        };
        auto count = flushes;
        int* failing = &failing_flush;
        app.capture_system.journal.files.flush =
            [count, failing](platform::File& file) -> Result<void, platform::SystemError> {
            if (++*count == *failing)
                return err(platform::system_error_from_code(ENOSPC));
            return file.sync_data();
        };
        monitor(driver).port_name = pty.path();
    }

    void connect() {
        driver.frame([](AppState& app) {
            app.frame.actions.push_back(session_action::Connect{1});
        });
    }

    JournalSnapshot snapshot() {
        return snapshot_journal_status(*monitor(driver).journal_status);
    }

    bool wait_for(const std::function<bool(const JournalSnapshot&)>& condition) {
        return driver.run_until([&](const AppState& app) {
            const MonitorSession* m = find_monitor(const_cast<AppState&>(app).monitor_set, 1);
            return m && m->journal_status &&
                   condition(snapshot_journal_status(*m->journal_status));
        });
    }

    bool click(const char* label) {
        driver.frame();
        return driver.click(label);
    }
};

TEST(DeviceMonitorPanelOnPty, SavingThePendingRawBytesKeepsEveryReceivedByte) {
    PtyCapture c;
    ASSERT_TRUE(c.pty.ok());
    c.failing_flush = 3;  // creation and the first block succeed; the second block fails
    c.connect();
    ASSERT_TRUE(monitor(c.driver).journal_status) << monitor(c.driver).notice->text;
    ASSERT_TRUE(c.pty.device_write("first\n"));
    ASSERT_TRUE(c.wait_for([](const JournalSnapshot& s) { return s.committed_position.blocks == 1; }));
    ASSERT_TRUE(c.pty.device_write("second\n"));
    ASSERT_TRUE(c.wait_for([](const JournalSnapshot& s) { return s.failure_text.has_value(); }));

    // The failure shows with its decision.
    c.driver.frame();
    EXPECT_TRUE(c.driver.find("Raw capture incomplete details"));
    const JournalSnapshot failed = c.snapshot();
    EXPECT_EQ(failed.pending_raw_bytes, 7u);
    const std::vector<std::uint8_t> pending = monitor(c.driver).journal_status->with_lock(
        [](const JournalStatusFields& f) { return f.pending_raw_bytes; });
    EXPECT_FALSE(c.driver.find("Keep incomplete capture"));

    // "Save pending raw bytes…" asks for a file and saves the bytes through the fragment
    // worker.
    ASSERT_TRUE(c.click("Save pending raw bytes…"));
    c.driver.frames(2);
    ASSERT_EQ(c.dialogs.dialogs.size(), 1u);
    const fs::path fragment = c.data_home.path() / "pending-raw-bytes.bin";
    c.dialogs.choose(fragment);
    ASSERT_TRUE(c.wait_for([](const JournalSnapshot& s) {
        return s.saved_fragment_path.has_value() && !s.save_running;
    }));
    EXPECT_EQ(file_text(fragment), std::string(pending.begin(), pending.end()));
    EXPECT_EQ(file_text(fragment), "second\n");
    EXPECT_EQ(failed.committed_position.bytes + pending.size(), failed.received_bytes);

    // The save settled the failure: the chip says so and no decision is left.
    c.driver.frames(2);
    EXPECT_TRUE(c.driver.find("Raw fragment saved details"));
    EXPECT_FALSE(c.driver.find("Save pending raw bytes…"));
    EXPECT_FALSE(c.driver.find("Keep incomplete capture"));
    const JournalSnapshot settled = c.snapshot();
    EXPECT_TRUE(settled.acknowledged);
    EXPECT_EQ(settled.pending_raw_bytes, 0u);
    EXPECT_FALSE(check_storage_failure_acknowledgement(*monitor(c.driver).journal_status));

    // Its details name the saved fragment: the caption with its copy button, the path below.
    ASSERT_TRUE(c.click("Raw fragment saved details"));
    c.driver.frame();
    c.driver.screenshot("raw_journal_chip_saved_fragment");
    const std::optional<FoundItem> copy = c.driver.find("Copy fragment path");
    ASSERT_TRUE(copy.has_value()) << c.driver.text();
    const std::string& text = c.driver.text();
    const std::size_t caption = text.find("Saved fragment [ Copy fragment path ]");
    ASSERT_NE(caption, std::string::npos) << text;
    EXPECT_NE(text.find("pending-raw-bytes.bin", caption), std::string::npos) << text;
    c.driver.click_item(*copy);
    EXPECT_EQ(c.driver.clipboard(), fragment.string());
}

TEST(DeviceMonitorPanelOnPty, KeepingAnIncompleteCaptureAcknowledgesTheFailure) {
    PtyCapture c;
    ASSERT_TRUE(c.pty.ok());
    c.failing_flush = 3;  // the final marker's flush, after one block
    c.connect();
    ASSERT_TRUE(monitor(c.driver).journal_status);
    ASSERT_TRUE(c.pty.device_write("only\n"));
    ASSERT_TRUE(c.wait_for([](const JournalSnapshot& s) { return s.committed_position.blocks == 1; }));
    c.driver.frame([](AppState& app) {
        app.frame.actions.push_back(session_action::Disconnect{1});
    });
    ASSERT_TRUE(c.wait_for([](const JournalSnapshot& s) { return s.failure_text.has_value(); }));
    EXPECT_EQ(c.snapshot().pending_raw_bytes, 0u);
    EXPECT_TRUE(check_storage_failure_acknowledgement(*monitor(c.driver).journal_status));

    ASSERT_TRUE(c.click("Keep incomplete capture"));
    c.driver.frame();
    EXPECT_TRUE(c.snapshot().acknowledged);
    EXPECT_FALSE(check_storage_failure_acknowledgement(*monitor(c.driver).journal_status));
    EXPECT_FALSE(c.driver.find("Keep incomplete capture"));
    EXPECT_TRUE(c.driver.find("Raw capture incomplete details"));
}

}  // namespace
}  // namespace morvel::ui::testing
