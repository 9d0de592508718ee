#include "ui/window/dialog_host.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "app/authentication/account_messages.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/shell/collaboration/administration_step.hpp"
#include "app/shell/collaboration/collaboration_dispatch.hpp"
#include "app/shell/collaboration/collaboration_sharing.hpp"
#include "app/shell/collaboration/live_sharing_actions.hpp"
#include "app/shell/collaboration/upload_queue_actions.hpp"
#include "ui/collaboration/access/access_editor.hpp"
#include "ui/collaboration/access/access_prompts.hpp"
#include "ui/collaboration/access/access_review.hpp"
#include "ui/collaboration/access/members_access_window.hpp"
#include "ui/collaboration/account_connection.hpp"
#include "ui/collaboration/live/invitation_rules.hpp"
#include "ui/collaboration/live/live_stream_invitation.hpp"
#include "ui/collaboration/live/share_live_logs_window.hpp"
#include "ui/collaboration/live/share_live_rules.hpp"
#include "ui/collaboration/login_window.hpp"
#include "ui/collaboration/refusal_line.hpp"
#include "ui/collaboration/shown_names.hpp"
#include "ui/collaboration/transfers/resume_upload_review.hpp"
#include "ui/collaboration/transfers/upload_queue_window.hpp"
#include "ui/monitor/device_sidebar.hpp"
#include "ui/settings/command_usage_failure_dialog.hpp"
#include "ui/settings/profile_view.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/cards.hpp"
#include "ui/widgets/modal_frame.hpp"
#include "ui/widgets/secondary_window.hpp"
#include "ui/window/exit_window.hpp"
#include "ui/window/login_outcomes.hpp"
#include "ui/window/share_capture_host.hpp"
#include "ui/window/software_update_panel.hpp"

namespace morvel::ui {

namespace {

bool holds(const std::vector<SessionAction>& actions, SessionActionKind kind) {
    return std::any_of(actions.begin(), actions.end(),
                       [kind](const SessionAction& a) { return session_action_kind(a) == kind; });
}

bool every_monitor_finished(const SessionManager& monitors) {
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

    LoginView view = build_login_view(app);
    if (wanted) {
        if (const auto line = take_refusal_line(app.collaboration_view, CollaborationWindow::Login))
            view.refusal_line = std::string(*line);
    }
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
    // GCC 12 false positive: moving this temporary variant into the vector, it takes the
    // members of the alternatives the temporary does not hold for uninitialized reads.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
    if (frame == ModalFrame::Escaped)
        actions.push_back(login_action::Close{});
#pragma GCC diagnostic pop
    apply_login_actions(app, view, actions);
    if (login.focus_saved && !login_window_wanted(app)) {
        close_popup(ImGui::GetID(kName));
        give_focus_back(login);
    }
}

// Another modal than the two access prompts sits on top: the access window and its prompts
// wait, keeping their state.
bool modal_above_access_window(ImGuiID unsaved, ImGuiID review) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const ImGuiPopupData& popup : g.OpenPopupStack) {
        if (popup.PopupId != unsaved && popup.PopupId != review && popup.Window != nullptr &&
            (popup.Window->Flags & ImGuiWindowFlags_Modal) != 0)
            return true;
    }
    return false;
}

// Keyboard focus back into the access window: to the widget noted in `slot`, or to its
// "Close" when none is; the slot is emptied.
void focus_into_access_window(WidgetId& slot, WidgetId close_button) {
    if (slot == kNoWidget)
        slot = close_button;
    return_focus(slot);
}

// The member as the review names them.
std::string reviewed_member_name(const AppState& app, const AccessChange& change) {
    const PersonLabelContext context = person_label_context(app);
    return member_label(context.identity ? &*context.identity : nullptr,
                        context.names ? &*context.names : nullptr, change.member);
}

bool access_window_may_show(const AppState& app) {
    return !app.monitor_set.window_closing && !app.software_update.install_on_exit &&
           app.collaboration_reads.sign_in_credential &&
           administration_snapshot_current(app.administration, app.collaboration_reads);
}

// A prompt of the access window: its content width, and the widget that had keyboard focus
// when it opened, kept in `focus_slot`.
ModalOptions access_prompt_options(float content_width, WidgetId& focus_slot) {
    ModalOptions options;
    options.content_width = content_width;
    options.on_open = [&focus_slot] { remember_focus(focus_slot); };
    return options;
}

