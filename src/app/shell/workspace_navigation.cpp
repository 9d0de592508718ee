/*
 * Keeps a linear history of workspace views with a position in it, and moves through it. Recording
 * cuts whatever lies after the position; the back and forward searches only read the history and
 * return an index, skipping entries that can no longer be shown; move_to_workspace_view then
 * switches the flags of the application and sets the position. The position has to follow the view
 * shown, because the next recording compares the current view with the entry at the position.
 */
#include "app/shell/workspace_navigation.hpp"

#include <algorithm>

#include "app/shell/app_state.hpp"

namespace morvel {

bool same_workspace_view(const WorkspaceView& a, const WorkspaceView& b) {
    if (a.kind != b.kind)
        return false;
    // Only the fields that belong to the kind are compared. The same project under another read
    // generation counts as a different view.
    switch (a.kind) {
    case WorkspaceView::Kind::Monitor:
        return a.monitor_id == b.monitor_id;
    case WorkspaceView::Kind::Project:
        return a.read_generation == b.read_generation && a.project_id == b.project_id;
    case WorkspaceView::Kind::Projects:
    case WorkspaceView::Kind::Settings:
    case WorkspaceView::Kind::Profile:
        break;
    }
    return true;
}

// With entries A, B, C and the position at A, recording D leaves A, D and the position at 1. On an
// empty history the bounds check fails, so the first view is added at position 0.
void record_workspace_view(WorkspaceNavigation& nav, const WorkspaceView& current) {
    if (nav.position < nav.history.size() && same_workspace_view(nav.history[nav.position], current))
        return;
    if (nav.position + 1 < nav.history.size())
        nav.history.erase(nav.history.begin() + static_cast<std::ptrdiff_t>(nav.position) + 1,
                          nav.history.end());
    // The limit is tested after the cut and before the push, so the history never grows past it
    // here: at 64 entries the oldest goes, the new one is added, and the position becomes 63.
    if (nav.history.size() == kWorkspaceHistoryLimit)
        nav.history.pop_front();
    nav.history.push_back(current);
    nav.position = nav.history.size() - 1;
}

bool workspace_view_navigable(const WorkspaceView& view, const NavigationContext& c) {
    switch (view.kind) {
    case WorkspaceView::Kind::Monitor:
        // The callback is tested first because calling an empty std::function throws; without one,
        // no monitor entry can be shown.
        return c.monitor_exists && c.monitor_exists(view.monitor_id);
    case WorkspaceView::Kind::Projects:
        return true;
    case WorkspaceView::Kind::Project:
        // An entry from an older generation is refused even if its project is loaded again; under
        // the current one the project must be selected or among the loaded ones.
        return view.read_generation == c.read_generation && c.read_worker_exists &&
               (c.selected_project_id == view.project_id ||
                std::find(c.loaded_project_ids.begin(), c.loaded_project_ids.end(),
                          view.project_id) != c.loaded_project_ids.end());
    case WorkspaceView::Kind::Settings:
        return c.settings_editor_exists;
    case WorkspaceView::Kind::Profile:
        return c.profile_editor_loaded;
    }
    return false;
}

namespace {

// Guards against a step that would change nothing: in A, B, A with B gone, going back from the
// last A must not offer the first A. A position outside the history makes every entry differ.
bool differs_from_current(const WorkspaceNavigation& nav, std::size_t i) {
    return nav.position >= nav.history.size() ||
           !same_workspace_view(nav.history[i], nav.history[nav.position]);
}

}  // namespace

std::optional<std::size_t> back_target(const WorkspaceNavigation& nav, const NavigationContext& c) {
    // The index is lowered right after the test, so position 3 visits 2, 1, 0 and position 0
    // visits nothing. The min keeps a position beyond the end from reading outside the history.
    for (std::size_t i = std::min(nav.position, nav.history.size()); i-- > 0;) {
        if (differs_from_current(nav, i) && workspace_view_navigable(nav.history[i], c))
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> forward_target(const WorkspaceNavigation& nav,
                                          const NavigationContext& c) {
    for (std::size_t i = nav.position + 1; i < nav.history.size(); ++i) {
        if (differs_from_current(nav, i) && workspace_view_navigable(nav.history[i], c))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> navigation_disabled_reason(const WorkspaceNavigation& nav,
                                                      const NavigationContext& c,
                                                      NavigationDirection direction) {
    // The blocking states come before the search, so their reason is given even when there is no
    // target.
    if (c.window_closing)
        return "Workspace is closing";
    if (c.access_editor_open)
        return "Close the access editor to navigate";
    const bool back = direction == NavigationDirection::Back;
    const auto target = back ? back_target(nav, c) : forward_target(nav, c);
    if (target) {
        const WorkspaceView& view = nav.history[*target];
        // A pending read blocks only a move to another project; the entry of the selected project
        // stays enabled.
        if (view.kind == WorkspaceView::Kind::Project && c.selected_project_id != view.project_id &&
            c.read_pending)
            return "Waiting for the current project request";
        return std::nullopt;
    }
    return back ? "No earlier workspace view" : "No later workspace view";
}

namespace {

void hide_settings_page(AppState& app) {
    if (app.preferences_editor.draft)
        app.preferences_editor.hidden = true;
}

}  // namespace

void move_to_workspace_view(AppState& app, std::size_t index) {
    if (index >= app.navigation.history.size())
        return;
    const WorkspaceView target = app.navigation.history[index];
    // The stored preferences must be present whatever the target, since they are dereferenced
    // before the kind is looked at.
    const Preferences& accepted = app.preferences_store.stored->preferences;
    switch (target.kind) {
    case WorkspaceView::Kind::Monitor:
        // Checked before any flag changes, so a missing monitor leaves both the shown view and the
        // position as they were.
        if (find_monitor(app.monitor_set, target.monitor_id) == nullptr) {
            note_manager_refusal(app.monitor_set, SessionRefusal::of(SessionRefusalKind::Missing));
            return;
        }
        app.monitor_set.active_monitor_id = target.monitor_id;
        hide_settings_page(app);
        app.preferences_view.hidden = true;
        app.projects_view = false;
        break;
    case WorkspaceView::Kind::Projects:
        hide_settings_page(app);
        app.preferences_view.hidden = true;
        app.projects_view = true;
        break;
    case WorkspaceView::Kind::Project:
        return;
    case WorkspaceView::Kind::Settings:
        app.preferences_view.hidden = true;
        open_settings_editor(app.preferences_editor, accepted);
        break;
    case WorkspaceView::Kind::Profile:
        hide_settings_page(app);
        reset_profile_editor(app.preferences_view, accepted);
        break;
    }
    // Reached only when the view was switched. With the position on this entry, recording the same
    // view adds nothing; left behind, it would make the next recording cut the forward entries.
    app.navigation.position = index;
}

}  // namespace morvel
