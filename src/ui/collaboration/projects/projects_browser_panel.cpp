#include "ui/collaboration/projects/projects_browser_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <string_view>
#include <utility>

#include "app/collaboration/collaboration_read_state.hpp"
#include "app/shell/app_state.hpp"
#include "app/shell/collaboration/publication_steps.hpp"
#include "app/shell/collaboration/remote_view_commands.hpp"
#include "app/shell/panel_layout.hpp"
#include "ui/collaboration/account_connection.hpp"
#include "ui/collaboration/account_status.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/collaboration/projects/download_progress_strip.hpp"
#include "ui/collaboration/projects/projects_lists.hpp"
#include "ui/collaboration/projects/recording_details.hpp"
#include "ui/collaboration/refusal_line.hpp"
#include "ui/collaboration/remote/remote_recording_window.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/collaboration_widgets.hpp"
#include "ui/widgets/layout_rows.hpp"
#include "ui/widgets/modal_frame.hpp"
#include "ui/widgets/secondary_window.hpp"
#include "ui/widgets/small_widgets.hpp"

namespace morvel::ui {

namespace {

namespace cmd = collaboration_command;

// "Share active capture…" as the frame offers it; the account's own finished upload, its status
// still installed, holds it back until its "Dismiss status" in Uploads.
ShareCaptureOffer share_capture_offer(const AppState& app) {
    return ShareCaptureOffer{app.share_capture_available, own_publication_ended(app)};
}

constexpr char kDetailsModalName[] = "##recording_details";

// What one frame of the browser reads and records.
struct Browser {
    AppState& app;
    const CollaborationReadState& reads;
    CollaborationViewState& view;
    WorkspaceOutputs& outputs;
    CollaborationCommands commands;
    bool install_pending = false;
    BrowserMode mode = BrowserMode::Projects;
    // The window that holds the rows, whose "…" buttons get focus back from the details.
    ImGuiWindow* rows_window = nullptr;
};

const SignInStatus* sign_in_status(const AppState& app) {
    return app.identity.settings ? &app.identity.status : nullptr;
}

const std::optional<std::string>& sign_in_error_slot(const CollaborationViewState& view) {
    return view.sign_in_error ? view.sign_in_error : view.sign_in_notice;
}

// The sign-in buttons; a button's command is queued.
void sign_in_buttons(Browser& b, bool again) {
    const bool enabled = sign_in_idle(b.app.identity) && !b.install_pending;
    if (auto command = show_sign_in_actions(account_screen_logo_slot(),
                                            b.app.google_broker_issuer.has_value(), enabled, again))
        b.commands.push_back(std::move(*command));
}

// The sign-in buttons and "Server & Sign-In…" on a row that wraps in a narrow panel.
void sign_in_actions_row(Browser& b, bool again) {
    LayoutRow row(RowFlow::Wrapping);
    sign_in_buttons(b, again);
    if (secondary_action_button("Server & Sign-In\u2026", !b.install_pending))
        b.commands.push_back(cmd::OpenLoginWindow{cmd::ServerChoice::KeepSaved});
}

void local_capture_caption() {
    wrapped_label("Local capture remains available", FontFamily::Proportional, 12.0f,
                  palette::kSecondaryText);
}

// The account message in red, unless the refusal line of the window it answered says it (a
// browser that could not be opened, a link that failed: messages without a window of their
// own).
void account_message_line(const CollaborationViewState& view) {
    if (const auto message = account_message_outside_windows(view))
        coloured_label(*message, palette::kRed);
}

void sign_in_prompt_view(Browser& b) {
    const SignInStatus* status = sign_in_status(b.app);
    if (sign_in_prompt(status) == SignInPrompt::WaitingForBrowser) {
        body_label("Complete sign-in in your browser");
        // Why the browser did not show the sign-in page, when it could not be opened.
        account_message_line(b.view);
        if (secondary_action_button(kCancelSignInText, !b.install_pending))
            b.commands.push_back(cmd::ResetCollaboration{});
        return;
    }
    body_label("Sign in to view shared projects");
    show_sign_in_error(sign_in_error_slot(b.view), status);
    // Why the session ended, when it did not end at the operator's word.
    if (const auto message = account_message_beside_sign_in_error(b.view, status))
        coloured_label(*message, palette::kRed);
    sign_in_actions_row(b, sign_in_again(status, b.reads.last_error));
    local_capture_caption();
}

// A spinner with "Loading shared data…" while a read is pending or busy.
void loading_shared_data_row() {
    show_spinner();
    ImGui::SameLine();
    body_label("Loading shared data\u2026");
}

// The server's badge, and on the trial server "Connect Organization Server…", on a row that
// wraps in a narrow panel.
void server_kind_row(Browser& b) {
    const bool organization = b.reads.server_info->deployment_mode == DeploymentMode::SelfHosted;
    LayoutRow row(RowFlow::Wrapping);
    server_kind_badge(organization);
    if (organization)
        return;
    if (secondary_action_button("Connect Organization Server\u2026", !b.install_pending))
        b.commands.push_back(cmd::OpenLoginWindow{cmd::ServerChoice::SelfHosted});
}

// The caption and "Refresh" on a row that wraps in a narrow panel.
void recordings_heading_row(Browser& b) {
    constexpr char kCaption[] = "Recordings \u00b7 Read-only";
    constexpr float kPoints = 12.0f;
    LayoutRow row(RowFlow::Wrapping);
    row_item(find_font(FontFamily::Proportional, kPoints)
                 ->CalcTextSizeA(kPoints, FLT_MAX, 0.0f, kCaption)
                 .x);
    // The caption sits on the line of the button's label; the group keeps the line's top for
    // the button.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + secondary_action_label_offset()));
    add_sized_label(kCaption, FontFamily::Proportional, kPoints, palette::kSecondaryText);
    ImGui::EndGroup();
    refresh_lists_button(b.reads, mode_project(b.reads, b.mode), b.install_pending, b.commands);
}

// Dialogs drawn later in the frame are placed below the browser's header rows: the host area
// is the rest of the panel from the layout cursor down.
void remember_panel_area() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 origin = ImGui::GetWindowPos();
    const ImVec2 size = ImGui::GetWindowSize();
    remember_dialog_host_area(ScreenRect{at.x, at.y, origin.x + size.x, origin.y + size.y});
}

bool current_list_empty(const Browser& b) {
    return b.mode == BrowserMode::Projects ? b.reads.loaded_projects.empty()
                                           : b.reads.loaded_recordings.empty();
}

void close_details(CollaborationViewState& view, ImGuiWindow* focus_window) {
    view.details_recording_id.reset();
    if (view.details_return_focus != kNoWidget && focus_window != nullptr)
        focus_widget(view.details_return_focus, focus_window);
    view.details_return_focus = kNoWidget;
}

// The details dialog while its recording is in the loaded page of the selected project.
void recording_details_step(Browser& b) {
    const Recording* recording = details_recording(b.reads, b.view.details_recording_id);
    if (recording == nullptr || b.install_pending) {
        b.view.details_recording_id.reset();
        b.view.details_return_focus = kNoWidget;
        return;
    }
    const ScreenRect screen = main_screen_rect();
    const float width = details_dialog_width(screen.max_x - screen.min_x);
    bool close = false;
    const ModalFrame frame = host_modal(kDetailsModalName, true, screen, [&] {
        dim_screen_behind_window(IM_COL32(0, 0, 0, 100));
        recording_details_window(width, screen, *recording, close);
    });
    if (frame == ModalFrame::Escaped) {
        consume_key_press(ImGuiKey_Escape);
        close = true;
    }
    if (close) {
        close_popup(ImGui::GetID(kDetailsModalName));
        close_details(b.view, b.rows_window);
    }
}

void signed_in_view(Browser& b) {
    if (b.reads.server_info)
        server_kind_row(b);
    if (b.mode == BrowserMode::Project)
        recordings_heading_row(b);
    remember_panel_area();
    account_message_line(b.view);
    show_refusal_line(b.view, CollaborationWindow::ProjectsBrowser);
    std::optional<ErrorBlock> block;
    if (b.reads.last_error) {
        const BrowserErrorLine line =
            browser_error_line(b.mode, *b.reads.last_error, current_list_empty(b));
        coloured_label(line.text, palette::kRed);
        if (line.previous_results) {
            wrapped_label("Previous results \u00b7 Use Refresh to retry", FontFamily::Proportional,
                          11.0f, palette::kAmber);
        }
        block = error_block(*b.reads.last_error);
    }
    if (browser_read_busy(b.reads))
        loading_shared_data_row();
    if (block && *block != ErrorBlock::None) {
        b.view.details_recording_id.reset();
        if (*block == ErrorBlock::SignInRequired) {
            const SignInStatus* status = sign_in_status(b.app);
            show_sign_in_error(sign_in_error_slot(b.view), status);
            sign_in_buttons(b, true);
            body_label("Local capture remains available");
        }
        return;
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    ImGui::BeginChild("##browser_rows");
    b.rows_window = ImGui::GetCurrentWindow();
    BrowserListsInputs lists;
    lists.reads = &b.reads;
    lists.project = mode_project(b.reads, b.mode);
    lists.install_pending = b.install_pending;
    lists.share_capture = share_capture_offer(b.app);
    lists.commands = &b.commands;
    lists.details_recording_id = &b.view.details_recording_id;
    lists.details_return_focus = &b.view.details_return_focus;
    recordings_rows_section(lists);
    ImGui::EndChild();
    if (b.view.details_recording_id)
        recording_details_step(b);
}

// The hand-over to the remote recording window, while the remote view is shown and loaded;
// what it asks for joins the workspace's outputs in its order. It notes its own refusals. The
// window is locked while the application closes and in a frame whose actions leave the view.
void show_remote_recording_window(Browser& b) {
    const bool locked = b.install_pending || workspace_flags(b.app).leaving_view;
    RemoteWindowActions actions =
        remote_recording_window(b.view, remote_window_inputs(b.app, locked));
    for (CollaborationCommand& command : actions.collaboration)
        b.outputs.collaboration.push_back(std::move(command));
    for (RemoteViewCommand& command : actions.remote_view)
        b.outputs.remote_view.push_back(std::move(command));
    for (PresenceCommand& command : actions.presence)
        b.outputs.presence.push_back(std::move(command));
    if (actions.download_action)
        b.outputs.download_action = std::move(actions.download_action);
    if (actions.wake_in && (!b.outputs.wake_in || *actions.wake_in < *b.outputs.wake_in))
        b.outputs.wake_in = actions.wake_in;
    if (actions.repaint_after &&
        (!b.outputs.repaint_after || *actions.repaint_after < *b.outputs.repaint_after))
        b.outputs.repaint_after = actions.repaint_after;
}

void remote_view_panel(Browser& b) {
    const RemoteViewTab& tab = *b.app.remote_view_tab;
    const bool loaded =
        b.reads.open_remote_view && b.reads.open_remote_view->view_id == tab.view_id;
    if (loaded) {
        show_remote_recording_window(b);
        return;
    }
    body_label("Loading the authorized remote recording\u2026");
    if (b.reads.last_error)
        body_label(format_service_error(*b.reads.last_error));
    // The answer to a choice made in the view before it went.
    show_refusal_line(b.view, CollaborationWindow::ProjectsBrowser);
}

void browser_notices(Browser& b) {
    if (b.app.download_notice)
        body_label(*b.app.download_notice);
    if (b.app.investigation_notice)
        body_label(*b.app.investigation_notice);
    if (b.app.pending_download)
        body_label("Choose a parent folder in the download picker.");
    if (b.app.download_request.worker)
        download_progress_strip(b.outputs.download_action);
}

void follow_view_key(Browser& b) {
    if (follow_browser_view_key(b.view.browser_view_key, browser_view_key(b.reads))) {
        b.view.show_projects_list = false;
        b.view.details_recording_id.reset();
    }
}

}  // namespace

bool browser_shows_remote_view(const AppState& app, bool workspace_shown) {
    return workspace_shown && app.remote_view_tab &&
           app.monitor_set.active_monitor_id == app.remote_view_tab->monitor_id;
}

void projects_browser_panel(AppState& app, bool workspace_shown, WorkspaceOutputs& outputs) {
    Browser b{app, app.collaboration_reads, app.collaboration_view, outputs, {}};
    b.install_pending = app.software_update.install_on_exit;
    if (browser_shows_remote_view(app, workspace_shown)) {
        remote_view_panel(b);
    } else {
        browser_notices(b);
        follow_view_key(b);
        b.mode = browser_mode(b.reads, b.view.show_projects_list);
        if (b.mode == BrowserMode::Project && secondary_action_button("\u2039 Projects", true))
            b.commands.push_back(cmd::BrowseProjects{});
        BrowserListsInputs header;
        header.reads = &b.reads;
        header.project = mode_project(b.reads, b.mode);
        header.install_pending = b.install_pending;
        header.share_capture = share_capture_offer(app);
        header.commands = &b.commands;
        projects_browser_header(header);
        if (browser_signed_in(b.reads))
            signed_in_view(b);
        else
            sign_in_prompt_view(b);
    }
    // A dialog whose recording went away (or a view that no longer draws it) is closed.
    if (!b.view.details_recording_id)
        close_popup(ImGui::GetID(kDetailsModalName));
    // A refusal of what the browser asked for in this frame shows as its refusal line.
    if (!b.commands.empty())
        note_refusal_origin(b.view, CollaborationWindow::ProjectsBrowser);
    for (CollaborationCommand& command : b.commands)
        outputs.collaboration.push_back(std::move(command));
}

}  // namespace morvel::ui
