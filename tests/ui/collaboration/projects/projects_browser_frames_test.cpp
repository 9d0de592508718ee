// The projects browser in the program's frames against the test service: signed out and
// waiting for the browser, the projects pages, a project's recordings in every completion and
// access kind with cursor paging, the row menus and the details dialog, the error lines of
// scripted faults, install-and-close, the hand-over to a remote view, and the workspace list.
// The browser's commands are also copied as it records them, before the frame carries them
// out, so a test sees what a control asked for even where the receiver drops it.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/authentication/account_messages.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/sign_in_step.hpp"
#include "platform/browser.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/collaboration/projects/projects_browser_panel.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/collaboration/workspace_panel.hpp"
#include "ui/quiet_creation.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/secondary_window.hpp"
#include "ui/window/main_panels.hpp"
#include "ui/window/workspace_sidebar.hpp"

namespace morvel::testing {
namespace {

namespace cmd = collaboration_command;
using ui::testing::FrameDriver;

// The browser as the workspace's one screen, its recorded commands copied into `recorded`.
struct RecordedBrowser {
    RecordedBrowser() {
        ui::workspace_screens() = {[this](AppState& app, bool shown, WorkspaceOutputs& out) {
            ui::projects_browser_panel(app, shown, out);
            recorded.insert(recorded.end(), out.collaboration.begin(), out.collaboration.end());
        }};
    }
    ~RecordedBrowser() { ui::workspace_screens().clear(); }
    template <class Command>
    bool holds() const {
        return std::any_of(recorded.begin(), recorded.end(), [](const CollaborationCommand& c) {
            return std::holds_alternative<Command>(c);
        });
    }
    std::vector<CollaborationCommand> recorded;
};

void open_projects(FrameDriver& driver) {
    driver.frame([](AppState& a) { a.frame.actions.push_back(session_action::OpenProjects{}); });
    driver.frame();
}

// Signs in to a service whose organization "Lab" holds the project "Bench", opens the
// projects browser and waits until it lists the projects.
bool sign_in_to_the_bench_browser(SignedInWindow& window) {
    const std::string lab = window.seed().organization("Lab");
    window.seed().project(lab, "Bench");
    if (!window.sign_in_with_static_token())
        return false;
    open_projects(window.driver());
    return window.run_frames_until([](const AppState& a) {
        return !a.collaboration_reads.loaded_projects.empty() &&
               !ui::browser_read_busy(a.collaboration_reads);
    });
}

bool shows(FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

bool idle(const AppState& app) {
    return !ui::browser_read_busy(app.collaboration_reads);
}

// What the reads hold, for a failure's message.
std::string read_state(const AppState& app) {
    const CollaborationReadState& r = app.collaboration_reads;
    return "projects " + std::to_string(r.loaded_projects.size()) + " recordings " +
           std::to_string(r.loaded_recordings.size()) + " error " +
           (r.last_error ? format_service_error(*r.last_error) : "-") + " message " +
           app.collaboration_view.account_message.value_or("-");
}

// Scrolls the browser's list to its end, where the paging buttons are.
void scroll_rows_to_end(FrameDriver& driver) {
    driver.move_mouse(ImVec2(700, 600));
    driver.frame();
    for (int i = 0; i < 6; ++i) {
        driver.wheel(-40.0f);
        driver.frame();
    }
}

// Scrolls the browser's list from its top down until a row labelled `label` is built.
bool built_in_list(FrameDriver& driver, std::string_view label) {
    driver.move_mouse(ImVec2(700, 600));
    driver.wheel(400.0f);
    driver.frame();
    for (int step = 0; step < 24; ++step) {
        driver.frame();
        if (driver.find(label))
            return true;
        driver.wheel(-4.0f);
    }
    return false;
}

std::string padded(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// An opener that cannot start: the browser is never shown.
Result<AnswerWorker<platform::OpenUrlAnswer>, platform::OpenUrlError> failing_opener(
    std::string_view) {
    return err(platform::OpenUrlError::OpenerUnavailable);
}

// How many times the last frame's text holds `text`.
int times_shown(FrameDriver& driver, std::string_view text) {
    int count = 0;
    for (std::size_t at = driver.text().find(text); at != std::string::npos;
         at = driver.text().find(text, at + text.size()))
        ++count;
    return count;
}

// Whether a frame drew anything (text included) in `colour`, in any window.
bool drew_in_colour(FrameDriver& driver, ImU32 colour) {
    bool drawn = false;
    driver.frame([&](AppState&) {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
            if (!w->WasActive && !w->Active)
                continue;
            for (const ImDrawVert& v : w->DrawList->VtxBuffer)
                drawn = drawn || v.col == colour;
        }
    });
    return drawn;
}

TEST(ProjectsBrowserFrames, SignedOutOffersSignInAndTheLoginWindow) {
    RecordedBrowser browser;
    SignedInWindow window;
    window.start();
    FrameDriver& driver = window.driver();
    open_projects(driver);
    EXPECT_TRUE(shows(driver, "Sign in to view shared projects"));
    EXPECT_TRUE(shows(driver, "Local capture remains available"));
    EXPECT_FALSE(driver.find("Refresh"));  // signed out: the title takes the whole width
    driver.screenshot("collab_projects_signed_out");

    ASSERT_TRUE(driver.click("Server & Sign-In\u2026"));
    EXPECT_TRUE(browser.holds<cmd::OpenLoginWindow>());
    EXPECT_TRUE(window.app().login_prompt_pending);
    driver.frame();
    window.app().login_prompt_pending = false;
    driver.frames(2);

    // Waiting for the browser: only its line and "Cancel sign-in".
    window.app().identity.settings = IdentitySettings{"https://issuer.example.test", "client", {}};
    window.app().identity.status.kind = SignInStatus::Kind::InProgress;
    driver.frame();
    EXPECT_TRUE(shows(driver, "Complete sign-in in your browser"));
    EXPECT_FALSE(shows(driver, "Sign in to view shared projects"));
    EXPECT_FALSE(driver.find("Server & Sign-In\u2026"));
    // The browser could not be opened for the sign-in page: said in red under the line.
    const std::string not_opened =
        platform::open_url_error_text(platform::OpenUrlError::OpenerUnavailable);
    EXPECT_FALSE(shows(driver, not_opened));
    window.app().collaboration_os.open_url = failing_opener;
    driver.frame([](AppState& a) { open_sign_in_address(a, "https://issuer.example.test/auth"); });
    driver.frame();
    EXPECT_TRUE(shows(driver, "Complete sign-in in your browser"));
    EXPECT_TRUE(shows(driver, not_opened)) << driver.text();
    EXPECT_TRUE(drew_in_colour(driver, ui::palette::kRed));
    driver.screenshot("collab_projects_sign_in_browser_not_opened");
    ASSERT_TRUE(driver.click("Cancel sign-in"));
    EXPECT_TRUE(browser.holds<cmd::ResetCollaboration>());
}

// The account message in the signed-in browser: a message that no window says (a link that
// could not be opened) stands in red above the lists; one that a window's refusal line says
// is not said twice; one whose window closed before it could say it falls to the browser.
TEST(ProjectsBrowserFrames, AnAccountMessageWithoutAWindowIsSaidInTheBrowser) {
    RecordedBrowser browser;
    SignedInWindow window;
    ASSERT_TRUE(sign_in_to_the_bench_browser(window));
    FrameDriver& driver = window.driver();
    EXPECT_FALSE(drew_in_colour(driver, ui::palette::kRed));

    window.app().collaboration_os.open_url = failing_opener;
    driver.frame([](AppState& a) { open_sign_in_address(a, "https://broker.example.test/link"); });
    driver.frame();
    const std::string not_opened =
        platform::open_url_error_text(platform::OpenUrlError::OpenerUnavailable);
    EXPECT_EQ(times_shown(driver, not_opened), 1) << driver.text();
    EXPECT_TRUE(drew_in_colour(driver, ui::palette::kRed));
    EXPECT_TRUE(driver.find("Open project Bench"));
    driver.screenshot("collab_projects_account_message");

    // The browser's own refused action: its refusal line alone.
    const std::string refused = "Close the current remote view before opening another.";
    driver.frame([&](AppState& a) {
        note_refusal_origin(a.collaboration_view, CollaborationWindow::ProjectsBrowser);
        set_account_message_text(a.collaboration_view, AccountMessageSource::RemoteViewOpen,
                                 refused);
    });
    driver.frames(2);
    EXPECT_EQ(times_shown(driver, refused), 1) << driver.text();
    EXPECT_EQ(times_shown(driver, not_opened), 0);

    // An answer for a window that is not open: the browser says it once that window could not.
    const std::string late = "The upload status changed while the window was closed.";
    driver.frame([&](AppState& a) {
        set_account_message_for(a.collaboration_view, CollaborationWindow::ResumeUpload,
                                AccountMessageSource::Uploads, late);
    });
    driver.frames(3);
    EXPECT_EQ(times_shown(driver, late), 1) << driver.text();
}

TEST(ProjectsBrowserFrames, ProjectsPageByKeyAndRefreshRereads) {
    RecordedBrowser browser;
    SignedInWindow window;
    const std::string lab = window.seed().organization("Lab");
    const std::string long_name(120, 'L');
    window.seed().project(lab, long_name);
    window.seed().project(lab, "{name} 100% %s");
    for (int n = 1; n <= 66; ++n)
        window.seed().project(lab, "Bench " + padded(n));
    ASSERT_TRUE(window.sign_in_with_static_token());
    FrameDriver& driver = window.driver();
    open_projects(driver);
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.collaboration_reads.loaded_projects.empty() && idle(a);
    }));
    const CollaborationReadState& reads = window.app().collaboration_reads;
    ASSERT_EQ(reads.loaded_projects.size(), 64u);
    EXPECT_TRUE(reads.projects_has_more);
    driver.frame();
    EXPECT_TRUE(driver.find("Next projects"));
    EXPECT_FALSE(driver.find("First projects"));
    driver.screenshot("collab_projects_list");
    // The long name and the one with braces and percent signs are drawn as they are, on
    // whichever page and row the service puts them.
    const std::string literal = "Open project {name} 100% %s";
    const std::string long_row = "Open project " + long_name;
    bool literal_found = built_in_list(driver, literal);
    bool long_found = built_in_list(driver, long_row);

