// The remote window's tools against the test service, in the program's frames: the
// loaded-record search and its levels narrow the list and "Clear" restores it, a record at the
// 64 KiB bound is inspected page by page and copied to the window system's clipboard, Pause
// stops the automatic reads and "Read next page" reads once, "Close view" returns to the
// recordings; the teammate presents a location that the window joins and follows, with
// "Leave follow" restoring the personal view; and a refused or failed start of presenting keeps
// its reason shown through the periodic refreshes.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

#include "app/shell/app_state.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/collaboration/projects/projects_browser_panel.hpp"
#include "ui/collaboration/remote/loaded_records_search.hpp"
#include "ui/collaboration/remote/menu_clicks.hpp"
#include "ui/collaboration/remote/record_inspector.hpp"
#include "ui/collaboration/remote/recording_collaboration.hpp"
#include "ui/collaboration/remote/remote_toolbar.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/collaboration/workspace_panel.hpp"

namespace morvel::testing {
namespace {

using namespace std::chrono_literals;
using ui::testing::FrameDriver;

// Five lines of each level, and then a line past the 64 KiB bound of the parser.
std::string device_lines(int first, int count) {
    static const char* kLines[] = {"ERROR pump stalled", "WARN pump pressure low", "INFO heartbeat",
                                   "DEBUG tick",         "VERBOSE rx frame",       "boot stage ok"};
    std::string text;
    for (int i = first; i < first + count; ++i)
        text += std::string(kLines[i % 6]) + " " + std::to_string(i) + "\n";
    return text;
}

struct RemoteToolsRig {
    RemoteToolsRig() {
        ui::workspace_screens() = {[](AppState& app, bool shown, WorkspaceOutputs& out) {
            ui::projects_browser_panel(app, shown, out);
        }};
        organization = window.seed().organization("Lab");
        project = window.seed().project(organization, "Bench");
    }
    ~RemoteToolsRig() { ui::workspace_screens().clear(); }

    std::uint64_t serial() { return *window.app().collaboration_view.view_state_serial; }
    std::string collaboration_window() { return ui::recording_collaboration_window_name(serial()); }
    std::string inspector_window() { return ui::record_inspector_window_name(serial()); }

    bool shows(std::string_view text) {
        return window.driver().text().find(text) != std::string::npos;
    }

    std::size_t loaded(const AppState& a) {
        const auto& view = a.collaboration_reads.open_remote_view;
        return view ? view->snapshot.rows.size() : 0;
    }

