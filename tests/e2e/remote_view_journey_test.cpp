// A recording of the test service investigated through the remote window by clicks, signed
// in as the operator: opened from the projects browser, its loaded records narrowed by a word
// typed in the search field and by unticked levels, one record inspected and copied, the
// whole recording searched from "More", the filtered list exported through "More" and the
// scripted save dialog, and the original bytes downloaded through "Download…" and the scripted
// folder dialog. A close of the window then takes the remote window away without a message.
// The workspace panel's margin on each side of the width threshold is shown in two
// screenshots.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "app/wire/recording.hpp"
#include "browser_steps.hpp"
#include "collaboration_journey.hpp"
#include "domain/log/log_record.hpp"
#include "journey_secrets.hpp"
#include "platform/temp_folder.hpp"
#include "support/hex.hpp"
#include "support/sha256.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/collaboration/remote/loaded_records_search.hpp"
#include "ui/collaboration/remote/menu_clicks.hpp"
#include "ui/collaboration/remote/record_inspector.hpp"
#include "ui/collaboration/remote/remote_tool_rules.hpp"
#include "ui/collaboration/remote/remote_toolbar.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/collaboration/workspace_panel.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::testing {
namespace {

using namespace std::chrono_literals;
using ui::testing::click_in_menu;

const std::string kRaw =
    "boot ok\nERROR link down\nWARN link slow\nERROR link retry\nINFO link up\n";

std::string digest_of(std::string_view bytes) {
    return encode_hex_lower(
        sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The records of a filter result, in the list's order, as export lines.
std::vector<std::string> listed_lines(const LoadedFilterResult& result) {
    std::vector<std::string> lines;
    for (const std::uint64_t position : *result.positions) {
        const LogRecord& record = *(*result.window->rows)[position];
        lines.push_back(format_log_export_line(record.timestamp(), record.level, record.message()));
    }
    return lines;
}

// The lines of an export file below its "#" header.
std::vector<std::string> record_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind('#', 0) != 0)
            lines.push_back(line);
    return lines;
}

TEST(RemoteViewJourney, FilterInspectCopySearchFreezeExportAndDownload) {
    SignedInWindow window;
    const std::string lab = window.seed().organization("Lab");
    const std::string bench = window.seed().project(lab, "Bench");
    const Recording seeded =
        decode_recording(
            window.seed().recording(bench, "Bench rig", kRaw, RecordingEnd::Clean).dump())
            .value();
    SecretWatch secrets;
    secrets.watch(window.operator_actor().token());
    ASSERT_TRUE(window.sign_in_with_static_token());
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();

    // Projects, the project, the recording's row: the remote window reads it to its end.
    ASSERT_TRUE(driver.click_in(ui::kLeftPanelName, "Projects"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.collaboration_reads.loaded_projects.empty() &&
               !ui::browser_read_busy(a.collaboration_reads);
    }));
    driver.frame();
    const std::optional<Recording> listed = open_the_bench_recording(window);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->id, seeded.id);
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        const auto& view = a.collaboration_reads.open_remote_view;
        return view && view->snapshot.sealed_verified && a.collaboration_view.remote_window_open &&
               a.investigation.filter_result && a.investigation.filter_result->match_count == 5;
    })) << app.collaboration_view.account_message.value_or("-");
    driver.frames(2);
    EXPECT_TRUE(window.shows("5 loaded")) << driver.text();
    const std::uint64_t serial = *app.collaboration_view.view_state_serial;

    // A word narrows the list to its four lines; unticking WRN and INF leaves the two errors.
    ASSERT_TRUE(driver.click("##loaded_search"));
    driver.type_text("link");
    ASSERT_TRUE(window.run_frames_until(
        [&](const AppState&) { return window.shows("4 matches / 5 loaded"); }));
    ASSERT_TRUE(driver.click(ui::kLevelsButton));
    for (const char* tag : {"WRN", "INF"})
        ASSERT_TRUE(click_in_menu(driver, tag)) << tag;
    ASSERT_TRUE(driver.click("##loaded_search"));  // outside the menu: it closes
    ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
        return window.shows("2 matches / 5 loaded") && a.investigation.filter_result &&
               a.investigation.filter_result->match_count == 2;
    })) << driver.text();
    const SharedFilterResult result = app.investigation.filter_result;
    EXPECT_EQ(result->search_text, "link");
    const std::vector<std::string> filtered = listed_lines(*result);
    ASSERT_EQ(filtered.size(), 2u);
    EXPECT_NE(filtered[0].find("link down"), std::string::npos) << filtered[0];
    EXPECT_NE(filtered[1].find("link retry"), std::string::npos) << filtered[1];

    // The first listed record opened with a double-click, then copied from the inspector.
    ASSERT_TRUE(ui::testing::double_click_first_row(driver));
    ASSERT_TRUE(app.collaboration_view.inspected_record);
    const SharedLogRecord record = app.collaboration_view.inspected_record->record;
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.investigation.inspection_page && !a.investigation.inspection_worker;
    }));
    EXPECT_NE(app.investigation.inspection_page->page_text.find("link down"), std::string::npos);
    driver.frame();
    const std::string inspector = ui::record_inspector_window_name(serial);
    ASSERT_TRUE(driver.click_in(inspector, ui::kInspectorCopyButton));
    ASSERT_TRUE(
        window.run_frames_until([&](const AppState&) { return !driver.clipboard().empty(); }));
    EXPECT_EQ(driver.clipboard(), record->raw());
    ASSERT_TRUE(driver.click_in(inspector, ui::kInspectorCloseButton));

    // "More" → "Search whole recording…": the words are trimmed, one hit on the fourth line.
    ASSERT_TRUE(driver.click(ui::kMoreButton));
    ASSERT_TRUE(click_in_menu(driver, ui::kSearchWholeRecordingItem));
    driver.frames(2);
    ASSERT_TRUE(driver.click("##search_words"));
    driver.type_text("  retry ");
    driver.frame();
    ASSERT_TRUE(driver.click(ui::kSearchButton));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.investigation.search_worker &&
               (a.investigation.search_page != nullptr || a.investigation.search_error.has_value());
    }));
    ASSERT_TRUE(app.investigation.search_page) << app.investigation_notice.value_or("");
    ASSERT_EQ(app.investigation.search_page->hits.size(), 1u);
    EXPECT_EQ(app.investigation.search_page->hits[0].row, 4u);
    driver.frame();
    EXPECT_TRUE(window.shows("Results for \u201cretry\u201d")) << driver.text();
    ASSERT_TRUE(driver.click_in(
        std::string(ui::kWholeSearchTitle) + "###whole_recording_search" + std::to_string(serial),
        "#CLOSE"));
    driver.frame();

    // "More" → "Export filtered text…" freezes the listed records; the save dialog names the
    // file, whose record lines are the filtered list.
    TempFolder temp;
    ASSERT_TRUE(driver.click(ui::kMoreButton));
    ASSERT_TRUE(click_in_menu(driver, ui::kExportFilteredItem));
    driver.frames(3);  // the section opens and settles its size and place
    ASSERT_EQ(app.collaboration_view.frozen_export_selection, result)
        << app.collaboration_view.account_message.value_or("");
    EXPECT_TRUE(window.shows("2 matching records from 5 loaded")) << driver.text();
    const std::filesystem::path destination = temp / "rig.log";
    const std::size_t dialogs_before = window.dialogs().dialogs.size();
    ASSERT_TRUE(driver.click(ui::kChooseExportFileButton));
    ASSERT_TRUE(window.run_frames_until([&](const AppState&) {
        return window.dialogs().dialogs.size() > dialogs_before;
    })) << app.collaboration_view.account_message.value_or("-");
    window.dialogs().choose(destination);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.investigation_notice.has_value(); }));
    EXPECT_EQ(
        *app.investigation_notice,
        "Exported 2 of 2 matching records from 5 loaded records to " + destination.string() + ".");
    EXPECT_EQ(record_lines(file_bytes(destination)), filtered);

    // "Download…" → "Choose download folder…": the saved bytes are the shared ones.
    ASSERT_TRUE(driver.click(ui::kDownloadButton));
    driver.frames(2);
    const std::size_t folders_before = window.dialogs().dialogs.size();
    ASSERT_TRUE(driver.click(ui::kChooseDownloadFolderButton));
    ASSERT_TRUE(window.run_frames_until([&](const AppState&) {
        return window.dialogs().dialogs.size() > folders_before;
    })) << app.collaboration_view.account_message.value_or("-");
    window.dialogs().choose(temp.path());
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.download_request.worker && a.download_request.last_result.has_value();
    }));
    ASSERT_TRUE(*app.download_request.last_result)
        << format_service_error(app.download_request.last_result->error());
    ASSERT_TRUE(app.download_notice);
    EXPECT_NE(app.download_notice->find("verified " + std::to_string(kRaw.size()) + " raw bytes"),
              std::string::npos)
        << *app.download_notice;
    const std::string saved = file_bytes(app.download_request.target->destination / "capture.raw");
    ASSERT_TRUE(seeded.final_sha256);
    EXPECT_EQ(digest_of(saved), *seeded.final_sha256);
    EXPECT_EQ(digest_of(saved), digest_of(kRaw));

    // Closing the window takes the remote window away with the shared view, silently.
    app.collaboration_view.account_message.reset();
    driver.close_window();
    ASSERT_TRUE(app.monitor_set.window_closing);
    driver.frame();
    EXPECT_FALSE(driver.find("##loaded_search"));
    EXPECT_FALSE(app.collaboration_view.account_message);

    window.stop();
    secrets.expect_none_in(window.home());
}