    scroll_rows_to_end(driver);
    ASSERT_TRUE(driver.click("Next projects"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.collaboration_reads.projects_page_cursor && idle(a); }));
    EXPECT_EQ(reads.loaded_projects.size(), 68u - 64u);
    EXPECT_FALSE(reads.projects_has_more);
    driver.frame();
    literal_found = literal_found || driver.find(literal).has_value();
    long_found = long_found || driver.find(long_row).has_value();
    EXPECT_TRUE(literal_found);
    EXPECT_TRUE(long_found);
    EXPECT_FALSE(driver.find("Next projects"));
    ASSERT_TRUE(driver.click("First projects"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return !a.collaboration_reads.projects_page_cursor && idle(a); }));
    EXPECT_EQ(reads.loaded_projects.size(), 64u);

    window.service().clear_request_log();
    ASSERT_TRUE(driver.click("Refresh"));
    ASSERT_TRUE(window.run_frames_until(idle));
    const nlohmann::json log = window.service().request_log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const nlohmann::json& r) {
        return r.value("target", std::string()).rfind("/v1/projects", 0) == 0;
    })) << log.dump();
}

// A list longer than its scroll area builds the rows around the view only: a row far below
// is not there until the list is scrolled to it, and then it is drawn and works.
TEST(ProjectsBrowserFrames, ALongListBuildsItsRowsInViewAndScrollsToTheRest) {
    RecordedBrowser browser;
    SignedInWindow window;
    const std::string lab = window.seed().organization("Lab");
    for (int n = 1; n <= 40; ++n)
        window.seed().project(lab, "Rig " + padded(n));
    ASSERT_TRUE(window.sign_in_with_static_token());
    FrameDriver& driver = window.driver();
    open_projects(driver);
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.collaboration_reads.loaded_projects.size() == 40 && idle(a);
    })) << read_state(window.app());
    driver.frame();
    const std::vector<Project>& projects = window.app().collaboration_reads.loaded_projects;
    const Project last = projects.back();
    const std::string last_row = "Open project " + last.name;
    EXPECT_TRUE(driver.find("Open project " + projects.front().name));
    EXPECT_FALSE(driver.find(last_row));

    scroll_rows_to_end(driver);
    driver.screenshot("collab_projects_list_scrolled");
    const std::optional<ui::testing::FoundItem> row = driver.find(last_row);
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->visible);
    ASSERT_TRUE(driver.click("\u2026###Project actions for " + last.name));
    driver.frame();  // a menu at the screen's bottom moves up into it after its first frame
    ASSERT_TRUE(driver.click("Project settings"));
    EXPECT_TRUE(std::any_of(browser.recorded.begin(), browser.recorded.end(), [&](const auto& c) {
        const auto* open = std::get_if<cmd::OpenProjectAdministration>(&c);
        return open && open->project_id == last.id;
    }));
    // The members and access window it opened is closed again.
    driver.frames(2);
    driver.frame([](AppState& app) { reset_access_window_state(app.collaboration_view); });
    driver.frames(2);
    ASSERT_TRUE(driver.click(last_row));
    EXPECT_TRUE(std::any_of(browser.recorded.begin(), browser.recorded.end(), [&](const auto& c) {
        const auto* open = std::get_if<cmd::OpenProjectRecordings>(&c);
        return open && open->project.id == last.id;
    }));
}

