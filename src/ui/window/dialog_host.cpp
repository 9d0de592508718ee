#include "ui/window/dialog_host.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <variant>

#include "app/session/monitor_set.hpp"
#include "ui/settings/command_usage_failure_dialog.hpp"
#include "ui/settings/profile_view.hpp"
#include "ui/window/exit_window.hpp"
#include "ui/window/software_update_panel.hpp"

namespace morvel::ui {

namespace {

// What the host keeps for one frame of one toolkit context: the free area of the panels and
// the host area a panel remembered. Stale values (another frame or context) count as absent.
struct FrameAreas {
    ImGuiContext* context = nullptr;
    int frame = -1;
    std::optional<ScreenRect> available;
    std::optional<float> remembered_top;
};

FrameAreas& frame_areas() {
    static FrameAreas areas;
    ImGuiContext* context = ImGui::GetCurrentContext();
    const int frame = ImGui::GetFrameCount();
    if (areas.context != context || areas.frame != frame)
        areas = FrameAreas{context, frame, std::nullopt, std::nullopt};
    return areas;
}

ScreenRect screen_rect() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    return ScreenRect{viewport->Pos.x, viewport->Pos.y, viewport->Pos.x + viewport->Size.x,
                      viewport->Pos.y + viewport->Size.y};
}

constexpr float kModalScreenInset = 16.0f;

// The toolkit's index of an open popup with this id, at any level.
std::optional<int> open_popup_level(ImGuiID id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (int level = 0; level < g.OpenPopupStack.Size; ++level) {
        if (g.OpenPopupStack[level].PopupId == id)
            return level;
    }
    return std::nullopt;
}

void close_popup(ImGuiID id) {
    if (const std::optional<int> level = open_popup_level(id))
        ImGui::ClosePopupToLevel(*level, true);
}

// Another modal than `id` is open: a modal waits until it is gone.
bool other_modal_open(ImGuiID id) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiPopupData& popup : g.OpenPopupStack) {
        if (popup.PopupId != id && popup.Window != nullptr &&
            (popup.Window->Flags & ImGuiWindowFlags_Modal) != 0)
            return true;
    }
    return false;
}

enum class ModalFrame : std::uint8_t { NotShown, Shown, Escaped };

// One modal of the host: a layer over a dimmed screen, centred, kept within the screen inset
// by 16 points, sized by its body. It is shown while `wanted` holds and no other modal sits
// above it, and closed as soon as `wanted` stops holding. Escape is reported only when this
// modal is the topmost one and no popup is open over it; the caller decides what it means.
template <class Body>
ModalFrame host_modal(const char* name, bool wanted, const ScreenRect& screen, Body body) {
    const ImGuiID id = ImGui::GetID(name);
    if (!wanted) {
        close_popup(id);
        return ModalFrame::NotShown;
    }
    if (!open_popup_level(id)) {
        if (other_modal_open(id))
            return ModalFrame::NotShown;
        ImGui::OpenPopup(name);
    }
    const ImVec2 centre((screen.min_x + screen.max_x) * 0.5f, (screen.min_y + screen.max_y) * 0.5f);
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(
        ImVec2(0.0f, 0.0f),
        ImVec2(std::max(1.0f, screen.max_x - screen.min_x - 2.0f * kModalScreenInset),
               std::max(1.0f, screen.max_y - screen.min_y - 2.0f * kModalScreenInset)));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoTitleBar |
                                        ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
    if (!ImGui::BeginPopupModal(name, nullptr, kFlags))
        return ModalFrame::NotShown;
    const bool topmost = ImGui::GetTopMostPopupModal() == ImGui::GetCurrentWindow() &&
                         !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
    const bool escaped =
        topmost && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    body();
    ImGui::EndPopup();
    return escaped ? ModalFrame::Escaped : ModalFrame::Shown;
}

bool holds(const std::vector<SessionAction>& actions, SessionActionKind kind) {
    return std::any_of(actions.begin(), actions.end(),
                       [kind](const SessionAction& a) { return session_action_kind(a) == kind; });
}

bool every_monitor_finished(const SessionManagerState& monitors) {
    return std::all_of(monitors.monitors.begin(), monitors.monitors.end(),
                       [](const MonitorSession& m) {
                           return std::holds_alternative<MonitorFinished>(m.close_state);
                       });
}