constexpr char kUnsavedAccessPrompt[] = "##unsaved_access_changes";
constexpr char kReviewAccessPrompt[] = "##review_access_change";

// Step 7, "Unsaved access changes" while a request is parked: "Discard changes" applies it,
// "Keep editing" or Escape drops it; focus then goes back into the window. `was_open`: the
// prompt was up before this frame (the Escape that parked the request answers nothing).
void unsaved_access_prompt_step(AppState& app, const ScreenRect& screen, bool was_open,
                                std::vector<AdministrationAction>& actions) {
    CollaborationViewState& view = app.collaboration_view;
    bool keep = false;
    bool discard = false;
    const ModalOptions options = access_prompt_options(
        unsaved_access_prompt_width(screen.max_x - screen.min_x), view.unsaved_prompt_return_focus);
    const ModalFrame frame = host_modal(
        kUnsavedAccessPrompt, view.members_access_window_open && view.pending_access_navigation,
        screen,
        [&] { unsaved_access_changes_window(*options.content_width, screen, keep, discard); },
        options);
    const bool escaped = was_open && frame == ModalFrame::Escaped;
    if (!discard && !keep && !escaped)
        return;
    std::optional<AccessNavigationRequest> parked =
        std::exchange(view.pending_access_navigation, std::nullopt);
    if (discard && parked)
        apply_access_scope_change(view, app.administration, std::move(*parked), actions);
    close_popup(ImGui::GetID(kUnsavedAccessPrompt));
    if (view.members_access_window_open)
        focus_into_access_window(view.unsaved_prompt_return_focus, view.access_close_button_id);
    view.unsaved_prompt_return_focus = kNoWidget;
}

// Step 8, "Review access change" while a reviewed change is still current (a stale one is
// dropped with the notice): "Apply change" submits a copy, "Back" or Escape drops it.
void review_access_prompt_step(AppState& app, const ScreenRect& screen, bool was_open,
                               std::vector<AdministrationAction>& actions) {
    CollaborationViewState& view = app.collaboration_view;
    std::optional<AccessChange> reviewed =
        view.members_access_window_open ? view.reviewed_access_change : std::nullopt;
    if (reviewed &&
        !is_access_change_current(app.administration, app.collaboration_reads, *reviewed)) {
        view.reviewed_access_change.reset();
        view.review_prompt_return_focus = kNoWidget;
        view.access_notice = std::string(kReviewNoLongerCurrentNotice.view());
        reviewed.reset();
    }
    bool apply = false;
    bool back = false;
    const ModalOptions options = access_prompt_options(
        review_access_prompt_width(screen.max_x - screen.min_x), view.review_prompt_return_focus);
    const ModalFrame frame = host_modal(
        kReviewAccessPrompt, reviewed.has_value(), screen,
        [&] {
            review_access_change_window(*options.content_width, screen, app.administration,
                                        *reviewed, reviewed_member_name(app, *reviewed), apply,
                                        back);
        },
        options);
    if (!apply && !back && !(was_open && frame == ModalFrame::Escaped))
        return;
    if (apply) {
        view.access_edit_draft.reset();
        actions.push_back({AdministrationAction::SubmitAccessChange{std::move(*reviewed)}});
    }
    view.reviewed_access_change.reset();
    close_popup(ImGui::GetID(kReviewAccessPrompt));
    if (apply)
        view.review_prompt_return_focus = kNoWidget;
    focus_into_access_window(view.review_prompt_return_focus, view.access_close_button_id);
}