// A project with a recording of every completion and access kind, and one with more
// recordings than a page holds.
struct SeededRecordings {
    explicit SeededRecordings(SignedInWindow& window) {
        const ServiceSeed seed = window.seed();
        const std::string lab = seed.organization("Lab");
        bench = seed.project(lab, "Bench");
        archive = seed.project(lab, "Archive");
        auto stored = [&](const std::string& title, nlohmann::json fields) {
            return seed.stored_recording(bench, title, "boot\nready\n", fields);
        };
        stored("Still capturing", {{"sealed", false}, {"can_view", true}, {"can_download", true}});
        stored(
            "Clean end",
            {{"sealed", true}, {"final_clean", true}, {"can_view", true}, {"can_download", true}});
        stored(
            "Cut short",
            {{"sealed", true}, {"final_clean", false}, {"can_view", true}, {"can_download", true}});
        stored("Restricted run", {{"sealed", true},
                                  {"final_clean", true},
                                  {"restricted", true},
                                  {"can_view", true},
                                  {"can_download", true}});
        view_only = stored(
            "Look only",
            {{"sealed", true}, {"final_clean", true}, {"can_view", true}, {"can_download", false}});
        stored("Hidden run", {{"sealed", true},
                              {"final_clean", true},
                              {"can_view", false},
                              {"can_download", false}});
        for (int n = 1; n <= 18; ++n)
            seed.stored_recording(archive, "Night " + padded(n), "x\n", {{"sealed", true}});
    }
    std::string bench;
    std::string archive;
    nlohmann::json view_only;
};