// The exit window of the first closing monitor. The toolkit's memory keeps which monitor's
// window was shown last, so that it closes once that monitor is gone or no longer closing.
void exit_window_step(AppState& app, const ScreenRect& screen) {
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID shown_slot = ImGui::GetID("##exit_window_shown");
    const ImGuiID shown = static_cast<ImGuiID>(memory->GetInt(shown_slot, 0));

    const std::optional<CloseDecision> decision = first_closing_monitor(app.monitor_set);
    const MonitorSession* monitor =
        decision ? find_monitor(app.monitor_set, decision->monitor_id) : nullptr;
    const std::optional<ExitStatus> status =
        monitor ? exit_status_of(monitor->close_state) : std::nullopt;
    char name[48];
    std::snprintf(name, sizeof name, "##exit_window_%llu",
                  static_cast<unsigned long long>(decision ? decision->monitor_id : 0));
    const ImGuiID id = ImGui::GetID(name);
    if (shown != 0 && (!status || shown != id))
        close_popup(shown);
    if (!status) {
        memory->SetInt(shown_slot, 0);
        return;
    }
    memory->SetInt(shown_slot, static_cast<int>(id));

    bool keep_open_chosen = false;
    ExitWindowInput in;
    in.decision = *decision;
    in.title = monitor->title;
    in.status = &*status;
    in.window_closing = app.monitor_set.window_closing;
    in.monitors = &app.monitor_set.monitors;
    in.actions = &app.frame.actions;
    in.screen_width = screen.max_x - screen.min_x;
    in.keep_open_chosen = &keep_open_chosen;
    const ModalFrame frame = host_modal(name, true, screen, [&] { show_exit_window(in); });
    if (keep_open_chosen || frame == ModalFrame::Escaped)
        app.frame.actions.push_back(session_action::KeepOpen{*decision});
}

}  // namespace

ScreenRect dialog_rect_in_host_area(const ScreenRect& screen, const ScreenRect& available,
                                    std::optional<float> remembered_top) {
    const ScreenRect inset{screen.min_x + kDialogScreenInset, screen.min_y + kDialogScreenInset,
                           screen.max_x - kDialogScreenInset, screen.max_y - kDialogScreenInset};
    ScreenRect r{std::max(available.min_x, inset.min_x), std::max(available.min_y, inset.min_y),
                 std::min(available.max_x, inset.max_x), std::min(available.max_y, inset.max_y)};
    if (r.max_x - r.min_x < kDialogMinimumSide) {
        r.min_x = inset.min_x;
        r.max_x = inset.max_x;
    }
    const float height = r.max_y - r.min_y;
    if (height >= kDialogMinimumSide) {
        r.min_y += kDialogTopGap;
        if (remembered_top && r.max_y - *remembered_top > kRememberedAreaReach)
            r.min_y = std::max(r.min_y, *remembered_top);
    } else {
        r.max_y = inset.max_y;
    }
    return r;
}

ScreenRect dialog_rect_in_host_area() {
    const FrameAreas& areas = frame_areas();
    const ScreenRect screen = screen_rect();
    return dialog_rect_in_host_area(screen, areas.available.value_or(screen),
                                    areas.remembered_top);
}

void remember_dialog_host_area(const ScreenRect& area) {
    frame_areas().remembered_top = area.min_y;
}

bool intercept_exit_request(AppState& app) {
    std::vector<SessionAction>& actions = app.frame.actions;
    if (!holds(actions, SessionActionKind::CloseAllMonitors))
        return false;
    ProfileEditorState& view = app.preferences_view;
    if (unsaved_usage_at_risk(app.preferences_store)) {
        view.command_usage_failure_open = true;
    } else if (!view.command_usage_failure_open) {
        return false;
    }
    std::erase_if(actions, [](const SessionAction& a) {
        return session_action_kind(a) == SessionActionKind::CloseAllMonitors;
    });
    if (app.monitor_set.window_closing)
        cancel_monitors_shutdown(app.monitor_set);
    app.frame.window.cancel_close = true;
    return true;
}

bool exit_waits_for_preferences(const AppState& app) {
    const SessionManagerState& monitors = app.monitor_set;
    return monitors.window_closing && (monitors.force_exit || every_monitor_finished(monitors)) &&
           app.preferences_store.worker.has_value();
}

void show_main_window_dialogs(AppState& app, const ScreenRect& available) {
    frame_areas().available = available;
    const ScreenRect screen = screen_rect();

    intercept_exit_request(app);

    // The command usage failure: shown while its flag is raised and the counts are still at
    // risk; Escape closes it.
    ProfileEditorState& view = app.preferences_view;
    if (view.command_usage_failure_open && !unsaved_usage_at_risk(app.preferences_store))
        view.command_usage_failure_open = false;
    const ModalFrame usage = host_modal(
        "##command_usage_failure", view.command_usage_failure_open, screen, [&] {
            show_command_usage_failure_dialog(app.preferences_store, view.command_usage_failure_open,
                                              app.frame.actions);
        });
    if (usage == ModalFrame::Escaped)
        view.command_usage_failure_open = false;

    // "Discard profile changes?"; Escape keeps editing.
    const ModalFrame discard = host_modal("##discard_profile_changes", view.discard_dialog,
                                          screen, [&] { show_discard_profile_dialog(view); });
    if (discard == ModalFrame::Escaped)
        view.discard_dialog = false;

    host_modal("##finishing_preferences", exit_waits_for_preferences(app), screen,
               [&] { show_exit_waiting_for_preferences(app.frame.actions); });

    exit_window_step(app, screen);

    software_update_dialog_step(app, dialog_rect_in_host_area());
}

}  // namespace morvel::ui
