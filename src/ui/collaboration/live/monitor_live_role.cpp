/*
 * Decides what the live-sharing button means for the current frame and turns its click into a
 * session action. The facts are reduced to one role with one id, and the label, the enabled state
 * and the action all derive from that role, so they can't disagree. Only the drawing function
 * touches ImGui; it appends to the caller's action list and runs nothing itself. The watched tab
 * is read from the app state separately.
 */
#include "ui/collaboration/live/monitor_live_role.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/shell/app_state.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"

namespace morvel::ui {

std::optional<WatchedStreamTab> watched_stream_tab(const AppState& app) {
    // Both are needed: a remote view tab without an open stream invitation doesn't count as a
    // watched stream.
    if (!app.remote_view_tab || !app.live_sharing.open_stream_invitation)
        return std::nullopt;
    WatchedStreamTab tab{app.remote_view_tab->monitor_id, app.remote_view_tab->view_id};
    const auto& monitors = app.monitor_set.monitors;
    const auto shown = std::find_if(monitors.begin(), monitors.end(), [&](const MonitorSession& m) {
        return m.id == tab.monitor_id;
    });
    // The tab's monitor may not be in the set; the end check keeps the iterator from being
    // dereferenced then, and loading stays false.
    tab.loading = shown != monitors.end() && shown->remote_view_loading;
    return tab;
}

// The order of the tests is the priority. With watched view 7, shared monitor 3 and active monitor
// 5 the result is Watching with 7; with a utility view in front it is Sharing with 3, and without
// the share too it is None.
MonitorLiveRole monitor_live_role(const MonitorLiveRoleFacts& facts) {
    using Kind = MonitorLiveRole::Kind;
    if (!facts.utility_view_in_front && facts.watched_view)
        return {Kind::Watching, *facts.watched_view};
    if (facts.shared_monitor)
        return {Kind::Sharing, *facts.shared_monitor};
    if (!facts.utility_view_in_front && facts.active_monitor)
        return {Kind::CanShare, *facts.active_monitor};
    return {};
}

// Closing only disables the button and doesn't remove it, so the label stays in place while the
// close is pending.
std::optional<LiveRoleButton> live_role_button(const MonitorLiveRole& role, bool closing) {
    switch (role.kind) {
        case MonitorLiveRole::Kind::CanShare:
            return LiveRoleButton{"Share live", "Invite teammates to this monitor", !closing};
        case MonitorLiveRole::Kind::Sharing:
            return LiveRoleButton{"Live sharing", "Manage your live stream", !closing};
        case MonitorLiveRole::Kind::Watching:
            return LiveRoleButton{"Leave stream", "Close this live stream", !closing};
        case MonitorLiveRole::Kind::None:
            break;
    }
    return std::nullopt;
}

bool live_sharing_offered(const MonitorLiveRole& role) {
    return role.kind != MonitorLiveRole::Kind::None;
}

std::optional<SessionAction> live_role_action(const MonitorLiveRole& role) {
    switch (role.kind) {
        // For these two roles the value is a monitor id, but for Watching it is a view serial, so
        // a new role must be matched to the action that takes its kind of id.
        case MonitorLiveRole::Kind::CanShare:
        case MonitorLiveRole::Kind::Sharing:
            return session_action::OpenLiveSharing{role.value};
        case MonitorLiveRole::Kind::Watching:
            return session_action::CloseLiveStream{role.value};
        case MonitorLiveRole::Kind::None:
            break;
    }
    return std::nullopt;
}

void show_live_role_button(const MonitorLiveRole& role, bool closing, float height,
                           std::vector<SessionAction>& actions) {
    const std::optional<LiveRoleButton> button = live_role_button(role, closing);
    if (!button)
        return;
    ImGui::PushID("##live_role");
    ImGui::BeginDisabled(!button->enabled);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 4.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, palette::kAccent);
    // A width of 0 lets ImGui fit the button to its label, so the width changes with the role.
    const bool clicked = ImGui::Button(button->text.data(), ImVec2(0.0f, height));
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    // ImGui reports a disabled item as not hovered by default; the flag keeps the tooltip
    // available while closing.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        show_tooltip(button->tooltip);
    ImGui::EndDisabled();
    ImGui::PopID();
    // The action is built from the same role that chose the label, and it is appended only after
    // the style, disabled and id scopes are all closed.
    if (clicked && button->enabled) {
        if (std::optional<SessionAction> action = live_role_action(role))
            actions.push_back(std::move(*action));
    }
}

}  // namespace morvel::ui
