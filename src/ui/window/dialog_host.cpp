#include "ui/window/dialog_host.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <variant>

#include "app/session/monitors/monitor_set.hpp"
#include "app/shell/collaboration/upload_queue_actions.hpp"
#include "ui/collaboration/account_connection.hpp"
#include "ui/collaboration/login_window.hpp"
#include "ui/collaboration/transfers/resume_upload_review.hpp"
#include "ui/collaboration/transfers/upload_queue_window.hpp"
#include "ui/settings/command_usage_failure_dialog.hpp"
#include "ui/settings/profile_view.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/window/exit_window.hpp"
#include "ui/window/login_outcomes.hpp"
#include "ui/window/software_update_panel.hpp"

namespace morvel::ui {

namespace {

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

// What a modal may ask beyond the plain frame: a fixed content width, the login card's look
// (fill 20,20,20, stroke 48,48,48, radius 12, inner margin 20) and a call made just before
// the modal opens.
struct ModalOptions {
    std::optional<float> content_width;
    bool login_card = false;
    std::function<void()> on_open;
};

// One modal of the host: a layer over a dimmed screen, centred, kept within the screen inset
// by 16 points, sized by its body. It is shown while `wanted` holds and no other modal sits
// above it, and closed as soon as `wanted` stops holding. Escape is reported only when this
// modal is the topmost one and no popup is open over it; the caller decides what it means.
template <class Body>
ModalFrame host_modal(const char* name, bool wanted, const ScreenRect& screen, Body body,
                      const ModalOptions& options = {}) {
    const ImGuiID id = ImGui::GetID(name);
    if (!wanted) {
        close_popup(id);
        return ModalFrame::NotShown;
    }
    if (!open_popup_level(id)) {
        if (other_modal_open(id))
            return ModalFrame::NotShown;
        if (options.on_open)
            options.on_open();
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
    if (options.content_width)
        ImGui::SetNextWindowContentSize(ImVec2(*options.content_width, 0.0f));
    int pushed_colours = 0;
    int pushed_vars = 0;
    if (options.login_card) {
        ImGui::PushStyleColor(ImGuiCol_PopupBg, palette::rgb(20, 20, 20));
        ImGui::PushStyleColor(ImGuiCol_Border, palette::kStroke);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(20.0f, 20.0f));
        pushed_colours = 2;
        pushed_vars = 3;
    }
    const bool open = ImGui::BeginPopupModal(name, nullptr, kFlags);
    ImGui::PopStyleVar(pushed_vars);
    ImGui::PopStyleColor(pushed_colours);
    if (!open)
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


// Dims the whole screen behind the current window with `colour`: a full-screen rectangle
// moved to the front of the window's draw list, so it lies under the window's own drawing.
void dim_screen_behind_window(ImU32 colour) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 min = viewport->Pos;
    const ImVec2 max(min.x + viewport->Size.x, min.y + viewport->Size.y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRect(ImVec2(min.x - 1.0f, min.y - 1.0f), ImVec2(max.x + 1.0f, max.y + 1.0f),
                       false);
    draw->AddDrawCmd();
    draw->AddRectFilled(min, max, colour);
    const ImDrawCmd rect = draw->CmdBuffer.back();
    if (rect.ElemCount == 6) {
        draw->CmdBuffer.pop_back();
        draw->CmdBuffer.push_front(rect);
        draw->AddDrawCmd();
    }
    draw->PopClipRect();
}

// A soft shadow around the current window, outside its frame: rings of black that fade out.
void draw_card_shadow() {
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const float rounding = ImGui::GetStyle().WindowRounding;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRectFullScreen();
    constexpr int kRings = 14;
    for (int ring = 1; ring <= kRings; ++ring) {
        const float grow = static_cast<float>(ring);
        const int alpha = 70 * (kRings + 1 - ring) / (kRings * kRings / 4);
        draw->AddRect(ImVec2(min.x - grow, min.y - grow + 3.0f),
                      ImVec2(max.x + grow, max.y + grow + 3.0f), IM_COL32(0, 0, 0, alpha),
                      rounding + grow, 0, 1.0f);
    }
    draw->PopClipRect();
}

void give_focus_back(LoginWindowState& login) {
    login.focus_saved = false;
    if (ImGuiWindow* window = ImGui::FindWindowByID(login.focus_window)) {
        ImGui::FocusWindow(window);
        if (login.focus_id != 0)
            ImGui::SetFocusID(login.focus_id, window);
    }
}

// The login window over a screen dimmed with black at alpha 100, then its outcomes. Escape
// closes it when it is the topmost modal; focus goes back where it was when it closed.
void login_window_step(AppState& app, const ScreenRect& screen) {
    static constexpr char kName[] = "##login_window";
    LoginWindowState& login = app.login;
    const bool wanted = login_window_wanted(app);
    // The card dims the screen itself, with black at alpha 100 from its first frame on; the
    // toolkit's fading dim is left out meanwhile.
    ImGuiStyle& style = ImGui::GetStyle();
    style.Colors[ImGuiCol_ModalWindowDimBg] =
        wanted ? ImVec4(0.0f, 0.0f, 0.0f, 0.0f) : morvel_style().Colors[ImGuiCol_ModalWindowDimBg];

    const LoginView view = build_login_view(app);
    LoginActions actions;
    ModalOptions options;
    options.content_width = login_content_width(screen.max_x - screen.min_x);
    options.login_card = true;
    options.on_open = [&login] {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        login.focus_saved = true;
        login.focus_id = g.NavId;
        login.focus_window = g.NavWindow ? g.NavWindow->ID : 0;
    };
    const float form_height = login_form_max_height(screen.max_y - screen.min_y);
    const ModalFrame frame = host_modal(
        kName, wanted, screen,
        [&] {
            dim_screen_behind_window(IM_COL32(0, 0, 0, 100));
            draw_card_shadow();
            show_login_window(view, login.form, actions, form_height);
        },
        options);
    if (frame == ModalFrame::Escaped)
        actions.push_back(login_action::Close{});
    apply_login_actions(app, view, actions);
    if (login.focus_saved && !login_window_wanted(app)) {
        close_popup(ImGui::GetID(kName));
        give_focus_back(login);
    }
}
}  // namespace

UploadsWindowPlacement uploads_window_placement(const ScreenRect& rect) {
    const float width = rect.max_x - rect.min_x;
    const float height = rect.max_y - rect.min_y;
    UploadsWindowPlacement p;
    p.centre_x = (rect.min_x + rect.max_x) * 0.5f;
    p.top = rect.min_y + kDialogScreenInset;
    p.max_width = std::clamp(width - 32.0f, 240.0f, 560.0f);
    p.max_height = std::max(height - 48.0f, 180.0f);
    p.width = std::clamp(width - 32.0f, 1.0f, 480.0f);
    return p;
}

float resume_review_content_width(const ScreenRect& rect) {
    return std::clamp(rect.max_x - rect.min_x - 32.0f, 1.0f, 520.0f);
}

namespace {

// The resume review: a floating area with fresh window memory for every review. Escape
// while it may take input makes the frame's commands one Cancel resume.
void show_resume_review(AppState& app, const ScreenRect& rect, const UploadState& upload,
                        bool resume_enabled) {
    char name[64];
    std::snprintf(name, sizeof name, "##resume_upload_review_%llu",
                  static_cast<unsigned long long>(upload.review_id));
    ImGui::SetNextWindowPos(ImVec2((rect.min_x + rect.max_x) * 0.5f, rect.min_y + kDialogScreenInset),
                            ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    constexpr ImGuiWindowFlags kArea = ImGuiWindowFlags_NoDecoration |
                                       ImGuiWindowFlags_AlwaysAutoResize |
                                       ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoBackground;
    ImGui::Begin(name, nullptr, kArea);
    const float content_width = resume_review_content_width(rect);
    std::optional<UploadQueueCommand> slot;
    ResumeReviewOutput out{app.collaboration_view, slot, app.frame.window.clipboard_text};
    show_card(
        CardFill::Raised,
        [&] {
            resume_upload_review_body(content_width, rect, *upload.reviewed_upload,
                                      *upload.source_review, resume_enabled, out);
        },
        content_width + 2.0f * kCardMargin);
    const bool escaped = escape_pressed_for_layer(ImGui::GetCurrentWindow());
    ImGui::End();
    if (escaped) {
        note_refusal_origin(app.collaboration_view, CollaborationWindow::ResumeUpload);
        slot = UploadQueueCommand::of(UploadQueueCommandKind::CancelResume);
    }
    if (slot)
        app.upload_queue_commands = {std::move(*slot)};
}

// The upload queue window "Uploads"; closing it cancels nothing.
void show_uploads_window(AppState& app, const ScreenRect& rect, const UploadStatus& status) {
    const UploadsWindowPlacement p = uploads_window_placement(rect);
    ImGui::SetNextWindowPos(ImVec2(p.centre_x, p.top), ImGuiCond_Appearing, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(p.width, p.height), ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints(ImVec2(p.min_width, p.min_height),
                                        ImVec2(p.max_width, p.max_height));
    bool open = true;
    ImGui::Begin("Uploads", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    UploadQueueOutput out{app.collaboration_view, app.upload_queue_commands};
    upload_queue_window_body(rect, upload_queue_view(status, app.publish_request.worker.has_value()),
                             out);
    const bool escaped = escape_pressed_for_layer(ImGui::GetCurrentWindow());
    ImGui::End();
    if (!open || escaped || out.hide)
        app.upload_status.queue_open = false;
}

}  // namespace

void run_upload_source_review(AppState& app) {
    std::vector<UploadQueueCommand> recorded = std::move(app.upload_queue_commands);
    app.upload_queue_commands.clear();
    const UploadStatus status = refresh_upload_status(app);
    if (!app.upload_status.queue_open)
        return;
    const UploadQueueStamp stamp = upload_queue_stamp(app, status);
    app.upload_queue_commands = std::move(recorded);
    const ScreenRect rect = dialog_rect_in_host_area();
    const UploadState* upload = status.upload_part;
    if (upload && upload->phase == UploadPhase::AwaitingReview && upload->reviewed_upload &&
        upload->source_review) {
        show_resume_review(app, rect, *upload, status.idle_close);
    } else {
        show_uploads_window(app, rect, status);
    }
    std::vector<UploadQueueAction> actions;
    for (UploadQueueCommand& command : app.upload_queue_commands)
        actions.push_back({std::move(command), stamp});
    app.upload_queue_commands.clear();
    carry_out_upload_queue_actions(app, std::move(actions));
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

void show_main_window_dialogs(AppState& app, const ScreenRect& available,
                              const ConnectionFacts& connection) {
    note_dialog_free_area(available);
    const ScreenRect screen = main_screen_rect();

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

    run_upload_source_review(app);

    login_window_step(app, screen);

    exit_window_step(app, screen);

    software_update_dialog_step(app, dialog_rect_in_host_area());

    if (!app.preferences_view.open)
        follow_live_connection(app.collaboration_view, connection);
}

}  // namespace morvel::ui