bool recordings_of(const AppState& a, const std::string& project) {
    return a.collaboration_reads.selected_project &&
           a.collaboration_reads.selected_project->id == project &&
           !a.collaboration_reads.loaded_recordings.empty() && idle(a);
}

TEST(ProjectsBrowserFrames, RecordingsMenusDetailsAndCursorPaging) {
    RecordedBrowser browser;
    SignedInWindow window;
    const SeededRecordings seeded(window);
    ASSERT_TRUE(window.sign_in_with_static_token());
    FrameDriver& driver = window.driver();
    open_projects(driver);
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.collaboration_reads.loaded_projects.size() == 2 && idle(a);
    }));
    driver.frame();
    ASSERT_TRUE(driver.click("Open project Bench"));
    ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
        return recordings_of(a, seeded.bench);
    })) << read_state(window.app());
    driver.frame();
    EXPECT_TRUE(shows(driver, "Recordings \u00b7 Read-only"));
    EXPECT_TRUE(driver.find("\u2039 Projects"));
    const CollaborationReadState& reads = window.app().collaboration_reads;
    ASSERT_EQ(reads.loaded_recordings.size(), 6u);
    for (const Recording& r : reads.loaded_recordings) {
        const std::string summary = ui::recording_summary_line(r);
        EXPECT_TRUE(driver.find(ui::recording_row_label(r, summary))) << summary;
    }
    EXPECT_TRUE(driver.find("Hidden run \u00b7 Capture ended cleanly \u00b7 View unavailable"));
    driver.screenshot("collab_recordings_list");

    // A recording without view permission: its row does nothing, its menu still works.
    const std::size_t before = browser.recorded.size();
    ASSERT_TRUE(driver.click("Hidden run \u00b7 Capture ended cleanly \u00b7 View unavailable"));
    EXPECT_EQ(browser.recorded.size(), before);
    ASSERT_TRUE(driver.click("\u2026###Recording actions for Hidden run"));
    ASSERT_TRUE(driver.click("Access"));
    EXPECT_TRUE(browser.holds<cmd::OpenRecordingAdministration>());
    // The members and access window it opened is closed again before the details.
    driver.frames(2);
    driver.frame([](AppState& app) { reset_access_window_state(app.collaboration_view); });
    driver.frames(2);

    // Details from the view-only row's menu.
    ASSERT_TRUE(driver.click("\u2026###Recording actions for Look only"));
    const std::optional<ui::testing::FoundItem> dots =
        driver.find("\u2026###Recording actions for Look only");
    ASSERT_TRUE(dots);
    ASSERT_TRUE(driver.click("Details"));
    driver.frame();
    EXPECT_EQ(window.app().collaboration_view.details_recording_id,
              seeded.view_only.at("id").get<std::string>());
    EXPECT_TRUE(shows(driver, "Recording details"));
    EXPECT_TRUE(shows(driver, "View: permitted \u00b7 Download: denied"));
    // The body is as tall as its lines, well under the 360 points it may take.
    driver.frames(2);
    const ImGuiWindow* details_body = nullptr;
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (w->WasActive &&
            std::string_view(w->Name).find("##recording_details_body") != std::string_view::npos)
            details_body = w;
    ASSERT_NE(details_body, nullptr);
    EXPECT_LT(details_body->Size.y, 300.0f);
    EXPECT_EQ(details_body->ScrollMax.y, 0.0f);
    driver.screenshot("collab_recording_details");

    // Escape is refused while a popup is open over the dialog, and taken when none is.
    driver.frame([](AppState&) {
        ImGui::Begin(ui::kWorkspacePanelName);
        if (ImGui::BeginPopupModal("##recording_details")) {
            ImGui::OpenPopup("##probe_menu");
            if (ImGui::BeginPopup("##probe_menu"))
                ImGui::EndPopup();
            ImGui::EndPopup();
        }
        ImGui::End();
    });
    driver.press_key(ImGuiKey_Escape);
    EXPECT_TRUE(window.app().collaboration_view.details_recording_id);
    driver.frame([](AppState&) {
        ImGui::Begin(ui::kWorkspacePanelName);
        if (ImGui::BeginPopupModal("##recording_details")) {
            if (ImGui::BeginPopup("##probe_menu")) {
                ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
            ImGui::EndPopup();
        }
        ImGui::End();
    });
    driver.press_key(ImGuiKey_Escape);
    EXPECT_FALSE(window.app().collaboration_view.details_recording_id);
    driver.frame();
    EXPECT_EQ(ImGui::GetCurrentContext()->NavId, dots->id);
    EXPECT_FALSE(shows(driver, "Recording details"));

    // The recordings of a project with more than a page: by the service's cursor.
    ASSERT_TRUE(driver.click("\u2039 Projects"));
    driver.frames(2);
    ASSERT_TRUE(driver.click("Open project Archive"));
    ASSERT_TRUE(window.run_frames_until(
        [&](const AppState& a) { return recordings_of(a, seeded.archive); }));
    driver.frame();
    EXPECT_EQ(reads.loaded_recordings.size(), 16u);
    ASSERT_TRUE(reads.recordings_next_cursor);
    scroll_rows_to_end(driver);
    ASSERT_TRUE(driver.click("Next recordings"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.collaboration_reads.recordings_page_cursor && idle(a); }));
    EXPECT_EQ(reads.loaded_recordings.size(), 2u);
    driver.frame();
    EXPECT_FALSE(driver.find("Next recordings"));
    ASSERT_TRUE(driver.click("First recordings"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.collaboration_reads.recordings_page_cursor && idle(a);
    }));
    EXPECT_EQ(reads.loaded_recordings.size(), 16u);

    // A viewable recording's row hands over to the remote view, which shows its loading line
    // while its first read (held back by the service here) runs.
    window.seed().fault({{"method", "GET"},
                         {"path", "/v1/recordings/*"},
                         {"count", 1},
                         {"kind", "pass"},
                         {"hold", true}});
    driver.frame();
    const Recording first = reads.loaded_recordings.front();
    ASSERT_TRUE(driver.click(ui::recording_row_label(first, ui::recording_summary_line(first))));
    EXPECT_TRUE(browser.holds<cmd::OpenRemoteView>());
    driver.frame();
    EXPECT_TRUE(window.app().remote_view_tab);
    EXPECT_TRUE(shows(driver, "Loading the authorized remote recording\u2026"));
    EXPECT_TRUE(window.service().wait_for_held_requests());
    window.service().release_held_requests();
}