    // Signs in, opens the project and the recording `title` from its row, and waits until the
    // window shows `records` loaded records under the default filter.
    void open(const std::string& title, std::size_t records) {
        ASSERT_TRUE(window.sign_in_with_static_token());
        FrameDriver& driver = window.driver();
        driver.frame(
            [](AppState& a) { a.frame.actions.push_back(session_action::OpenProjects{}); });
        ASSERT_TRUE(window.run_frames_until(
            [](const AppState& a) { return !a.collaboration_reads.loaded_projects.empty(); }));
        driver.frame();
        ASSERT_TRUE(driver.click("Open project Bench"));
        ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
            return !a.collaboration_reads.loaded_recordings.empty() &&
                   !ui::browser_read_busy(a.collaboration_reads);
        }));
        driver.frame();
        const auto& recordings = window.app().collaboration_reads.loaded_recordings;
        const auto found = std::find_if(recordings.begin(), recordings.end(),
                                        [&](const Recording& r) { return r.title == title; });
        ASSERT_NE(found, recordings.end());
        const Recording recording = *found;
        ASSERT_TRUE(driver.click(
            ui::recording_row_label(recording, ui::recording_summary_line(recording))));
        ASSERT_TRUE(window.run_frames_until(
            [&](const AppState& a) {
                return loaded(a) == records && a.investigation.filter_result &&
                       a.investigation.filter_result->match_count == records &&
                       a.collaboration_view.remote_window_open;
            },
            30s))
            << loaded(window.app()) << " loaded";
        driver.frames(2);
    }

    // Gives `who` the present permission on the recording `recording_id`.
    void grant_present(const std::string& recording_id, const ServicePrincipal& who) {
        window.service().control("PUT", "presenter-grants",
                                 {{"recording_id", recording_id},
                                  {"issuer", who.issuer},
                                  {"subject", who.subject},
                                  {"can_present", true}});
    }

    // A clean 30-line recording "Overnight" that the window's operator may present, opened and
    // joined; its id.
    std::string open_joined_overnight() {
        const std::string recording_id =
            window.seed()
                .recording(project, "Overnight", device_lines(0, 30), RecordingEnd::Clean)
                .at("id");
        grant_present(recording_id, window.principal());
        open("Overnight", 30);
        join();
        return recording_id;
    }

    // Opens the collaboration window from "Collaborate…" and joins through it.
    void join() {
        FrameDriver& driver = window.driver();
        ASSERT_TRUE(driver.click(ui::kCollaborateButton));
        driver.frame();
        ASSERT_TRUE(driver.click_in(collaboration_window(), ui::kJoinCollaborationButton));
        ASSERT_TRUE(window.run_frames_until(
            [](const AppState& a) { return a.presence.lease && a.presence.can_present; }));
    }

    // Clicks the start button `label` until an attempt to present runs or `answered` holds.
    bool present(std::string_view label, bool (*answered)(const AppState&)) {
        return window.click_presence_button_until(
            collaboration_window(), label, [answered](const AppState& a) {
                return answered(a) || (a.presence.worker && a.presence.worker->acquires_presenter);
            });
    }

    // Runs the window's frames until the presence session has finished `count` more of its
    // operations (its periodic refreshes while nothing else is asked), calling `each` after
    // every frame; false when they did not finish.
    bool through_presence_operations(int count, const std::function<void()>& each) {
        int finished = 0;
        bool running = window.app().presence.worker.has_value();
        return window.run_frames_until(
            [&](const AppState& a) {
                each();
                if (running && !a.presence.worker)
                    ++finished;
                running = a.presence.worker.has_value();
                return finished >= count;
            },
            60s);
    }

    SignedInWindow window;
    std::string organization;
    std::string project;
};

// The teammate's presence on the recording under `base` ("recordings/<id>/") and the
// presentation he holds.
struct TeammatePresentation {
    std::string lease_id;
    std::string fence;
};

TeammatePresentation teammate_presents(const Teammate& bob, const std::string& base) {
    const nlohmann::json lease = bob.expect(
        "POST", base + "presence",
        nlohmann::ordered_json{{"client_instance_id", "0123456789abcdef0123456789abcdef"}});
    const std::string lease_id = lease.at("lease_id");
    const nlohmann::json presenter =
        bob.expect("POST", base + "presenter",
                   nlohmann::ordered_json{{"acquisition_id", "fedcba9876543210fedcba9876543210"},
                                          {"presence_lease_id", lease_id}});
    return {lease_id, presenter.at("fence_id")};
}

std::string presence_error(const AppState& app) {
    return app.presence.last_error ? format_presence_error(*app.presence.last_error) : "-";
}

