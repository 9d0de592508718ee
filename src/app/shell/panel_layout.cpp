/*
 * Turns application state and the space left in the window into a frame's view, left panel and
 * panel sizes. current_window_view collects flags from the state and passes them to
 * choose_window_view, which, like the other choose and place functions, works from its arguments
 * alone. Nothing here changes state.
 */
#include "app/shell/panel_layout.hpp"

#include <algorithm>

#include "app/session/monitors/monitor_session.hpp"

namespace morvel {

WindowView choose_window_view(const WindowViewInputs& in) {
    if (in.profile_view_open && !in.profile_view_hidden)
        return WindowView::ProfileView;
    if (in.preferences_editor_present && !in.settings_hidden)
        return WindowView::PreferencesEditor;
    if (in.displayed_is_device_monitor && !in.projects_view)
        return WindowView::MonitorWorkspace;
    return WindowView::ProjectsWorkspace;
}

// The result points into app.monitor_set.monitors, so don't keep it across a change to that
// container. It is null when no monitor has the active id.
const MonitorSession* displayed_monitor(const AppState& app) {
    for (const MonitorSession& monitor : app.monitor_set.monitors) {
        if (monitor.id == app.monitor_set.active_monitor_id)
            return &monitor;
    }
    return nullptr;
}

WindowView current_window_view(const AppState& app) {
    const MonitorSession* displayed = displayed_monitor(app);
    WindowViewInputs in;
    in.profile_view_open = app.preferences_view.open;
    in.profile_view_hidden = app.preferences_view.hidden;
    in.preferences_editor_present = app.preferences_editor.draft.has_value();
    in.settings_hidden = app.preferences_editor.hidden;
    in.displayed_is_device_monitor = displayed != nullptr && is_device_monitor(*displayed);
    in.projects_view = app.projects_view;
    return choose_window_view(in);
}

bool is_device_monitor(const MonitorSession& monitor) {
    return monitor.source_kind == MonitorSourceKind::LocalSerial;
}

LeftPanelChoice choose_left_panel(const LeftPanelInputs& in) {
    if (in.sidebar_hidden)
        return {};
    if (!in.displayed_is_device_monitor || in.projects_view) {
        // This case measures the whole window, while the rail below measures the available width.
        // Exactly 900 gets the wide box.
        const bool narrow = in.window_width < 900;
        return {LeftPanel::AccountArea, narrow ? PanelBox{48, 8, 16} : PanelBox{224, 16, 16}};
    }
    if (!in.destination_found)
        return {};
    // Below 844 points an open profile selector displaces the left panel, unless the editor or
    // profile view is showing.
    if (in.profile_selector_open && in.available_width < 844 && !in.editor_or_profile_showing)
        return {};
    if (!in.destination_is_device_monitor)
        return {LeftPanel::AppHeader, PanelBox{48, 8, 16}};
    const bool narrow = in.available_width < 680;
    return {LeftPanel::NavigationRail, narrow ? PanelBox{184, 12, 0} : PanelBox{256, 24, 0}};
}

ProfileSelectorPlacement place_profile_selector(float available_width, float available_height) {
    if (available_width >= 508)
        return {true, 228, 0, 12, 14};
    // With 400 x 600 available the floating area is 228 x 484. A width of 200 shrinks it to 200,
    // and a height of 100 gives 1, not -16.
    return {false, std::min(228.0f, available_width), std::max(available_height - 116.0f, 1.0f), 0,
            0};
}

PanelBox command_bar_panel(float available_width) {
    const float margin = available_width < 420 ? 12.0f : 28.0f;
    return {116, margin, 10};
}

}  // namespace morvel