// A watched live stream whose tab is still loading: the browser shows the loading line and
// nothing else (the tab itself shows the stream loading), then the read state's error under
// it.
TEST(ProjectsBrowserFrames, ALoadingRemoteViewShowsOnlyItsLines) {
    FrameDriver driver(ui::testing::quiet_creation(), {700, 300});
    driver.frames(2);
    std::optional<ServiceError> error;
    // Where the page's content starts, the last item the panel added and the lower right
    // corner of all it added.
    ImVec2 start;
    ImRect last;
    ImVec2 reach;
    driver.draw_each_frame([&](AppState& app) {
        MonitorSession& monitor = app.monitor_set.monitors.front();
        monitor.remote_view_loading = true;
        app.monitor_set.active_monitor_id = monitor.id;
        app.remote_view_tab = RemoteViewTab{monitor.id, 5};
        app.live_sharing.open_stream_invitation = LiveInvitation{};
        app.collaboration_reads.last_error = error;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(700, 300));
        ImGui::Begin("Browser page", nullptr, ImGuiWindowFlags_NoDecoration);
        WorkspaceOutputs outputs;
        ui::projects_browser_panel(app, true, outputs);
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        start = window->DC.CursorStartPos;
        last = GImGui->LastItemData.Rect;
        reach = window->DC.CursorMaxPos;
        ImGui::End();
        // The frame's own steps never see the tab, so they start no read for it.
        app.remote_view_tab.reset();
        app.live_sharing.open_stream_invitation.reset();
        app.collaboration_reads.last_error.reset();
    });
    driver.frame();
    EXPECT_TRUE(shows(driver, "Loading the authorized remote recording\u2026"));
    // The line alone, where the content starts: nothing beside it or below it.
    EXPECT_EQ(last.Min.x, start.x);
    EXPECT_EQ(last.Min.y, start.y);
    EXPECT_EQ(reach.x, last.Max.x);
    EXPECT_EQ(reach.y, last.Max.y);

    error = ServiceError::http_status(503);
    driver.screenshot("collab_remote_view_loading");
    EXPECT_TRUE(shows(driver, format_service_error(*error)));
    // The error's line under it, the last of the page.
    EXPECT_EQ(last.Min.x, start.x);
    EXPECT_GT(last.Min.y, start.y);
    EXPECT_EQ(reach.y, last.Max.y);
}