// Steps 6 to 9: the members and access window, its two prompts and the drain.
void members_access_step(AppState& app, const ScreenRect& screen) {
    CollaborationViewState& view = app.collaboration_view;
    const AdministrationState& state = app.administration;
    std::vector<AdministrationAction> actions;
    ImGuiStorage* memory = ImGui::GetStateStorage();
    const ImGuiID shown_slot = ImGui::GetID("##members_access_shown");
    const ImGuiID unsaved_id = ImGui::GetID(kUnsavedAccessPrompt);
    const ImGuiID review_id = ImGui::GetID(kReviewAccessPrompt);

    if (view.members_access_window_open && !access_window_may_show(app)) {
        reset_access_window_state(view);
        memory->SetBool(shown_slot, false);
    } else if (view.members_access_window_open &&
               !modal_above_access_window(unsaved_id, review_id)) {
        check_access_draft(view, state);
        const bool first_frame = !memory->GetBool(shown_slot, false);
        if (first_frame) {
            remember_focus(view.access_window_return_focus);
            memory->SetBool(shown_slot, true);
        }
        const PersonLabelContext context = person_label_context(app);
        const MemberPagePeople people{context.identity ? &*context.identity : nullptr,
                                      context.names ? &*context.names : nullptr};
        const MembersAccessWindowResult window = show_members_access_window(
            dialog_rect_in_host_area(), first_frame, view, state, people, actions);
        if (window.close_requested)
            request_access_scope_change(view, state,
                                        {AccessNavigationRequest::CloseAdministration{}}, actions);
        // Each prompt's state before this frame: the Escape that opened it answers nothing.
        const bool unsaved_was_open = open_popup_level(unsaved_id).has_value();
        const bool review_was_open = open_popup_level(review_id).has_value();
        unsaved_access_prompt_step(app, screen, unsaved_was_open, actions);
        review_access_prompt_step(app, screen, review_was_open, actions);
    }
    if (!view.members_access_window_open) {
        close_popup(unsaved_id);
        close_popup(review_id);
        if (memory->GetBool(shown_slot, false)) {
            memory->SetBool(shown_slot, false);
            return_focus(view.access_window_return_focus);
        }
    }
    drain_administration_actions(app, std::move(actions));
}

bool is_open_team_settings(const LiveSharingWindowAction& slot) {
    const auto* command = std::get_if<CollaborationCommand>(&slot);
    return command != nullptr &&
           std::holds_alternative<collaboration_command::OpenTeamSettings>(*command);
}

// What a live-sharing window recorded, dropped while an install-and-close is pending. A
// refused command shows in the "Share live logs" window's refusal line.
void carry_out_live_window_action(AppState& app, LiveSharingWindowAction slot) {
    if (app.software_update.install_on_exit)
        return;
    if (auto* command = std::get_if<CollaborationCommand>(&slot)) {
        note_refusal_origin(app.collaboration_view, CollaborationWindow::ShareLiveLogs);
        dispatch_collaboration_command(app, {std::move(*command)});
    } else if (const auto* action = std::get_if<LiveSharingAction>(&slot))
        carry_out_live_sharing_action(app, *action);
}

