// The workspace-view history behind "Back" and "Forward": the places the central workspace
// has shown, in the order the operator reached them, at most 64, like a browser's pages.
// The current view is recorded at the start of every frame, so any way of changing the
// workspace makes an entry without telling the history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace morvel {

struct AppState;

struct WorkspaceView {
    enum class Kind : std::uint8_t { Monitor, Projects, Project, Settings, Profile };
    Kind kind = Kind::Monitor;
    std::uint64_t monitor_id = 0;       // Monitor
    std::string project_id;             // Project
    std::uint64_t read_generation = 0;  // Project

    static WorkspaceView monitor(std::uint64_t id) { return {Kind::Monitor, id, {}, 0}; }
    static WorkspaceView projects() { return {Kind::Projects, 0, {}, 0}; }
    static WorkspaceView project(std::string id, std::uint64_t generation) {
        return {Kind::Project, 0, std::move(id), generation};
    }
    static WorkspaceView settings() { return {Kind::Settings, 0, {}, 0}; }
    static WorkspaceView profile() { return {Kind::Profile, 0, {}, 0}; }
};

// Equal kinds, and for monitors equal ids, for projects equal generations and ids.
bool same_workspace_view(const WorkspaceView& a, const WorkspaceView& b);

inline constexpr std::size_t kWorkspaceHistoryLimit = 64;

struct WorkspaceNavigation {
    std::deque<WorkspaceView> history;  // oldest first
    std::size_t position = 0;
    bool sidebar_hidden = false;
};

// Adds the current view unless it is the entry at the position: the forward part is cut,
// the oldest entry goes at 64, and the position moves to the new entry.
void record_workspace_view(WorkspaceNavigation& nav, const WorkspaceView& current);

// What decides whether an entry can still be shown, and the states that disable the buttons.
struct NavigationContext {
    std::function<bool(std::uint64_t)> monitor_exists;
    bool settings_editor_exists = false;
    bool profile_editor_loaded = false;
    bool window_closing = false;
    bool access_editor_open = false;
    // Collaboration reads: project entries are navigable only under the current generation
    // while the read worker exists.
    bool read_worker_exists = false;
    bool read_pending = false;
    std::uint64_t read_generation = 0;
    std::optional<std::string> selected_project_id;
    std::vector<std::string> loaded_project_ids;
};

bool workspace_view_navigable(const WorkspaceView& view, const NavigationContext& context);

// The index of the nearest entry before (after) the position that differs from the entry at
// the position and can be shown.
std::optional<std::size_t> back_target(const WorkspaceNavigation& nav, const NavigationContext& c);
std::optional<std::size_t> forward_target(const WorkspaceNavigation& nav,
                                          const NavigationContext& c);

enum class NavigationDirection : std::uint8_t { Back, Forward };

// Why "Back" or "Forward" is disabled, or nothing when it is enabled.
std::optional<std::string> navigation_disabled_reason(const WorkspaceNavigation& nav,
                                                      const NavigationContext& context,
                                                      NavigationDirection direction);

// "Back" or "Forward" to the entry at `index`: the workspace shows that view and the views it
// covers keep their state hidden. A monitor shows when it still exists (else the monitor
// set's notice says it is missing and the position stays); the projects browser; the settings
// page with the draft it kept; the profile view, refreshed only when it was not open. A
// project entry needs the collaboration reads and is left alone.
void move_to_workspace_view(AppState& app, std::size_t index);

}  // namespace morvel