// Signed in with one page of projects loaded, the browser then meets the service's faults.
struct FaultedBrowser {
    FaultedBrowser() {
        lab = window.seed().organization("Lab");
        bench = window.seed().project(lab, "Bench");
        window.seed().stored_recording(bench, "Clean end", "boot\n",
                                       {{"sealed", true}, {"final_clean", true}});
        EXPECT_TRUE(window.sign_in_with_static_token());
        open_projects(window.driver());
        EXPECT_TRUE(window.run_frames_until([](const AppState& a) {
            return !a.collaboration_reads.loaded_projects.empty() && idle(a);
        }));
        window.driver().frame();
    }
    // Adds the fault, clicks `control` and waits for the read to end.
    void refresh_with(const nlohmann::json& fault, const char* control = "Refresh") {
        window.seed().clear_faults();
        window.seed().fault(fault);
        ASSERT_TRUE(window.driver().click(control));
        ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
            return idle(a) && a.collaboration_reads.last_error;
        })) << read_state(window.app());
        window.driver().frame();
    }
    bool shows(std::string_view text) { return window.shows(text); }

    RecordedBrowser browser;
    SignedInWindow window;
    std::string lab;
    std::string bench;
};

TEST(ProjectsBrowserFrames, ErrorLinesKeepOrHideTheLists) {
    FaultedBrowser f;
    FrameDriver& driver = f.window.driver();
    const nlohmann::json projects_get = {{"method", "GET"}, {"path", "/v1/projects"}, {"count", 1}};

    // A 503 on the projects page after the account was read, and a projects reply cut short:
    // the projects shown stay under the amber note.
    nlohmann::json unavailable = projects_get;
    unavailable.update({{"kind", "reply"}, {"status", 503}});
    nlohmann::json cut_page = projects_get;
    cut_page.update({{"kind", "truncate"}});
    for (const nlohmann::json& fault : {unavailable, cut_page}) {
        SCOPED_TRACE(fault.dump());
        f.refresh_with(fault);
        EXPECT_TRUE(f.shows("Could not refresh projects. ")) << driver.text();
        EXPECT_TRUE(f.shows("Previous results \u00b7 Use Refresh to retry")) << driver.text();
        EXPECT_TRUE(driver.find("Open project Bench")) << read_state(f.window.app());
    }
    driver.screenshot("collab_projects_refresh_failed_previous_results");

    // A 429 with a Failure body, and a body cut short, on the account read: the read fails
    // whole and the projects stay under the amber note.
    const nlohmann::json me_get = {{"method", "GET"}, {"path", "/v1/me"}, {"count", 1}};
    nlohmann::json quota = me_get;
    quota.update({{"kind", "failure"}, {"code", "quota_exceeded"}});
    f.refresh_with(quota);
    EXPECT_TRUE(f.shows("Could not refresh projects. ")) << driver.text();
    EXPECT_TRUE(f.shows("Previous results \u00b7 Use Refresh to retry"));
    EXPECT_TRUE(driver.find("Open project Bench"));
    nlohmann::json cut = me_get;
    cut.update({{"kind", "truncate"}});
    f.refresh_with(cut);
    EXPECT_TRUE(f.shows("Could not refresh projects. ")) << driver.text();
    EXPECT_TRUE(f.shows("Previous results \u00b7 Use Refresh to retry"));
    EXPECT_TRUE(driver.find("Open project Bench"));

    // Loading: a slow read shows the spinner row.
    nlohmann::json slow = projects_get;
    slow.update({{"kind", "pass"}, {"hold", true}});
    f.window.seed().clear_faults();
    f.window.seed().fault(slow);
    ASSERT_TRUE(driver.click("Refresh"));
    driver.frame();
    EXPECT_TRUE(f.shows("Loading shared data\u2026"));
    EXPECT_TRUE(f.window.service().wait_for_held_requests());
    f.window.seed().clear_faults();
    ASSERT_TRUE(f.window.run_frames_until(idle));

    // Unavailable: the line alone, no lists.
    nlohmann::json gone = projects_get;
    gone.update({{"kind", "reply"}, {"status", 404}, {"body", {{"code", "not_found"}}}});
    f.refresh_with(gone);
    EXPECT_TRUE(f.shows("Projects are unavailable for this account."));
    EXPECT_FALSE(driver.find("Open project Bench"));
    EXPECT_FALSE(f.shows("Previous results"));

    // Sign-in required while the session is held: the line, the sign-in buttons and the
    // local capture line, no lists.
    ASSERT_TRUE(driver.click("Refresh"));
    ASSERT_TRUE(f.window.run_frames_until([](const AppState& a) {
        return !a.collaboration_reads.loaded_projects.empty() && idle(a);
    }));
    f.window.app().collaboration_reads.last_error =
        ServiceError::of(ServiceError::Kind::SignInRequired);
    driver.frame();
    EXPECT_TRUE(f.shows("Sign in again to view shared projects."));
    EXPECT_TRUE(f.shows("Local capture remains available"));
    EXPECT_TRUE(driver.find("Sign in again"));
    EXPECT_FALSE(driver.find("Open project Bench"));

    // A token the service no longer takes ends the session: the prompt offers "Sign in again".
    f.window.app().collaboration_reads.last_error.reset();
    f.window.seed().clear_faults();
    f.window.seed().fault({{"method", "GET"},
                           {"path", "/v1/me"},
                           {"count", 1},
                           {"kind", "reply"},
                           {"status", 401},
                           {"body", {{"code", "unauthorized"}}}});
    ASSERT_TRUE(driver.click("Refresh"));
    ASSERT_TRUE(f.window.run_frames_until(
        [](const AppState& a) { return !a.collaboration_reads.sign_in_credential && idle(a); }));
    driver.frame();
    EXPECT_TRUE(f.shows("Sign in to view shared projects"));
}