TEST(RemoteToolsService, FilterInspectCopyPauseReadOnceAndCloseTheView) {
    RemoteToolsRig t;
    std::string text = device_lines(0, 30);
    const std::string large = "LARGE " + std::string(70000, 'x') + "\n";
    text += large;
    const nlohmann::json seeded =
        t.window.seed().recording(t.project, "Pump soak", text, RecordingEnd::Open);
    const std::string recording_id = seeded.at("id");
    // The long line becomes two records at the parser's bound.
    t.open("Pump soak", 32);
    FrameDriver& driver = t.window.driver();
    AppState& app = t.window.app();
    EXPECT_TRUE(t.shows("32 loaded · Loaded window · Line times unknown"));

    // Typing narrows the list and the summary to the matches.
    ASSERT_TRUE(driver.click("##loaded_search"));
    driver.type_text("pump");
    ASSERT_TRUE(t.window.run_frames_until(
        [&](const AppState&) { return t.shows("10 matches / 32 loaded"); }));
    // Every level unticked: nothing matches; "Clear" gives back all of it in one change.
    ASSERT_TRUE(driver.click(ui::kLevelsButton));
    for (const char* tag : {"ERR", "WRN", "INF", "DBG", "VRB", "LOG"})
        ASSERT_TRUE(ui::testing::click_in_menu(driver, tag)) << tag;
    ASSERT_TRUE(driver.click("##loaded_search"));  // outside the menu: it closes
    ASSERT_TRUE(t.window.run_frames_until([&](const AppState&) {
        return t.shows("0 matches / 32 loaded") && t.shows("No loaded records match");
    }));
    ASSERT_TRUE(driver.click(ui::kClearFilterButton));
    EXPECT_EQ(app.investigation.filter, LoadedRecordFilter{});
    ASSERT_TRUE(t.window.run_frames_until(
        [&](const AppState&) { return t.shows("32 loaded · Loaded window"); }));

    // The record at the bound: found by its text, opened with a double-click.
    ASSERT_TRUE(driver.click("##loaded_search"));
    driver.type_text("LARGE");
    ASSERT_TRUE(t.window.run_frames_until(
        [&](const AppState&) { return t.shows("1 matches / 32 loaded"); }));
    // The open recording grows and is read again each second; each read that adds records
    // filters them again. The list stands still while those reads and filter runs come and go,
    // so that a double-click lands on the row it began on: over two reads that added records
    // and frames drawn while their filter ran, the row never moves.
    int next_line = 100;  // lines appended from 100 on, one record each
    const auto grow = [&] {
        t.window.operator_actor().append(recording_id, device_lines(next_line, 3));
        next_line += 3;
    };
    {
        const std::optional<ui::testing::FoundItem> row = driver.find("##row");
        ASSERT_TRUE(row.has_value());
        std::size_t loaded_before = t.loaded(app);
        int grown = 0;
        int filtering_frames = 0;
        grow();
        ASSERT_TRUE(t.window.run_frames_until([&](const AppState& a) {
            const std::optional<ui::testing::FoundItem> now = driver.find("##row");
            EXPECT_TRUE(now.has_value() && now->min.y == row->min.y)
                << "the row moved from " << row->min.y << " to " << (now ? now->min.y : -1.0f);
            filtering_frames += a.investigation.filter_worker.has_value() ? 1 : 0;
            if (t.loaded(a) != loaded_before) {
                loaded_before = t.loaded(a);
                ++grown;
                grow();
            }
            return (grown >= 2 && filtering_frames >= 1) || ::testing::Test::HasFailure();
        }));
        ASSERT_FALSE(::testing::Test::HasFailure());
    }
    ASSERT_TRUE(ui::testing::double_click_first_row(driver));
    ASSERT_TRUE(app.collaboration_view.inspected_record);
    const SharedLogRecord record = app.collaboration_view.inspected_record->record;
    ASSERT_TRUE(t.window.run_frames_until([](const AppState& a) {
        return a.investigation.inspection_page && !a.investigation.inspection_worker &&
               !a.investigation.pending_inspection;
    }));
    driver.frame();
    const std::uint64_t pages = app.investigation.inspection_page->page_count;
    EXPECT_GE(pages, 8u);
    EXPECT_TRUE(
        t.shows("Loaded record " + std::to_string(record->id + 1) + " · Line time unknown"));
    EXPECT_TRUE(t.shows("Message · Page 1 of " + std::to_string(pages)));
    EXPECT_TRUE(t.shows(ui::kLargeRecordNote));
    ASSERT_TRUE(driver.click_in(t.inspector_window(), ui::kNextPageButton));
    ASSERT_TRUE(t.window.run_frames_until([](const AppState& a) {
        return a.investigation.inspection_page && a.investigation.inspection_page->page_index == 1;
    }));
    ASSERT_TRUE(driver.click_in(t.inspector_window(), ui::kRawRecordViewButton));
    ASSERT_TRUE(t.window.run_frames_until([](const AppState& a) {
        return a.investigation.inspection_page && a.investigation.inspection_page->is_raw_page;
    }));
    driver.frame();
    EXPECT_TRUE(t.shows("Raw record · Page"));
    ASSERT_TRUE(driver.click_in(t.inspector_window(), ui::kInspectorCopyButton));
    ASSERT_TRUE(t.window.run_frames_until(
        [&](const AppState&) { return driver.clipboard().size() == record->raw().size(); }));
    EXPECT_EQ(driver.clipboard(), std::string(record->raw()));
    ASSERT_TRUE(driver.click_in(t.inspector_window(), ui::kInspectorCloseButton));
    EXPECT_FALSE(app.collaboration_view.inspected_record);
    ASSERT_TRUE(driver.click(ui::kClearFilterButton));
    driver.frames(2);  // the toolbar moves left where "Clear" was

    // Paused: appended records stay unread; "Read next page" reads them once.
    ASSERT_TRUE(driver.click(ui::kPauseButton));
    ASSERT_FALSE(app.collaboration_view.incoming_records_enabled);
    driver.frame();
    EXPECT_TRUE(t.shows("· Incoming paused"));
    // A read asked for before the pause still delivers; none follows it.
    ASSERT_TRUE(t.window.run_frames_until(
        [](const AppState& a) { return !collaboration_read_pending(a.collaboration_reads); }));
    const std::size_t before_pause = t.loaded(app);
    t.window.operator_actor().append(recording_id, device_lines(30, 6));
    t.window.run_frames_until([](const AppState&) { return false; }, 2500ms);
    EXPECT_EQ(t.loaded(app), before_pause);
    ASSERT_TRUE(driver.click(ui::kMoreButton));
    ASSERT_TRUE(ui::testing::click_in_menu(driver, ui::kReadNextPageItem));
    const std::size_t all_records = 32 + static_cast<std::size_t>(next_line - 100) + 6;
    ASSERT_TRUE(t.window.run_frames_until([&](const AppState& a) {
        return t.loaded(a) == all_records;
    })) << t.loaded(app);
    t.window.operator_actor().append(recording_id, device_lines(36, 6));
    t.window.run_frames_until([](const AppState&) { return false; }, 2500ms);
    EXPECT_EQ(t.loaded(app), all_records);

    // "Close view": back to the project's recordings.
    ASSERT_TRUE(driver.click(ui::kMoreButton));
    ASSERT_TRUE(ui::testing::click_in_menu(driver, ui::kCloseViewItem));
    ASSERT_TRUE(t.window.run_frames_until([](const AppState& a) {
        return !a.collaboration_reads.open_remote_view && !a.remote_view_tab;
    }));
    driver.frames(2);
    EXPECT_FALSE(t.shows("Pump soak"));
    // The view's tab is gone; the projects workspace still holds the project's recordings.
    driver.frame([](AppState& a) { a.frame.actions.push_back(session_action::OpenProjects{}); });
    driver.frames(2);
    const Recording& first = app.collaboration_reads.loaded_recordings.front();
    EXPECT_TRUE(driver.find(ui::recording_row_label(first, ui::recording_summary_line(first))));
}