TEST(WorkspacePanelFrames, TheMarginNarrowsBelowTheWidthThreshold) {
    struct Case {
        int window_width;
        float margin;
        const char* screenshot;
    };
    // The account area on the left takes 224 points: 1200 leaves 976, 1000 leaves 776.
    const Case cases[] = {{1200, 24.0f, "workspace_panel_wide"},
                          {1000, 16.0f, "workspace_panel_narrow"}};
    for (const Case& c : cases) {
        ImVec2 inset(-1, -1);
        bool shown_flag = true;
        ui::workspace_screens() = {[&](AppState&, bool workspace_shown, WorkspaceOutputs&) {
            const ImVec2 window = ImGui::GetWindowPos();
            const ImVec2 cursor = ImGui::GetCursorScreenPos();
            inset = ImVec2(cursor.x - window.x, cursor.y - window.y);
            shown_flag = workspace_shown;
            ImGui::TextUnformatted("Projects");
            ImGui::Button("Open recording");
        }};
        ui::testing::FrameDriver driver(ui::testing::quiet_creation(),
                                        ui::testing::FrameDriverOptions{c.window_width, 700});
        driver.app().projects_view = true;
        driver.frames(2);
        EXPECT_FLOAT_EQ(inset.x, c.margin) << c.window_width;
        EXPECT_FLOAT_EQ(inset.y, c.margin) << c.window_width;
        // The projects view is chosen, so the first flag is clear.
        EXPECT_FALSE(shown_flag);
        ASSERT_TRUE(driver.find_in(ui::kWorkspacePanelName, "Open recording")) << c.window_width;
        driver.screenshot(c.screenshot);
        ui::workspace_screens().clear();
    }
}

}  // namespace
}  // namespace morvel::testing