TEST(ProjectsBrowserFrames, ARefusedRecordingsPageKeepsThePreviousList) {
    FaultedBrowser f;
    FrameDriver& driver = f.window.driver();
    const std::string other = f.window.seed().project(f.lab, "Other");
    const nlohmann::json foreign =
        f.window.seed().stored_recording(other, "Elsewhere", "x\n", {{"sealed", true}});
    ASSERT_TRUE(driver.click("Open project Bench"));
    ASSERT_TRUE(
        f.window.run_frames_until([&](const AppState& a) { return recordings_of(a, f.bench); }));
    driver.frame();
    // A page of Bench that lists a recording of another project.
    nlohmann::json fault = {
        {"method", "GET"},
        {"path", "/v1/projects/" + f.bench + "/recordings"},
        {"count", 1},
        {"kind", "reply"},
        {"status", 200},
        {"body", {{"recordings", {foreign}}, {"has_more", false}, {"next_after", nullptr}}}};
    f.refresh_with(fault);
    EXPECT_TRUE(
        f.shows("Could not refresh recordings. The service returned a recording outside "
                "the requested page."));
    EXPECT_TRUE(f.shows("Previous results \u00b7 Use Refresh to retry"));
    ASSERT_EQ(f.window.app().collaboration_reads.loaded_recordings.size(), 1u);
    EXPECT_EQ(f.window.app().collaboration_reads.loaded_recordings[0].title, "Clean end");
}

// A click whose three frames each start with an install-and-close pending (the frame
// withdraws one that no exit follows).
bool click_while_installing(SignedInWindow& window, const std::string& label) {
    FrameDriver& driver = window.driver();
    const std::optional<ui::testing::FoundItem> item = driver.find(label);
    if (!item)
        return false;
    for (int step = 0; step < 3; ++step) {
        if (step == 0)
            driver.move_mouse(item->centre());
        else
            driver.mouse_button(step == 1);
        window.app().software_update.install_on_exit = true;
        driver.frame();
    }
    return true;
}

TEST(ProjectsBrowserFrames, InstallAndCloseLeavesOnlyTheWayBackToProjects) {
    FaultedBrowser f;
    FrameDriver& driver = f.window.driver();
    ASSERT_TRUE(driver.click("Open project Bench"));
    ASSERT_TRUE(
        f.window.run_frames_until([&](const AppState& a) { return recordings_of(a, f.bench); }));
    driver.frame();
    f.window.app().software_update.install_on_exit = true;
    driver.frame();
    f.browser.recorded.clear();
    const Recording clean = f.window.app().collaboration_reads.loaded_recordings.front();
    for (const std::string& control :
         {std::string("Refresh"),
          ui::recording_row_label(clean, ui::recording_summary_line(clean))})
        ASSERT_TRUE(click_while_installing(f.window, control)) << control;
    for (const CollaborationCommand& c : f.browser.recorded)
        ADD_FAILURE() << "recorded command " << c.index();
    ASSERT_TRUE(click_while_installing(f.window, "\u2039 Projects"));
    ASSERT_EQ(f.browser.recorded.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<cmd::BrowseProjects>(f.browser.recorded[0]));
}

// The right edge of the window that holds `item`, where its content is cut off.
float content_right_edge(FrameDriver& driver, const ui::testing::FoundItem& item) {
    float right = 0.0f;
    driver.frame([&](AppState&) {
        if (const ImGuiWindow* w = ImGui::FindWindowByName(item.window.c_str()))
            right = w->InnerClipRect.Max.x;
    });
    return right;
}

