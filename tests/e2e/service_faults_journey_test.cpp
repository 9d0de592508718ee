// Browsing and viewing through the service's faults while the device is captured: a 503, a
// 429 with a Failure body, a body cut short, a dropped connection and the service gone away
// each leave their error line over the project's previous recordings with the amber note, a
// Refresh recovers, a cut page read of an open recording shows the window's red line and keeps
// its rows, and the local capture and its journal keep every byte the device wrote.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "collaboration_journey.hpp"
#include "e2e_program.hpp"
#include "journal_bytes.hpp"
#include "journey_secrets.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/window/main_panels.hpp"

namespace morvel::testing {
namespace {

using namespace std::chrono_literals;

constexpr char kPreviousResults[] = "Previous results \u00b7 Use Refresh to retry";
constexpr char kUnreachableLine[] =
    "Could not refresh recordings. Could not reach the collaboration service securely. Check its "
    "address and connection.";

bool browser_idle(const AppState& app) {
    return !ui::browser_read_busy(app.collaboration_reads);
}

// Brings a stopped service back when a step failed before the journey did it.
struct ServiceComesBack {
    const CollaborationService& service;
    bool stopped = false;
    ~ServiceComesBack() {
        if (stopped)
            service.restart_process();
    }
};

TEST(ServiceFaultsJourney, ErrorLinesKeepThePreviousListsRefreshRecoversAndNoLocalByteIsLost) {
    SignedInWindow window;
    ASSERT_TRUE(window.device().ok());
    const std::string lab = window.seed().organization("Lab");
    const std::string bench = window.seed().project(lab, "Bench");
    window.seed().recording(bench, "Overnight", "boot\nready\n");
    const std::string soak =
        window.seed().recording(bench, "Soak", "sample 1\nsample 2\n", RecordingEnd::Open)["id"];
    SecretWatch secrets;
    ASSERT_TRUE(signed_in_and_capturing(window, secrets));
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();
    std::string written = window.device().write_lines(0, 5);
    int lines = 5;

    ASSERT_TRUE(driver.click_in(ui::kLeftPanelName, "Projects"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.collaboration_reads.loaded_projects.empty() && browser_idle(a);
    }));
    driver.frame();
    ASSERT_TRUE(driver.click("Open project Bench"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.collaboration_reads.loaded_recordings.size() == 2 && browser_idle(a);
    }));
    driver.frame();

    // Refresh meets the fault; the line shows over the kept recordings. The device writes
    // on meanwhile.
    auto refresh_fails = [&](const std::string& line) {
        ASSERT_TRUE(driver.click("Refresh"));
        ASSERT_TRUE(window.run_frames_until(
            [](const AppState& a) {
                return browser_idle(a) && a.collaboration_reads.last_error.has_value();
            },
            40s));
        driver.frame();
        EXPECT_TRUE(window.shows(line)) << driver.text();
        EXPECT_TRUE(window.shows(kPreviousResults));
        EXPECT_EQ(app.collaboration_reads.loaded_recordings.size(), 2u);
        for (const Recording& r : app.collaboration_reads.loaded_recordings)
            EXPECT_TRUE(driver.find(ui::recording_row_label(r, ui::recording_summary_line(r))))
                << r.title;
        written += window.device().write_lines(lines, 3);
        lines += 3;
    };
    auto refresh_recovers = [&] {
        ASSERT_TRUE(driver.click("Refresh"));
        ASSERT_TRUE(window.run_frames_until(
            [](const AppState& a) {
                return browser_idle(a) && !a.collaboration_reads.last_error &&
                       a.collaboration_reads.loaded_recordings.size() == 2;
            },
            40s))
            << driver.text();
        driver.frame();
        EXPECT_FALSE(window.shows(kPreviousResults));
        EXPECT_FALSE(window.shows("Could not refresh"));
    };
    const std::string page = "/v1/projects/" + bench + "/recordings";
    const struct {
        const char* name;
        nlohmann::json fault;
        const char* line;
    } faults[] = {
        {"503",
         {{"kind", "reply"}, {"status", 503}},
         "Could not refresh recordings. The collaboration service returned HTTP 503."},
        {"429 with a Failure body",
         {{"kind", "failure"}, {"code", "recording_quota_exceeded"}},
         "Could not refresh recordings. Stored log limit reached on this server. Local capture "
         "continues safely"},
        {"a body cut short", {{"kind", "truncate"}}, kUnreachableLine},
        {"a dropped connection", {{"kind", "drop"}}, kUnreachableLine},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        nlohmann::json fault = f.fault;
        fault.update({{"method", "GET"}, {"path", page}});
        window.seed().fault(fault);
        refresh_fails(f.line);
        window.seed().clear_faults();
        refresh_recovers();
    }

    // The service goes away and comes back on the same address.
    {
        SCOPED_TRACE("the service stopped");
        ServiceComesBack back{window.service()};
        window.service().stop_process();
        back.stopped = true;
        refresh_fails(kUnreachableLine);
        window.service().restart_process();
        back.stopped = false;
        refresh_recovers();
    }

    // An open recording: its rows load, a page cut short shows the red line and the rows stay.
    const Recording& listed = app.collaboration_reads.loaded_recordings[0].id == soak
                                  ? app.collaboration_reads.loaded_recordings[0]
                                  : app.collaboration_reads.loaded_recordings[1];
    ASSERT_TRUE(driver.click(ui::recording_row_label(listed, ui::recording_summary_line(listed))));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        const auto& view = a.collaboration_reads.open_remote_view;
        return view && view->snapshot.rows.size() == 2;
    }));
    // (A read already waiting for new chunks may still bring "sample 3" before the fault.)
    window.seed().fault({{"kind", "truncate"}, {"path", "/v1/recordings/" + soak + "/chunks*"}});
    window.operator_actor().append(soak, "sample 3\n");
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.collaboration_reads.remote_page_error.has_value(); },
        30s));
    driver.frame();
    EXPECT_TRUE(window.shows("Could not load more records \u00b7 Retry from More"))
        << driver.text();
    const RemoteRows& rows = app.collaboration_reads.open_remote_view->snapshot.rows;
    ASSERT_GE(rows.size(), 2u);
    for (std::size_t n = 0; n < rows.size(); ++n)
        EXPECT_EQ(rows[n]->raw(), "sample " + std::to_string(n + 1));
    window.seed().clear_faults();

    // Through all of it the capture kept every line and its journal every byte.
    ASSERT_TRUE(window.run_frames_until([&](const AppState& a) {
        return first_monitor(a).retained.size() >= static_cast<std::size_t>(lines);
    }));
    EXPECT_EQ(first_monitor(app).retained.size(), static_cast<std::size_t>(lines));
    ASSERT_TRUE(window.run_frames_until(
        [&](const AppState& a) { return first_journal_bytes(a) == written; }));
    window.stop();
    secrets.expect_none_in(window.home());
}

}  // namespace
}  // namespace morvel::testing
