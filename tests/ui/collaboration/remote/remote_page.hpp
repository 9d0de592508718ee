// The remote recording window drawn in the program's frames from a test-owned view state and
// an open view built in memory (RemoteWindowFixture), on a stepped clock: each frame draws the
// window into a plain toolkit window and keeps what it returned.
#pragma once

#include <imgui.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/collaboration/remote/remote_recording_window.hpp"
#include "ui/collaboration/remote/remote_window_fixture.hpp"

namespace morvel::ui::testing {

struct RemotePage {
    explicit RemotePage(std::uint64_t records = 40) : fixture(records) {}

    remote_window_test::RemoteWindowFixture fixture;
    CollaborationViewState view;
    platform::ManualClock clock{platform::WallTime{}, platform::MonotonicTime(std::chrono::seconds(1000))};
    bool locked = false;
    bool read_queued = false;
    bool open_provenance = false;
    std::optional<std::string> live_sender;
    RemoteWindowActions last;
    // Every remote view command of every frame, in order.
    std::vector<RemoteViewCommand> recorded;
    ImVec2 size{900, 700};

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
        return in;
    }

    std::function<void(AppState&)> draw() {
        return [this](AppState&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("Remote page", nullptr, ImGuiWindowFlags_NoDecoration);
            if (std::exchange(open_provenance, false))  // as the toolbar's details control does
                set_remote_provenance_open(serial(), true);
            last = remote_recording_window(view, inputs());
            recorded.insert(recorded.end(), last.remote_view.begin(), last.remote_view.end());
            ImGui::End();
        };
    }

    std::uint64_t serial() const { return fixture.reads.open_remote_view->view_id; }
};

}  // namespace morvel::ui::testing