TEST(RemoteToolsService, JoinFollowTheTeammatesLocationAndLeaveFollowRestoresThePersonalView) {
    RemoteToolsRig t;
    Teammate& bob = t.window.teammate();
    t.window.seed().member(t.organization, bob, t.project, "read");
    const nlohmann::json seeded = t.window.seed().recording(
        t.project, "Overnight", device_lines(0, 300), RecordingEnd::Clean);
    const std::string recording_id = seeded.at("id");
    t.grant_present(recording_id, bob.principal());
    t.open("Overnight", 300);
    FrameDriver& driver = t.window.driver();
    AppState& app = t.window.app();
    ASSERT_TRUE(app.collaboration_view.top_visible_record);
    const std::uint64_t personal_top = *app.collaboration_view.top_visible_record;
    EXPECT_GT(personal_top, 250u);  // stuck to the bottom

    // Bob joins, presents and publishes record 101 under the default filter.
    const std::string base = "recordings/" + recording_id + "/";
    const auto [lease_id, fence] = teammate_presents(bob, base);
    nlohmann::ordered_json anchor;
    anchor["epoch"] = seeded.at("epoch").is_string()
                          ? seeded.at("epoch").get<std::string>()
                          : std::to_string(seeded.at("epoch").get<std::uint64_t>());
    anchor["parser_version"] = "morvel-line-v1";
    anchor["record_sequence"] = "101";
    anchor["recording_id"] = recording_id;
    anchor["stream_id"] = seeded.at("stream_id");
    nlohmann::ordered_json update;
    update["anchor"] = anchor;
    update["expected_revision"] = "1";
    update["filters"] = nlohmann::ordered_json{
        {"levels", {"Error", "Warn", "Info", "Debug", "Verbose", "Log"}}, {"query", ""}};
    update["presence_lease_id"] = lease_id;
    bob.expect("PUT", base + "presenter/" + fence, update);

    // The window joins and follows.
    ASSERT_TRUE(driver.click(ui::kCollaborateButton));
    driver.frame();
    ASSERT_TRUE(driver.click_in(t.collaboration_window(), ui::kJoinCollaborationButton));
    ASSERT_TRUE(t.window.run_frames_until([](const AppState& a) {
        return a.presence.lease && a.presence.presenter;
    })) << (app.presence.last_error ? format_presence_error(*app.presence.last_error) : "-");
    driver.frames(2);
    EXPECT_TRUE(t.shows("Joined · 2 current participants"));
    EXPECT_TRUE(t.shows("Presenter active"));
    ASSERT_TRUE(t.window.click_presence_button_until(
        t.collaboration_window(), ui::kFollowPresenterButton,
        [](const AppState& a) { return a.presence.follow.has_value(); }));
    ASSERT_TRUE(t.window.run_frames_until([](const AppState& a) {
        return a.presence.follow && a.collaboration_view.top_visible_record == 100u;
    })) << app.collaboration_view.top_visible_record.value_or(0);
    driver.frame();
    EXPECT_TRUE(t.shows("Following presenter · Loaded record 101 · Incoming paused"));
    EXPECT_TRUE(t.shows("Presenter location: Loaded record 101"));

    // Closing the collaboration window keeps following; "Leave follow" in the window's follow
    // row gives the personal view back.
    EXPECT_TRUE(t.shows("Closing keeps you joined"));
    ASSERT_TRUE(driver.click_in(t.collaboration_window(), ui::kCollaborationCloseButton));
    driver.frames(2);
    EXPECT_TRUE(app.presence.follow);
    ASSERT_TRUE(driver.click(ui::kLeaveFollowButton));
    ASSERT_TRUE(t.window.run_frames_until([&](const AppState& a) {
        return !a.presence.follow && a.collaboration_view.top_visible_record == personal_top;
    })) << app.collaboration_view.top_visible_record.value_or(0)
        << " personal " << personal_top << " follow " << app.presence.follow.has_value()
        << " notice " << app.presence.notice.value_or("-");
    EXPECT_TRUE(app.collaboration_view.incoming_records_enabled);
    bob.request("DELETE", base + "presence/" + lease_id);
}