// In a narrow window the browser's rows wrap: signed out, the sign-in buttons and "Server &
// Sign-In…"; signed in to a trial server, its badge and "Connect Organization Server…". No
// control stands beyond the panel's right edge.
TEST(ProjectsBrowserFrames, RowsWrapInANarrowWindow) {
    RecordedBrowser browser;
    SignedInWindow window;
    window.start();
    FrameDriver& driver = window.driver();
    window.app().google_broker_issuer = "https://broker.example.test";
    driver.resize(340, 640);
    open_projects(driver);
    driver.frame();
    ASSERT_TRUE(shows(driver, "Sign in to view shared projects"));
    const auto sign_in = driver.find("Sign in");
    const auto server = driver.find("Server & Sign-In\u2026");
    ASSERT_TRUE(sign_in && server);
    EXPECT_GE(server->min.y, sign_in->max.y);  // on a line of its own
    const float right = content_right_edge(driver, *sign_in);
    for (const char* label : {"Sign in", "Continue with Google", "Server & Sign-In\u2026"}) {
        const auto item = driver.find(label);
        ASSERT_TRUE(item) << label;
        EXPECT_LE(item->max.x, right) << label;
    }
    driver.screenshot("collab_projects_signed_out_narrow");

    driver.resize(1200, 800);
    driver.frame();
    ASSERT_TRUE(sign_in_to_the_bench_browser(window));
    ASSERT_TRUE(window.app().collaboration_reads.server_info);
    window.app().collaboration_reads.server_info->deployment_mode = DeploymentMode::Trial;
    driver.resize(340, 640);
    driver.frames(2);
    const auto connect = driver.find("Connect Organization Server\u2026");
    ASSERT_TRUE(connect) << driver.text();
    EXPECT_LE(connect->max.x, content_right_edge(driver, *connect));
    driver.screenshot("collab_projects_trial_server_narrow");
}

// A dialog placed in the browser's frame stands below the browser's header rows: the
// remembered host area begins under the recordings heading row, and "Uploads" opens there.
TEST(ProjectsBrowserFrames, DialogsStandBelowTheHeaderRows) {
    RecordedBrowser browser;
    SignedInWindow window;
    ASSERT_TRUE(sign_in_to_the_bench_browser(window));
    FrameDriver& driver = window.driver();
    ASSERT_TRUE(driver.click("Open project Bench"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.collaboration_reads.selected_project && idle(a); }));
    driver.frame();
    const auto refresh = driver.find("Refresh");  // the recordings heading row's
    ASSERT_TRUE(refresh);
    ScreenRect placed;
    driver.frame([&](AppState&) { placed = ui::dialog_rect_in_host_area(); });
    EXPECT_GE(placed.min_y, refresh->max.y);

    window.app().upload_status.queue_open = true;
    float uploads_top = 0.0f;
    driver.frame();
    driver.frame([&](AppState&) {
        if (const ImGuiWindow* uploads = ImGui::FindWindowByName("Uploads"))
            uploads_top = uploads->Pos.y;
    });
    EXPECT_GE(uploads_top, refresh->max.y);
    driver.screenshot("collab_uploads_from_browser");
}

TEST(WorkspaceNavigationFrames, ExpandedAndNarrowForms) {
    RecordedBrowser browser;
    SignedInWindow window;
    ASSERT_TRUE(sign_in_to_the_bench_browser(window));
    FrameDriver& driver = window.driver();
    driver.frame();
    for (const char* text : {"Shared workspace", "Open monitors"})
        EXPECT_TRUE(window.shows(text)) << text;
    EXPECT_TRUE(driver.find_in(ui::kLeftPanelName, "Members & access"));
    ASSERT_TRUE(driver.click("Open project Bench"));
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.collaboration_reads.selected_project && idle(a); }));
    driver.frame();
    ASSERT_TRUE(driver.find_in(ui::kLeftPanelName, "Projects"));
    driver.screenshot("collab_workspace_list_expanded");

    // Narrow: the Projects button and the "Workspace" menu, nothing else.
    driver.resize(860, 700);
    driver.frames(2);
    EXPECT_FALSE(window.shows("Shared workspace"));
    EXPECT_FALSE(driver.find_in(ui::kLeftPanelName, "Members & access"));
    ASSERT_TRUE(driver.find("##icon"));  // the Projects button
    ASSERT_TRUE(driver.click(" ###workspace_menu"));
    driver.screenshot("collab_workspace_list_narrow");
    ASSERT_TRUE(driver.click("##Monitor 1"));
    EXPECT_FALSE(window.app().projects_view);
}

}  // namespace
}  // namespace morvel::testing
