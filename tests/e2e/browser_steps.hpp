#pragma once

// Steps of the projects browser that several journeys take the same way.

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
    if (!driver.click("Open project Bench"))
        return std::nullopt;
    if (!window.run_frames_until([](const AppState& a) {
            return a.collaboration_reads.loaded_recordings.size() == 1 &&
                   !ui::browser_read_busy(a.collaboration_reads);
        }))
        return std::nullopt;
    driver.frame();
    const Recording listed = window.app().collaboration_reads.loaded_recordings.front();
    if (!driver.click(ui::recording_row_label(listed, ui::recording_summary_line(listed))))
        return std::nullopt;
    return listed;
}

}  // namespace morvel::testing