// A start of presenting whose worker never starts fails before the service answered: the
// section offers "Retry starting presentation", and the retry presents.
TEST(RemoteToolsService, AStartThatFailsBeforeTheServiceAnswersOffersTheRetry) {
    RemoteToolsRig t;
    const nlohmann::json seeded =
        t.window.seed().recording(t.project, "Overnight", device_lines(0, 30), RecordingEnd::Clean);
    t.grant_present(seeded.at("id"), t.window.principal());
    t.open("Overnight", 30);
    FrameDriver& driver = t.window.driver();
    AppState& app = t.window.app();
    t.join();

    // Every presenter acquisition finds no thread to run on; the other operations run.
    app.presence.starter =
        [&app](SharedPresenceViewLink link,
               PresenceOperation operation) -> Result<PresenceWorker, PresenceError> {
        if (std::holds_alternative<PresenceOperation::AcquirePresenter>(operation.value))
            return err(PresenceError::service(ServiceError::of(ServiceError::Kind::WorkerStopped)));
        return start_presence_worker(std::move(link), std::move(operation), app.presence.os);
    };
    ASSERT_TRUE(t.window.click_presence_button_until(
        t.collaboration_window(), ui::kStartPresentingButton,
        [](const AppState& a) { return a.presence.presentation_failed; }));
    driver.frames(2);
    EXPECT_TRUE(t.shows(ui::kRetryPresentingButton));
    EXPECT_FALSE(t.shows(ui::kStartPresentingButton));
    EXPECT_FALSE(app.presence.presentation);
    driver.screenshot("collab_recording_collaboration_retry");

    app.presence.starter = nullptr;
    // Taken once the acquisition runs; its answer comes a round trip later.
    ASSERT_TRUE(t.window.click_presence_button_until(
        t.collaboration_window(), ui::kRetryPresentingButton, [](const AppState& a) {
            return a.presence.presentation ||
                   (a.presence.worker && a.presence.worker->acquires_presenter);
        }));
    ASSERT_TRUE(t.window.run_frames_until([](const AppState& a) {
        return a.presence.presentation.has_value();
    })) << presence_error(app);
    driver.frames(2);
    EXPECT_FALSE(app.presence.presentation_failed);
    EXPECT_TRUE(t.shows("You are presenting"));
}

