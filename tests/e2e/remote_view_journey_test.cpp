// A remote view of the test service's recording investigated through the program's frames:
// commands recorded by a workspace screen during the draw filter the loaded records, inspect
// and copy one, search the whole recording, freeze the selection and export it through the
// scripted file dialog, and download the recording into a scripted folder. A close of the
// window then drops the workspace's commands without a message. The workspace panel's margin
// on each side of the width threshold is shown in two screenshots.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "app/collaboration/investigation/download_worker.hpp"
#include "app/collaboration/investigation/loaded_window.hpp"
#include "app/collaboration/publishing/publish_request.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/session/scripted_file_dialogs.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/collaboration_dispatch.hpp"
#include "app/shell/collaboration/collaboration_reset.hpp"
#include "app/wire/recording.hpp"
#include "collaboration/service_fixture.hpp"
#include "platform/temp_folder.hpp"
#include "support/base64.hpp"
#include "ui/collaboration/workspace_panel.hpp"
#include "ui/frame_driver.hpp"
#include "ui/quiet_creation.hpp"

namespace morvel::testing {
namespace {

const std::string kRaw = "boot ok\nerror: link down\nerror: retry\n";

TEST(RemoteViewJourney, FilterInspectCopySearchFreezeExportAndDownload) {
    CollaborationService service;
    const std::string organization = service.add_organization();
    const std::string project = service.add_project({{"organization_id", organization}});
    const auto raw = std::span(reinterpret_cast<const std::uint8_t*>(kRaw.data()), kRaw.size());
    const nlohmann::json seeded = service.add_recording({{"project_id", project},
                                                         {"title", "Bench rig"},
                                                         {"base64", encode_base64(raw)},
                                                         {"can_download", true}});
    service.seal(seeded.at("id"), true);
    const Recording recording = decode_recording(seeded.dump()).value();

    // What the remote recording window will record while it is drawn.
    std::vector<RemoteViewCommand> queued;
    std::optional<DownloadCommand> queued_download;
    ui::workspace_screens() = {[&](AppState&, bool, WorkspaceOutputs& outputs) {
        for (RemoteViewCommand& command : queued)
            outputs.remote_view.push_back(std::move(command));
        queued.clear();
        outputs.download = std::exchange(queued_download, std::nullopt);
    }};

    ScriptedFileDialogs dialogs;
    ui::testing::FrameDriver driver(ui::testing::quiet_creation());
    AppState& app = driver.app();
    driver.frames(2);
    app.file_dialogs = &dialogs;
    ASSERT_TRUE(set_collaboration_service_address(app, service.address()).ok());
    const std::string token = service.static_token();
    app.collaboration_reads.access_token = make_shared_access_token(token).value();
    app.publish_request.session = PublishSession{make_shared_access_token(token).value(), {}};
    ASSERT_TRUE(install_download_access_token(app.download_request, token).ok());
    app.identity.settings = IdentitySettings{"https://issuer.example.test", "client", {}};
    app.identity.status.kind = SignInStatus::Kind::SignedIn;

    dispatch_collaboration_command(app, {collaboration_command::OpenRemoteView{recording}});
    ASSERT_TRUE(driver.run_until([](const AppState& a) {
        const auto& view = a.collaboration_reads.open_remote_view;
        return view && loaded_remote_window(view->snapshot).row_count() == 3 &&
               a.investigation.window && a.investigation.window->row_count == 3;
    })) << "open " << app.collaboration_reads.open_remote_view.has_value() << " rows "
        << (app.collaboration_reads.open_remote_view
                ? loaded_remote_window(app.collaboration_reads.open_remote_view->snapshot).row_count()
                : 0)
        << " window " << (app.investigation.window ? app.investigation.window->row_count : 99)
        << " tab " << app.remote_view_tab.has_value() << " msg "
        << app.collaboration_view.account_message.value_or("-") << " signin "
        << app.collaboration_view.sign_in_error.value_or("-") << " err "
        << (app.collaboration_reads.last_error ? format_service_error(*app.collaboration_reads.last_error) : "-")
        << " monitors " << app.monitor_set.monitors.size();
    const std::uint64_t view_id = app.collaboration_reads.open_remote_view->view_id;

    queued.push_back(SetLoadedFilter{view_id, {"ERROR", LogLevelSet::all()}});
    ASSERT_TRUE(driver.run_until([](const AppState& a) {
        return a.investigation.filter_result && a.investigation.filter_result->search_text == "ERROR";
    }));
    const SharedFilterResult result = app.investigation.filter_result;
    EXPECT_EQ(result->match_count, 2u);

    const SharedLogRecord record = (*result->window->rows)[(*result->positions)[0]];
    queued.push_back(InspectRecord{app.investigation.scope, record});
    ASSERT_TRUE(driver.run_until([](const AppState& a) { return a.investigation.inspection_page != nullptr; }));
    EXPECT_NE(app.investigation.inspection_page->text.find("link down"), std::string::npos);

    queued.push_back(CopyRecord{app.investigation.scope, record});
    ASSERT_TRUE(driver.run_until([&](const AppState&) { return !driver.clipboard().empty(); }));
    EXPECT_EQ(driver.clipboard(), record->raw());

    queued.push_back(SearchRecording{false, view_id, "  link "});
    ASSERT_TRUE(driver.run_until([](const AppState& a) {
        return !a.investigation.search_worker &&
               (a.investigation.search_page != nullptr || a.investigation.search_error.has_value());
    }));
    ASSERT_TRUE(app.investigation.search_page) << app.investigation_notice.value_or("");
    ASSERT_EQ(app.investigation.search_page->hits.size(), 1u);
    EXPECT_EQ(app.investigation.search_page->hits[0].row, 2u);

    queued.push_back(FreezeExportSelection{view_id});
    driver.frame();
    ASSERT_EQ(app.collaboration_view.export_selection, result)
        << app.collaboration_view.account_message.value_or("");

    TempFolder temp;
    const std::filesystem::path destination = temp / "rig.log";
    queued.push_back(ChooseExportFile{app.collaboration_view.export_selection});
    driver.frames(2);
    ASSERT_TRUE(app.pending_export) << app.collaboration_view.account_message.value_or("");
    dialogs.choose(destination);
    ASSERT_TRUE(driver.run_until([](const AppState& a) { return a.investigation_notice.has_value(); }));
    EXPECT_EQ(*app.investigation_notice, "Exported 2 of 2 matching records from 3 loaded records to " +
                                             destination.string() + ".");
    EXPECT_TRUE(std::filesystem::exists(destination));

    queued_download = StartDownload{app.collaboration_reads.open_remote_view->recording};
    driver.frames(2);
    ASSERT_TRUE(app.pending_download) << app.collaboration_view.account_message.value_or("");
    dialogs.choose(temp.path());
    ASSERT_TRUE(driver.run_until([](const AppState& a) { return a.download_notice.has_value(); }));
    EXPECT_NE(app.download_notice->find("verified " + std::to_string(kRaw.size()) + " raw bytes"),
              std::string::npos)
        << *app.download_notice;

    // Closing the window silences the workspace: a refusable command leaves no message.
    app.collaboration_view.account_message.reset();
    driver.close_window();
    ASSERT_TRUE(app.monitor_set.window_closing);
    queued.push_back(SearchRecording{false, view_id, "!!!"});
    driver.frame();
    EXPECT_FALSE(app.collaboration_view.account_message);
    ui::workspace_screens().clear();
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
