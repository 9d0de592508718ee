// The remote recording window drawn over a test-owned view state and an open view built in
// memory (RemoteWindowFixture), filling a plain toolkit window named "Remote page"; the page
// reads are paced on a stepped clock.
#pragma once

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/shell/app_state.hpp"
#include "ui/collaboration/remote/remote_recording_window.hpp"
#include "ui/collaboration/remote/remote_window_fixture.hpp"

namespace morvel::ui::testing {

// Frames of the driver (1/60 s each) by which the provenance section has opened or closed
// fully, with one to spare.
inline constexpr int kProvenanceSettleFrames =
    static_cast<int>(kProvenanceAnimationSeconds * 60.0f) + 2;

struct RemotePage {
    explicit RemotePage(std::uint64_t records = 40) : fixture(records) {}

    remote_window_test::RemoteWindowFixture fixture;
    CollaborationViewState view;
    platform::ManualClock clock{platform::WallTime{},
                                platform::MonotonicTime(std::chrono::seconds(1000))};
    bool locked = false;
    bool read_queued = false;
    bool open_provenance = false;
    bool close_provenance = false;
    std::optional<std::string> live_sender;
    PersonLabelContext labels;
    RemoteWindowActions last;
    // Every remote view command of every frame, in order.
    std::vector<RemoteViewCommand> recorded;
    // Called with each frame's actions after the window was drawn.
    std::function<void(const RemoteWindowActions&)> after_frame;
    ImVec2 size{900, 700};
    ImVec2 pos{0, 0};  // where the window stands on the screen

    RemoteWindowInputs inputs() {
        RemoteWindowInputs in;
        in.reads = &fixture.reads;
        in.investigation = &fixture.investigation;
        in.presence = &fixture.presence;
        in.downloads = &fixture.downloads;
        in.read_queued = read_queued;
        in.live_sender = live_sender;
        in.timestamp_format = TimestampFormat::UtcDateTime;
        in.clock = &clock;
        in.locked = locked;
        in.labels = labels;
        return in;
    }

    std::function<void(AppState&)> draw() {
        return [this](AppState&) {
            ImGui::SetNextWindowPos(pos);
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("Remote page", nullptr, ImGuiWindowFlags_NoDecoration);
            if (std::exchange(open_provenance, false))  // as the toolbar's details control does
                set_remote_provenance_open(serial(), true);
            if (std::exchange(close_provenance, false))
                set_remote_provenance_open(serial(), false);
            last = remote_recording_window(view, inputs());
            ImGui::End();
            recorded.insert(recorded.end(), last.remote_view.begin(), last.remote_view.end());
            if (after_frame)
                after_frame(last);
        };
    }

    // The window as draw() draws it, the timers it asks for (its wake and its repaint) carried
    // out by the application, as its workspace does.
    std::function<void(AppState&)> draw_with_timers() {
        return [this, drawn = draw()](AppState& app) {
            drawn(app);
            WorkspaceOutputs timers;
            timers.wake_in = last.wake_in;
            timers.repaint_after = last.repaint_after;
            carry_out_workspace_outputs(app, std::move(timers));
        };
    }

    // The window over the application's own view state, its actions carried out by the
    // application's receivers (which hold no open view).
    std::function<void(AppState&)> draw_for_application() {
        return [this](AppState& app) {
            ImGui::SetNextWindowPos(pos);
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("Remote page", nullptr, ImGuiWindowFlags_NoDecoration);
            RemoteWindowActions actions = remote_recording_window(app.collaboration_view, inputs());
            ImGui::End();
            carry_out_workspace_outputs(app, std::move(actions));
        };
    }

    std::uint64_t serial() const { return fixture.reads.open_remote_view->view_id; }
};

}  // namespace morvel::ui::testing