// Start presenting while the teammate presents is refused: the reason in red at the top of the
// section, the status line and the amber "Collaborate…" stay through the periodic refreshes.
// Once a refresh shows his presentation gone, the reason goes, and presenting is taken.
TEST(RemoteToolsService, ARefusalToPresentStaysThroughTheRefreshesWhileItHolds) {
    RemoteToolsRig t;
    Teammate& bob = t.window.teammate();
    t.window.seed().member(t.organization, bob, t.project, "read");
    const std::string recording_id =
        t.window.seed()
            .recording(t.project, "Overnight", device_lines(0, 30), RecordingEnd::Clean)
            .at("id");
    t.grant_present(recording_id, bob.principal());
    t.grant_present(recording_id, t.window.principal());
    const std::string base = "recordings/" + recording_id + "/";
    const TeammatePresentation his = teammate_presents(bob, base);
    t.open("Overnight", 30);
    FrameDriver& driver = t.window.driver();
    AppState& app = t.window.app();
    t.join();
    ASSERT_TRUE(t.window.run_frames_until(
        [](const AppState& a) { return a.presence.presenter.has_value(); }));

    const auto failed = [](const AppState& a) { return a.presence.presentation_failed; };
    ASSERT_TRUE(t.present(ui::kStartPresentingButton, failed));
    ASSERT_TRUE(t.window.run_frames_until(failed));
    const std::string reason =
        format_presence_error(PresenceError::of(PresenceError::Kind::AnotherPresentationActive));
    int frames = 0;
    std::vector<std::string> missing;
    ASSERT_TRUE(t.through_presence_operations(3, [&] {
        ++frames;
        for (const std::string& text :
             {reason, std::string("Collaboration update failed · Open Collaborate"),
              std::string(ui::kRetryPresentingButton)})
            if (!t.shows(text))
                missing.push_back("frame " + std::to_string(frames) + ": " + text);
    }));
    EXPECT_TRUE(missing.empty()) << missing.front() << " (" << missing.size() << " misses in "
                                 << frames << " frames)";
    EXPECT_TRUE(app.presence.last_error);  // the toolbar's "Collaborate…" is amber with it
    driver.screenshot("collab_recording_collaboration_refusal");

    bob.expect("DELETE", base + "presenter/" + his.fence);
    ASSERT_TRUE(t.window.run_frames_until([](const AppState& a) {
        return !a.presence.presenter && !a.presence.last_error;
    })) << presence_error(app);
    const auto presenting = [](const AppState& a) { return a.presence.presentation.has_value(); };
    ASSERT_TRUE(t.present(ui::kRetryPresentingButton, presenting));
    ASSERT_TRUE(t.window.run_frames_until(presenting)) << presence_error(app);
    driver.frame();
    EXPECT_TRUE(t.shows("You are presenting"));
    EXPECT_FALSE(t.shows(reason));
    bob.request("DELETE", base + "presence/" + his.lease_id);
}