// Steps 13 and 14: the live-sharing state of a new read generation starts afresh; while the
// window is not closing, OpenLiveSharing opens a share draft and CloseLiveStream leaves the
// watched stream; then the "Share live logs" window while a draft exists, else the invitation
// of the first received invitation unless it was put off, and what they recorded.
void live_sharing_dialogs_step(AppState& app, const ScreenRect& screen) {
    static constexpr char kShareName[] = "##share_live_logs";
    static constexpr char kInvitationName[] = "live_stream_invitation";
    CollaborationViewState& view = app.collaboration_view;
    if (view.live_sharing_generation != app.collaboration_reads.request_generation) {
        view.live_share_draft.reset();
        view.hidden_invitation_id.reset();
        view.invitation_notice_dismissed = false;
        view.live_window_return_focus = kNoWidget;
        view.live_sharing_generation = app.collaboration_reads.request_generation;
    }
    if (app.monitor_set.window_closing) {
        close_popup(ImGui::GetID(kShareName));
        close_popup(ImGui::GetID(kInvitationName));
        return;
    }
    for (const SessionAction& action : app.frame.actions) {
        if (const auto* open = std::get_if<session_action::OpenLiveSharing>(&action)) {
            set_device_sidebar_open(app.monitor_set.active_monitor_id, false);
            if (auto draft = open_live_share_draft(app, open->monitor_id))
                view.live_share_draft = std::move(draft);
        } else if (const auto* leave = std::get_if<session_action::CloseLiveStream>(&action)) {
            dispatch_collaboration_command(
                app, {collaboration_command::CloseRemoteView{leave->live_stream_tab_id}});
        }
    }

    const float width = screen.max_x - screen.min_x;
    const float height = screen.max_y - screen.min_y;
    LiveSharingWindowAction slot;
    bool close_request = false;
    ModalOptions share_options;
    share_options.content_width = share_live_content_width(width);
    share_options.on_open = [&view] { remember_focus(view.live_window_return_focus); };
    const bool share_wanted = view.live_share_draft.has_value();
    const ModalFrame share = host_modal(
        kShareName, share_wanted, screen,
        [&] {
            LiveShareDraft& draft = *view.live_share_draft;
            const std::optional<LiveCaptureSource> current =
                draft.capture_source
                    ? describe_live_capture_source(app, draft.capture_source->monitor_id)
                    : std::nullopt;
            share_live_logs_window(height, app.live_sharing, draft, current,
                                   app.collaboration_reads, slot, close_request);
            show_refusal_line(view, CollaborationWindow::ShareLiveLogs);
        },
        share_options);
    if (share_wanted &&
        (close_request || is_open_team_settings(slot) || share == ModalFrame::Escaped)) {
        view.live_share_draft.reset();
        close_popup(ImGui::GetID(kShareName));
        return_focus(view.live_window_return_focus);
    }

    const auto& received = app.live_sharing.received_invitations;
    const bool invitation_wanted = invitation_window_shown(
        view.live_share_draft.has_value() || share_wanted, received, view.hidden_invitation_id);
    bool later = false;
    ModalOptions invitation_options;
    invitation_options.content_width = invitation_content_width(width);
    invitation_options.on_open = [&view] { remember_focus(view.live_window_return_focus); };
    const ModalFrame invitation = host_modal(
        kInvitationName, invitation_wanted, screen,
        [&] {
            const LiveInvitation& first = received.front();
            InvitationWindowInputs in;
            in.invitation = &first;
            in.busy = live_worker_busy(app.live_sharing);
            in.accepted = app.live_sharing.accepted_invitation &&
                          app.live_sharing.accepted_invitation->id == first.id;
            in.room = stream_room(stream_room_facts(app));
            in.attention = live_attention_text(app.live_sharing);
            live_stream_invitation_window(height, in, slot, later);
        },
        invitation_options);
    if (invitation_wanted && (later || invitation == ModalFrame::Escaped)) {
        view.hidden_invitation_id = received.front().id;
        view.invitation_notice_dismissed = false;
        close_popup(ImGui::GetID(kInvitationName));
        return_focus(view.live_window_return_focus);
    } else if (invitation_wanted && !std::holds_alternative<std::monostate>(slot)) {
        return_focus(view.live_window_return_focus);
    }
    carry_out_live_window_action(app, std::move(slot));
}

