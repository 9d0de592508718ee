#pragma once

// Steps of the projects browser that several journeys take the same way.

#include <gtest/gtest.h>

#include <optional>

#include "app/wire/recording.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/collaboration/signed_in_window.hpp"

namespace morvel::testing {

// With the projects list shown: opens the project "Bench", waits until its one recording is
// listed and the browser is idle, and clicks that recording's row. The listed recording, or
// none when a step failed.
inline std::optional<Recording> open_the_bench_recording(SignedInWindow& window) {
    ui::testing::FrameDriver& driver = window.driver();
    if (!driver.click("Open project Bench")) {
        ADD_FAILURE() << "no \"Open project Bench\" to click in:\n" << driver.text();
        return std::nullopt;
    }
    if (!window.run_frames_until([](const AppState& a) {
            return a.collaboration_reads.loaded_recordings.size() == 1 &&
                   !ui::browser_read_busy(a.collaboration_reads);
        })) {
        const AppState& app = window.app();
        ADD_FAILURE() << "Bench's recordings: " << app.collaboration_reads.loaded_recordings.size()
                      << " listed, reading "
                      << ui::browser_read_busy(app.collaboration_reads) << ", message "
                      << app.collaboration_view.account_message.value_or("none") << "\n"
                      << driver.text();
        return std::nullopt;
    }
    driver.frame();
    const Recording listed = window.app().collaboration_reads.loaded_recordings.front();
    if (!driver.click(ui::recording_row_label(listed, ui::recording_summary_line(listed)))) {
        ADD_FAILURE() << "no row for " << listed.title << " in:\n" << driver.text();
        return std::nullopt;
    }
    return listed;
}

}  // namespace morvel::testing