// The service answers the presenter acquisition with HTTP 500: its reason is shown and stays
// through the refreshes beside "Retry starting presentation"; the retry, answered, presents
// and the reason goes.
TEST(RemoteToolsService, AServiceFailureToPresentShowsItsReasonUntilTheRetry) {
    RemoteToolsRig t;
    t.open_joined_overnight();
    AppState& app = t.window.app();
    t.window.seed().fault({{"kind", "reply"},
                           {"status", 500},
                           {"method", "POST"},
                           {"path", "/v1/recordings/*/presenter"},
                           {"count", 1}});
    const auto failed = [](const AppState& a) { return a.presence.presentation_failed; };
    ASSERT_TRUE(t.present(ui::kStartPresentingButton, failed));
    ASSERT_TRUE(t.window.run_frames_until(failed));
    const std::string reason = "The collaboration service returned HTTP 500.";
    int frames = 0;
    int shown = 0;
    ASSERT_TRUE(t.through_presence_operations(3, [&] {
        ++frames;
        shown += t.shows(reason) && t.shows(ui::kRetryPresentingButton) ? 1 : 0;
    }));
    EXPECT_EQ(shown, frames) << presence_error(app);

    const auto presenting = [](const AppState& a) { return a.presence.presentation.has_value(); };
    ASSERT_TRUE(t.present(ui::kRetryPresentingButton, presenting));
    ASSERT_TRUE(t.window.run_frames_until(presenting)) << presence_error(app);
    t.window.driver().frame();
    EXPECT_TRUE(t.shows("You are presenting"));
    EXPECT_FALSE(t.shows(reason));
}

// The service goes away while the window is joined and the operator starts presenting: the
// attempt and the refreshes fail, and the section keeps one steady text and one steady button
// through them.
std::size_t times_said(const std::string& text, std::string_view what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// The service ends the lease while the window is joined with "Recording collaboration" open:
// the next refresh finds it gone. The header says so once, by the lease's own notice, and not
// also as a failed update pointing to the window that is open; the window says the reason at
// its top and offers to join again. Closing the window changes nothing in the header.
TEST(RemoteToolsService, ALostLeaseIsSaidOnceInTheHeader) {
    RemoteToolsRig t;
    t.open_joined_overnight();
    FrameDriver& driver = t.window.driver();
    ASSERT_EQ(t.window.service().control("DELETE", "presence").status, 200);
    ASSERT_TRUE(t.window.run_frames_until([](const AppState& a) {
        return !a.presence.lease && a.presence.last_error && a.presence.notice;
    }));
    driver.frames(2);
    const std::string reason =
        format_presence_error(PresenceError::of(PresenceError::Kind::LeaseEnded));
    const auto said_once = [&] {
        EXPECT_EQ(times_said(driver.text(), kLeaseEndedNotice), 1U) << driver.text();
        EXPECT_FALSE(t.shows("Collaboration update failed")) << driver.text();
    };
    said_once();
    EXPECT_TRUE(t.shows(reason));
    EXPECT_TRUE(driver.find_in(t.collaboration_window(), ui::kJoinCollaborationButton));
    driver.screenshot("collab_remote_lease_lost");

    ASSERT_TRUE(driver.click_in(t.collaboration_window(), ui::kCollaborationCloseButton));
    driver.frames(2);
    said_once();
}

TEST(RemoteToolsService, AnUnreachableServiceKeepsOneSteadyTextAndButton) {
    RemoteToolsRig t;
    t.open_joined_overnight();
    AppState& app = t.window.app();

    struct ComesBack {
        const CollaborationService& service;
        ~ComesBack() { service.restart_process(); }
    } back{t.window.service()};
    t.window.service().stop_process();
    const std::string reason = format_presence_error(
        PresenceError::service(ServiceError::of(ServiceError::Kind::Unreachable)));
    const auto failed = [](const AppState& a) { return a.presence.presentation_failed; };
    ASSERT_TRUE(t.present(ui::kStartPresentingButton, failed));
    ASSERT_TRUE(t.window.run_frames_until([&](const AppState& a) {
        return failed(a) && t.shows(reason);
    })) << presence_error(app);
    std::vector<std::string> seen;
    ASSERT_TRUE(t.through_presence_operations(3, [&] {
        const bool start = t.shows(ui::kStartPresentingButton);
        const bool retry = t.shows(ui::kRetryPresentingButton);
        std::string frame = std::string(t.shows(reason) ? "reason" : "no reason") +
                            (start ? " · start" : "") + (retry ? " · retry" : "");
        if (seen.empty() || seen.back() != frame)
            seen.push_back(std::move(frame));
    }));
    EXPECT_EQ(seen, std::vector<std::string>{"reason · retry"});
}

}  // namespace
}  // namespace morvel::testing