// The "Share capture" window while a capture review is held: a modal of its own width with
// focus memory; Escape cancels.
void share_capture_step(AppState& app, const ScreenRect& screen) {
    if (!app.capture_review) {
        app.collaboration_view.share_capture_return_focus = kNoWidget;
        host_modal("##share_capture", false, screen, [] {});
        return;
    }
    ShareCaptureFrame prepared = prepare_share_capture(app);
    const float width = share_capture_dialog_width(screen.max_x - screen.min_x);
    ShareCaptureOutcome outcome;
    ModalOptions options;
    options.content_width = width;
    options.on_open = [&] {
        open_share_capture(app);
        prepared = prepare_share_capture(app);
    };
    const ModalFrame frame = host_modal(
        "##share_capture", true, screen,
        [&] {
            show_share_capture_dialog(width, screen, prepared.inputs(), app.collaboration_view,
                                      outcome);
        },
        options);
    const ShareCaptureClose close =
        carry_out_share_capture(app, std::move(outcome), frame == ModalFrame::Escaped);
    if (close != ShareCaptureClose::StaysOpen)
        close_popup(ImGui::GetID("##share_capture"));
    if (close == ShareCaptureClose::ClosesGivingFocusBack)
        return_focus(app.collaboration_view.share_capture_return_focus);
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

UploadsWindowBox fit_uploads_window(const ScreenRect& screen, const UploadsWindowPlacement& p,
                                    const UploadsWindowBox& shown, float wanted_width,
                                    float wanted_height) {
    // Whole points, as the toolkit keeps a window's place and size: the size given is then the
    // one found in the next frame, which tells it from a size the operator gave.
    UploadsWindowBox box;
    box.width =
        std::floor(std::clamp(wanted_width, p.min_width, std::max(p.max_width, p.min_width)));
    box.height =
        std::floor(std::clamp(wanted_height, p.min_height, std::max(p.max_height, p.min_height)));
    box.x = std::floor(std::max(std::min(shown.x, screen.max_x - box.width), screen.min_x));
    box.y = std::floor(std::max(std::min(shown.y, screen.max_y - box.height), screen.min_y));
    return box;
}

float resume_review_content_width(const ScreenRect& rect) {
    return std::clamp(rect.max_x - rect.min_x - 32.0f, 1.0f, 520.0f);
}

namespace {

// The resume review: a floating area with fresh window memory for every review. Its action
// follows the frame's other commands. Gives the area's window.
ImGuiWindow* show_resume_review(AppState& app, const ScreenRect& rect, const UploadState& upload,
                                bool resume_enabled) {
    char name[64];
    std::snprintf(name, sizeof name, "##resume_upload_review_%llu",
                  static_cast<unsigned long long>(upload.review_id));
    // The card's top, inside the area's padding, stands where the "Uploads" window's top would:
    // 8 points below the dialog rectangle's top.
    const float top = rect.min_y + kDialogScreenInset - ImGui::GetStyle().WindowPadding.y;
    ImGui::SetNextWindowPos(ImVec2((rect.min_x + rect.max_x) * 0.5f, top), ImGuiCond_Always,
                            ImVec2(0.5f, 0.0f));
    constexpr ImGuiWindowFlags kArea =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground;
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
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::End();
    if (slot)
        app.upload_queue_commands.push_back(std::move(*slot));
    return window;
}

// The "Uploads" window shown in the frame before: kept whole on the screen at the size the
// operator gave it, within this frame's bounds. Its window memory holds that size and the
// size this fit gave it last; a size other than the one given is the operator's.
void keep_uploads_window_on_screen(const UploadsWindowPlacement& p) {
    ImGuiWindow* window = ImGui::FindWindowByName("Uploads");
    if (window == nullptr || window->LastFrameActive != ImGui::GetFrameCount() - 1)
        return;
    ImGuiStorage& memory = window->StateStorage;
    const ImGuiID wanted_w = ImHashStr("uploads_wanted_width");
    const ImGuiID wanted_h = ImHashStr("uploads_wanted_height");
    const ImGuiID given_w = ImHashStr("uploads_given_width");
    const ImGuiID given_h = ImHashStr("uploads_given_height");
    const ImVec2 size = window->SizeFull;
    if (size.x != memory.GetFloat(given_w, -1.0f) || size.y != memory.GetFloat(given_h, -1.0f)) {
        memory.SetFloat(wanted_w, size.x);
        memory.SetFloat(wanted_h, size.y);
    }
    const UploadsWindowBox shown{window->Pos.x, window->Pos.y, size.x, size.y};
    const UploadsWindowBox fit =
        fit_uploads_window(main_screen_rect(), p, shown, memory.GetFloat(wanted_w, size.x),
                           memory.GetFloat(wanted_h, size.y));
    memory.SetFloat(given_w, fit.width);
    memory.SetFloat(given_h, fit.height);
    if (fit.x != shown.x || fit.y != shown.y)
        ImGui::SetNextWindowPos(ImVec2(fit.x, fit.y), ImGuiCond_Always);
    if (fit.width != shown.width || fit.height != shown.height)
        ImGui::SetNextWindowSize(ImVec2(fit.width, fit.height), ImGuiCond_Always);
}

// The upload queue window "Uploads"; closing it cancels nothing. Gives its window.
ImGuiWindow* show_uploads_window(AppState& app, const ScreenRect& rect,
                                 const UploadStatus& status) {
    const UploadsWindowPlacement p = uploads_window_placement(rect);
    ImGui::SetNextWindowPos(ImVec2(p.centre_x, p.top), ImGuiCond_Appearing, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(p.width, p.height), ImGuiCond_Appearing);
    keep_uploads_window_on_screen(p);
    ImGui::SetNextWindowSizeConstraints(ImVec2(p.min_width, p.min_height),
                                        ImVec2(p.max_width, p.max_height));
    bool open = true;
    ImGui::Begin("Uploads", &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    UploadQueueOutput out{app.collaboration_view, app.upload_queue_commands};
    upload_queue_window_body(
        rect, upload_queue_view(status, app.publish_request.worker.has_value()), out);
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImGui::End();
    if (!open || out.hide)
        app.upload_status.queue_open = false;
    return window;
}

// Escape, while the shown window may take input: it closes "Uploads", or makes the review's
// Cancel resume.
void upload_windows_escape(AppState& app, ImGuiWindow* uploads, ImGuiWindow* review) {
    ImGuiWindow* shown = review ? review : uploads;
    if (!shown || !escape_pressed_for_layer(shown))
        return;
    if (shown == uploads) {
        app.upload_status.queue_open = false;
        return;
    }
    note_refusal_origin(app.collaboration_view, CollaborationWindow::ResumeUpload);
    app.upload_queue_commands.push_back(
        UploadQueueCommand::of(UploadQueueCommandKind::CancelResume));
}

}  // namespace

void run_upload_source_review(AppState& app) {
    std::vector<UploadQueueCommand> recorded = std::move(app.upload_queue_commands);
    app.upload_queue_commands.clear();
    const UploadStatus status = refresh_upload_status(app);
    if (!app.upload_status.queue_open)
        return;
    const UploadState* upload = status.upload_part;
    const bool review_shown = upload && upload->phase == UploadPhase::AwaitingReview &&
                              upload->reviewed_upload && upload->source_review;
    const UploadQueueStamp stamp = upload_queue_stamp(app, status);
    app.upload_queue_commands = std::move(recorded);
    const ScreenRect rect = dialog_rect_in_host_area();
    ImGuiWindow* review =
        review_shown ? show_resume_review(app, rect, *upload, status.idle_close) : nullptr;
    ImGuiWindow* uploads = review_shown ? nullptr : show_uploads_window(app, rect, status);
    upload_windows_escape(app, uploads, review);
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
    const SessionManager& monitors = app.monitor_set;
    return monitors.window_closing && (monitors.force_exit || every_monitor_finished(monitors)) &&
           app.preferences_store.worker.has_value();
}

// Step 9: the administration actions in the order recorded; all dropped while the window
// closes. A prepared review becomes the editor's reviewed change; a refusal the account
// message (and the refusal line of the window that recorded it).
void drain_administration_actions(AppState& app, std::vector<AdministrationAction> actions) {
    if (app.monitor_set.window_closing || app.software_update.install_on_exit)
        return;
    CollaborationViewState& view = app.collaboration_view;
    // Every administration action comes from the members and access window or its prompts:
    // a refusal shows in its refusal line.
    if (!actions.empty())
        note_refusal_origin(view, CollaborationWindow::MembersAccess);
    for (AdministrationAction& action : actions) {
        // An opening from outside the window that the operator let go on: its command now.
        if (auto* opening = std::get_if<AdministrationAction::OpenAdministration>(&action.value)) {
            dispatch_collaboration_command(app, {std::move(opening->command)});
            continue;
        }
        const AccountMessageAction administration(view, AccountMessageSource::Administration);
        auto handled = handle_administration_action(app.administration, app.collaboration_reads,
                                                    std::move(action));
        if (!handled) {
            set_account_message_from_administration_refusal(view, handled.error());
        } else if (*handled) {
            view.reviewed_access_change = std::move(**handled);
            view.review_prompt_return_focus = kNoWidget;
        }
    }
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
    const ModalFrame usage =
        host_modal("##command_usage_failure", view.command_usage_failure_open, screen, [&] {
            show_command_usage_failure_dialog(app.preferences_store,
                                              view.command_usage_failure_open, app.frame.actions);
        });
    if (usage == ModalFrame::Escaped)
        view.command_usage_failure_open = false;

    // "Discard profile changes?"; Escape keeps editing.
    const ModalFrame discard = host_modal("##discard_profile_changes", view.discard_dialog, screen,
                                          [&] { show_discard_profile_dialog(view); });
    if (discard == ModalFrame::Escaped)
        view.discard_dialog = false;

    host_modal("##finishing_preferences", exit_waits_for_preferences(app), screen,
               [&] { show_exit_waiting_for_preferences(app.frame.actions); });

    share_capture_step(app, screen);
    run_upload_source_review(app);

    members_access_step(app, screen);

    login_window_step(app, screen);

    exit_window_step(app, screen);

    live_sharing_dialogs_step(app, screen);

    software_update_dialog_step(app, dialog_rect_in_host_area());

    if (!app.preferences_view.open)
        follow_live_connection(app.collaboration_view, connection);
}

}  // namespace morvel::ui
