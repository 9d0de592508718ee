/*
 * Lays out and draws the main window for one frame. draw_panels starts from the viewport's work
 * area and hands it out piece by piece: a panel at an edge cuts its strip from a shared FreeArea,
 * so the order of the calls is the layout. Clicks mostly go into the frame's action and command
 * lists; the account commands are also dispatched between panels, so later panels are drawn from
 * the state after them. What remains of the area is passed to the dialogs, which are drawn last
 * over the panels.
 */
#include "ui/window/main_panels.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/session/command_destination.hpp"
#include "app/session/monitors/background_search.hpp"
#include "app/shell/app_frame.hpp"
#include "app/shell/collaboration/publication_steps.hpp"
#include "app/shell/collaboration/sign_in_step.hpp"
#include "app/shell/collaboration/upload_queue_actions.hpp"
#include "app/shell/panel_layout.hpp"
#include "ui/collaboration/account/account_team_window.hpp"
#include "ui/collaboration/account_facts.hpp"
#include "ui/collaboration/live/invitation_rules.hpp"
#include "ui/collaboration/live/live_stream_invitation.hpp"
#include "ui/collaboration/projects/browser_decisions.hpp"
#include "ui/collaboration/workspace_panel.hpp"
#include "ui/monitor/command_bar.hpp"
#include "ui/monitor/device_monitor_panel.hpp"
#include "ui/monitor/device_sidebar.hpp"
#include "ui/monitor/monitor_workspace.hpp"
#include "ui/monitor/opening_workspace.hpp"
#include "ui/settings/profile_view.hpp"
#include "ui/settings/settings_page.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/popup_dismissal.hpp"
#include "ui/window/account_options.hpp"
#include "ui/window/dialog_host.hpp"
#include "ui/window/local_history_window.hpp"
#include "ui/window/menu_bar.hpp"
#include "ui/window/navigation_rail.hpp"
#include "ui/window/software_update_panel.hpp"
#include "ui/window/tab_strip.hpp"
#include "ui/window/title_bar.hpp"
#include "ui/window/window_commands.hpp"
#include "ui/window/workspace_sidebar.hpp"

#include <GLFW/glfw3.h>

namespace morvel::ui {

namespace {

// Positions are computed anew in each frame, so nothing is saved for these windows. Without
// NoBringToFrontOnFocus, a click on a panel would raise it above the windows floating over it.
constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus;

// The part of the window that the panels drawn so far have left free.
struct FreeArea {
    ImVec2 min;
    ImVec2 max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    // Gives the two corners, not a corner and a size.
    ScreenRect rect() const { return ScreenRect{min.x, min.y, max.x, max.y}; }
};

// Centre fills the free area but takes nothing from it, so the area stays usable for what is
// placed over the central panel.
enum class Edge { Top, Bottom, Left, Right, Centre };

// One panel: a toolkit window at an edge of the free area (or filling it), which it then
// takes from the free area. The body draws inside; a line of `line` colour may close the
// panel's inner edge.
template <class Body>
void panel(FreeArea& area, const char* name, Edge edge, PanelBox box, ImU32 fill, Body body,
           ImU32 line = 0) {
    ImVec2 pos = area.min;
    ImVec2 size(area.width(), area.height());
    // Position and size start as the whole free area and each case narrows one axis. With a free
    // area from (0, 40) to (1000, 700), a Left panel of 200 covers x 0 to 200 at the full height
    // of 660 and moves min.x to 200; a Bottom panel of 50 then sits at y 650, 800 wide, and moves
    // max.y to 650.
    switch (edge) {
        case Edge::Top:
            size.y = box.size;
            area.min.y += box.size;
            break;
        case Edge::Bottom:
            size.y = box.size;
            pos.y = area.max.y - box.size;
            area.max.y -= box.size;
            break;
        case Edge::Left:
            size.x = box.size;
            area.min.x += box.size;
            break;
        case Edge::Right:
            size.x = box.size;
            pos.x = area.max.x - box.size;
            area.max.x -= box.size;
            break;
        case Edge::Centre:
            break;
    }
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(box.margin_x, box.margin_y));
    ImGui::Begin(name, nullptr, kPanelFlags);
    // Begin has already used these values. Popping them before the body runs keeps the square
    // corners, missing border and panel padding from reaching child windows and popups opened
    // inside it. The count must match the three pushes above.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    // Only Top and Right panels get a line, on the side that faces the rest of the window: the
    // bottom of a Top panel and the left side of a Right one. For other edges the colour has no
    // effect.
    if (line != 0) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        const ImVec2 end(pos.x + size.x, pos.y + size.y);
        if (edge == Edge::Top)
            draw->AddLine(ImVec2(pos.x, end.y - 0.5f), ImVec2(end.x, end.y - 0.5f), line);
        else if (edge == Edge::Right)
            draw->AddLine(ImVec2(pos.x + 0.5f, pos.y), ImVec2(pos.x + 0.5f, end.y), line);
    }
    // A return inside the body leaves only the body, so End still runs and stays paired with
    // Begin.
    body();
    ImGui::End();
}

// The window is closing, or an exit was asked for earlier in this frame.
bool application_closing(const AppState& app) {
    // The queued actions are searched as well because the title bar is drawn first: its close
    // button only queues CloseAllMonitors, and panels drawn later in the same frame must already
    // treat the application as closing.
    return app.monitor_set.window_closing ||
           std::any_of(app.frame.actions.begin(), app.frame.actions.end(),
                       [](const SessionAction& a) {
                           return session_action_kind(a) == SessionActionKind::CloseAllMonitors;
                       });
}

// The settings page in the central area; what it asks for goes to the frame.
void draw_settings_page(AppState& app) {
    PreferencesPageInputs in;
    in.editor = &app.preferences_editor;
    in.store = &app.preferences_store;
    // May be null when the frame has no port result; the connect section tests the same pointer
    // before using it.
    in.discovery = app.frame.ports.get();
    in.file_picker_open = app.file_dialog.has_value();
    in.closing = application_closing(app);
    PreferencesPageOutput out;
    // The page draws while it has a draft in front; its status line shows the editor's refusal.
    app.frame.settings_page_drawn =
        app.preferences_editor.draft.has_value() && !app.preferences_editor.hidden;
    show_preferences_window(in, out);
    if (out.dialog_host_area)
        remember_dialog_host_area(*out.dialog_host_area);
    // Copied only when set, so a frame in which the page asks for nothing does not erase a request
    // recorded elsewhere.
    if (out.file_dialog)
        app.frame.settings_file_dialog = out.file_dialog;
    if (out.clipboard_text)
        app.frame.window.clipboard_text = std::move(out.clipboard_text);
}

// The facts behind the Profile & account view's collaboration half.
ProfileAccountFacts profile_account_facts(const AppState& app) {
    const CollaborationReadState& reads = app.collaboration_reads;
    const AdministrationState& administration = app.administration;
    ProfileAccountFacts facts;
    facts.session = collaboration_session_present(reads);
    facts.identity_account = identity_holds_account(app.identity);
    facts.access_verified = account_access_verified(reads);
    // Whether a request runs does not matter: each card shows its own loading state.
    facts.administration_loaded = organization_administration_current(administration, reads) &&
                                  administration.organizations_page.has_value();
    // An empty page that still has a continuation counts as having an organization, since more may
    // follow: no items with `after` set gives true, no items without it gives false. Whether the
    // page is current is told by administration_loaded, not here.
    if (const auto& page = administration.organizations_page)
        facts.has_organization = !page->items.empty() || page->after.has_value();
    return facts;
}

// The Profile & account view in the central area (it also lets go of the avatar picture
// once the view has closed).
void draw_profile_view(AppState& app, const ConnectionFacts& facts) {
    // The inputs are mostly pointers and callbacks into this function's own locals, such as the
    // context and the waiting list. They are valid only during the show_profile_account_window
    // call at the end and must not be kept beyond it.
    ProfileViewInputs in;
    in.view = &app.preferences_view;
    in.store = &app.preferences_store;
    in.dialogs = app.file_dialogs;
    in.closing = application_closing(app);
    in.connection_page = [&app, &facts](bool& connection_page, bool busy) {
        show_account_connection_section(connection_page, app.collaboration_view,
                                        app.frame.collaboration_commands, facts, busy);
    };
    in.account_state = profile_account_state(profile_account_facts(app));
    in.team_data_loading = administration_busy(app.administration);
    AccountTeamContext context;
    context.reads = &app.collaboration_reads;
    context.administration = &app.administration;
    context.facts = &facts;
    context.exit_pending = in.closing;
    context.account_options_width = account_options_button_size().x;
    context.account_options_menu = [&app](CollaborationCommands& commands, bool enabled) {
        show_account_options_menu([&] { show_account_options_entries(app, commands, enabled); });
    };
    context.open_draft = [&app](const std::string& url, const ResourceId& invitation_id) {
        return open_invitation_draft(app, url, invitation_id);
    };
    context.clipboard_text = &app.frame.window.clipboard_text;
    CollaborationViewState& view = app.collaboration_view;
    CollaborationCommands& frame = app.frame.collaboration_commands;
    context.frame_commands = &frame;
    // Kept apart from the frame's command list; the two meet in dispatch_commands below.
    CollaborationCommands waiting;
    context.waiting_requests = &waiting;
    in.panels.account_section = [&] {
        show_account_team_panel(view, AccountTeamSection::Account, context, frame);
    };
    in.panels.section_card_body = [&](int index, const char* title) {
        account_team_section_body(index, title, view, context, frame);
    };
    in.panels.notice_card_body = [&] { organization_notice_body(view, context, frame); };
    in.panels.dispatch_commands = [&app, &view, &waiting, &frame] {
        // Before the dispatch, so that whatever this adds to the frame's commands is part of that
        // same dispatch.
        queue_waiting_requests(view, waiting, frame);
        dispatch_recorded_collaboration_commands(app);
    };
    show_profile_account_window(in);
}

// The workspace view the frame shows, for the navigation history.
std::optional<WorkspaceView> current_workspace_view(const AppState& app) {
    // The views that lie in front are tested first: profile and settings win over the projects
    // view, which wins over the active monitor.
    switch (current_window_view(app)) {
        case WindowView::ProfileView:
            return WorkspaceView::profile();
        case WindowView::PreferencesEditor:
            return WorkspaceView::settings();
        default:
            break;
    }
    if (app.projects_view)
        return WorkspaceView::projects();
    // The id is looked up and not trusted to exist: an active id without a session in the list
    // yields no view.
    for (const MonitorSession& monitor : app.monitor_set.monitors) {
        if (monitor.id == app.monitor_set.active_monitor_id)
            return WorkspaceView::monitor(monitor.id);
    }
    return std::nullopt;
}

void draw_title_bar(AppState& app) {
    TitleBarInputs in;
    in.navigation = &app.navigation;
    in.context.monitor_exists = [&app](std::uint64_t id) {
        return find_monitor(app.monitor_set, id) != nullptr;
    };
    in.context.settings_editor_exists = app.preferences_editor.draft.has_value();
    in.context.profile_editor_loaded = app.preferences_view.open;
    in.context.window_closing = app.monitor_set.window_closing;
    in.current_view = current_workspace_view(app);
    GLFWwindow* window = glfwGetCurrentContext();
    // Without a current toolkit window the title bar is drawn as not maximized.
    in.maximized = window != nullptr && window_maximized(window);
    // With no active monitor the callback stays unset. When it is set, it looks up the destination
    // at the moment it runs and draws no menus if there is none.
    if (MonitorSession* active = find_monitor(app.monitor_set, app.monitor_set.active_monitor_id)) {
        in.menu_bar = [&app, active] {
            const auto destination = describe_command_destination(app.monitor_set, active->id);
            if (!destination)
                return;
            MenuBarInputs menus{active, *destination, &app.frame.actions,
                                &app.frame.window.copy_rows};
            if (show_menu_bar(menus).resubmit_search)
                submit_background_search(*active);
        };
    }
    // Held in a local because the title bar receives its address; it must live until
    // show_title_bar returns.
    const UploadStatus upload = refresh_upload_status(app);
    in.upload = &upload;
    in.upload_queue_open = &app.upload_status.queue_open;
    CollaborationViewState& view = app.collaboration_view;
    in.review_invitation =
        review_invitation_shown(app.live_sharing.received_invitations, view.hidden_invitation_id);
    const TitleBarOutcome out = show_title_bar(in);
    if (out.review_invitation_clicked) {
        // Lifts the postponement so the invitation can be shown again. The dismissal is cleared
        // too, because a dismissed notice would keep the strip hidden if the invitation were put
        // off once more.
        view.hidden_invitation_id.reset();
        view.invitation_notice_dismissed = false;
    }
    if (out.close_clicked)
        app.frame.actions.push_back(session_action::CloseAllMonitors{});
    // Combined with what the frame already holds, so an unset flag here does not cancel a request
    // made elsewhere.
    app.frame.window.start_window_drag |= out.window.start_drag;
    if (out.window.set_maximized)
        app.frame.window.set_maximized = out.window.set_maximized;
    app.frame.window.minimize |= out.window.minimize;
    // Comes before draw_panels reads the current view, so the panels of this same frame can follow
    // the move.
    if (out.move_to)
        move_to_workspace_view(app, *out.move_to);
}

// The live stream invitation strip below the title bar, while the first received
// invitation was put off and its notice not dismissed. With nothing received, nothing is
// put off any more.
void draw_invitation_strip(AppState& app, FreeArea& area) {
    CollaborationViewState& view = app.collaboration_view;
    const auto& received = app.live_sharing.received_invitations;
    if (received.empty())
        view.hidden_invitation_id.reset();
    // Returning before the panel is made leaves the free area untouched, and the panels below move
    // up into the strip's place.
    if (!invitation_strip_shown(received, view.hidden_invitation_id,
                                view.invitation_notice_dismissed))
        return;
    constexpr float kMarginX = 10.0f;
    constexpr float kMarginY = 5.0f;
    constexpr float kOuter = 4.0f;
    // With a toolkit frame height of 20 the outlined frame is 20 + 2 × 5 = 30 high and the panel
    // 30 + 2 × 4 = 38, which leaves 4 above and 4 below the frame.
    const float frame_height = ImGui::GetFrameHeight() + 2.0f * kMarginY;
    panel(area, "##live_invitation_strip", Edge::Top,
          PanelBox{frame_height + 2.0f * kOuter, 8, kOuter}, palette::rgb(31, 31, 31), [&] {
              // The strip's frame: fill 26,26,26, a 1-point outline 48,48,48, rounding 4.
              const ImVec2 min = ImGui::GetCursorScreenPos();
              const ImVec2 max(min.x + ImGui::GetContentRegionAvail().x, min.y + frame_height);
              ImDrawList* draw = ImGui::GetWindowDrawList();
              // Fill and outline go into the draw list before the notice, since what is added
              // later covers what was added earlier.
              draw->AddRectFilled(min, max, palette::kCardFill, 4.0f);
              draw->AddRect(min, max, palette::kStroke, 4.0f);
              ImGui::SetCursorScreenPos(ImVec2(min.x + kMarginX, min.y + kMarginY));
              stream_invitation_notice_frame(view.hidden_invitation_id,
                                             view.invitation_notice_dismissed);
          });
}

// USB auto-detect is opening a device for this monitor.
bool auto_detect_opening(const SessionManager& monitors, std::uint64_t id) {
    return monitors.pending_auto_detect && monitors.pending_auto_detect->monitor_id == id;
}

// The connect section fills the rail for the displayed device monitor.
void draw_connect_section(AppState& app, float window_height, ImVec2 size) {
    const MonitorSession* displayed = displayed_monitor(app);
    if (displayed == nullptr)
        return;
    // The section works on a session it may change, while `displayed` is read-only here, so the
    // same monitor is fetched again by its id.
    MonitorSession* monitor = find_monitor(app.monitor_set, displayed->id);
    if (monitor == nullptr)
        return;
    const std::optional<CommandDestination> destination =
        describe_command_destination(app.monitor_set, monitor->id);
    if (!destination)
        return;
    // Stands in when the frame has no port result, so the section gets an empty list and not a
    // null pointer. It is static, so its address stays valid beyond this call.
    static const std::vector<DetectedPort> no_ports;
    ConnectSectionInputs in;
    in.monitor = monitor;
    in.destination = &*destination;
    in.actions = &app.frame.actions;
    in.ports = app.frame.ports ? &app.frame.ports->detected_ports : &no_ports;
    in.auto_detect_busy = auto_detect_opening(app.monitor_set, monitor->id);
    in.window_height = window_height;
    in.notices_drawn = &app.frame.session_notices_drawn;
    show_connect_device_section(in, size);
}

// Where the device sidebar goes, while the displayed device monitor has it open.
std::optional<ProfileSelectorPlacement> device_sidebar_placement(const AppState& app,
                                                                 WindowView view, float width,
                                                                 float height) {
    if (view != WindowView::MonitorWorkspace)
        return std::nullopt;
    const MonitorSession* monitor = displayed_monitor(app);
    if (monitor == nullptr || !is_device_monitor(*monitor) || !device_sidebar_open(monitor->id))
        return std::nullopt;
    // Both forms use this placement: its side_panel flag tells whether the sidebar takes a strip
    // of its own or floats over the central area.
    return place_profile_selector(width, height);
}

void draw_device_sidebar(AppState& app) {
    const std::optional<ActiveMonitorDestination> active =
        active_monitor_destination(app.monitor_set);
    if (!active)
        return;
    DeviceSidebarInputs in;
    in.monitor = active->monitor;
    in.destination = &active->destination;
    in.actions = &app.frame.actions;
    in.profiles = &app.preferences_store.stored->preferences.device_profiles;
    in.auto_detect_busy = auto_detect_opening(app.monitor_set, active->monitor->id);
    show_device_sidebar(in);
}

// The narrow form: a floating area at the top-right corner of the central area.
void floating_device_sidebar(AppState& app, const FreeArea& area,
                             const ProfileSelectorPlacement& placement) {
    // Measured back from the right edge: with the area ending at x 1200 and a width of 320 it
    // starts at 880. The area is not reduced, so the sidebar covers part of the central panel.
    ImGui::SetNextWindowPos(ImVec2(area.max.x - placement.width, area.min.y));
    ImGui::SetNextWindowSize(ImVec2(placement.width, placement.height));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, palette::kCardFill);
    ImGui::PushStyleColor(ImGuiCol_Border, palette::kStroke);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14.0f, 12.0f));
    // The panel name is shared with the side form, which is possible because a frame draws only
    // one of the two. The cleared flag lets this window come to the front, as it overlaps the
    // central panel.
    ImGui::Begin(kDeviceSidebarPanelName, nullptr,
                 kPanelFlags & ~ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    // The subtracted amounts are the padding and border of both sides: 2 × 14 + 2 × 1 = 30 across
    // and 2 × 12 + 2 × 1 = 26 down, so a width of 320 leaves 290. The lower bound of 1 matters
    // because the toolkit reads a child size of zero or less as relative to the space left.
    ImGui::BeginChild("##device_sidebar_content", ImVec2(std::max(placement.width - 30.0f, 1.0f),
                                                         std::max(placement.height - 26.0f, 1.0f)));
    draw_device_sidebar(app);
    ImGui::EndChild();
    ImGui::End();
}

void draw_left_panel(AppState& app, LeftPanel which, float window_width, float window_height,
                     const ConnectionFacts& facts) {
    if (which == LeftPanel::NavigationRail) {
        const MonitorSession* monitor = displayed_monitor(app);
        std::optional<CommandDestination> destination;
        RailLibrary library;
        if (monitor != nullptr) {
            destination = describe_command_destination(app.monitor_set, monitor->id);
            library.journal = monitor->journal_status;
        }
        // Points into the local optional above, which outlives the rail call; it is null without a
        // displayed monitor or without a destination for it.
        library.destination = destination ? &*destination : nullptr;
        // The connection section of the displayed monitor, which ends with its device panel.
        auto connect_section = [&](ImVec2 size) { draw_connect_section(app, window_height, size); };
        show_left_navigation_rail(connect_section, library, app.frame.actions);
        return;
    }
    SidebarInputs sidebar;
    // The header form is narrow at any window width; the other forms become narrow below the
    // limit, judged by the whole window and not by the panel.
    sidebar.narrow = which == LeftPanel::AppHeader || window_width < kNarrowWindowWidth;
    sidebar.actions = &app.frame.actions;
    sidebar.account.facts = &facts;
    sidebar.account.view = &app.collaboration_view;
    sidebar.account.commands = &app.frame.collaboration_commands;
    sidebar.account.closing = app.monitor_set.window_closing;
    sidebar.workspace_list = [&app, narrow = sidebar.narrow](ImVec2) {
        WorkspaceNavigationInputs in;
        in.narrow = narrow;
        in.showing_recording = !app.projects_view;
        in.monitors = &app.monitor_set.monitors;
        in.monitors_closing = app.monitor_set.window_closing;
        in.project_name = workspace_project_name(in.showing_recording, app.collaboration_reads);
        in.account_bound = current_account_binding(app).has_value();
        in.administration_busy = administration_busy(app.administration);
        in.view = &app.collaboration_view;
        in.commands = &app.frame.collaboration_commands;
        in.actions = &app.frame.actions;
        show_workspace_navigation(in);
    };
    show_header_account_area(sidebar);
    // The account area's commands run at once, before the panels after it are drawn.
    if (which == LeftPanel::AccountArea)
        dispatch_recorded_collaboration_commands(app);
}

// The panels; gives the area that the side, top and bottom panels left free.
ScreenRect draw_panels(AppState& app, const ConnectionFacts& facts) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    FreeArea area{viewport->WorkPos, ImVec2(viewport->WorkPos.x + viewport->WorkSize.x,
                                            viewport->WorkPos.y + viewport->WorkSize.y)};
    const float window_width = viewport->WorkSize.x;
    const float window_height = viewport->WorkSize.y;

    draw_title_bar(app);
    // The title bar is not made through panel(), so its height has to be taken from the free area
    // by hand; otherwise the next panels would start underneath it.
    area.min.y += kTitleBarHeight;
    draw_invitation_strip(app, area);

    // This branch returns early: without a monitor there is no left panel, tab strip or command
    // bar, and the central panel fills everything below the title bar and the strip.
    if (app.monitor_set.monitors.empty()) {
        // No monitor yet: the placeholder, unless the profile view or the settings page
        // (which do not need a monitor) is in front.
        panel(area, kCentralPanelName, Edge::Centre, PanelBox{}, palette::kCentralFill, [&] {
            const WindowView view = current_window_view(app);
            draw_profile_view(app, facts);  // draws only while open and in front
            if (view == WindowView::PreferencesEditor)
                draw_settings_page(app);
            else if (view != WindowView::ProfileView)
                opening_workspace_overlay();
        });
        return area.rect();
    }

    // Used only up to the left panel. The commands dispatched after it may change the state, so
    // later code looks its monitor up again and does not rely on this pointer.
    const MonitorSession* displayed = displayed_monitor(app);
    const bool device = displayed != nullptr && is_device_monitor(*displayed);
    // Read once, so that the panels below agree on one view even if a dispatched command changes
    // it during the frame.
    const WindowView view = current_window_view(app);

    LeftPanelInputs left;
    left.sidebar_hidden = app.navigation.sidebar_hidden;
    left.displayed_is_device_monitor = device;
    left.projects_view = app.projects_view;
    left.destination_found = device;
    left.destination_is_device_monitor = device;
    // `device` is false when nothing is displayed, so testing it first also keeps the null pointer
    // from being read.
    left.profile_selector_open = device && device_sidebar_open(displayed->id);
    left.editor_or_profile_showing =
        view == WindowView::ProfileView || view == WindowView::PreferencesEditor;
    left.window_width = window_width;
    // Still equal to the window width here, since the title bar and the strip took only height.
    left.available_width = area.width();
    const LeftPanelChoice left_panel = choose_left_panel(left);
    if (left_panel.panel != LeftPanel::None) {
        // Made before the tab strip, so it runs the full height beside it. In a window 1200 wide a
        // left panel of 240 leaves the tabs the 960 from x 240 on; with no left panel they start
        // at the window's edge.
        panel(area, kLeftPanelName, Edge::Left, left_panel.box, palette::kCardFill,
              [&] { draw_left_panel(app, left_panel.panel, window_width, window_height, facts); });
    }
    // What the left panel's account area asked for runs before the rest of the window is drawn.
    dispatch_recorded_collaboration_commands(app);

    panel(
        area, kTabStripPanelName, Edge::Top, PanelBox{kTabStripHeight, 8, 0},
        palette::rgb(31, 31, 31), [&] { show_monitor_tab_strip(app); }, palette::kStroke);

    // Placed by what the left panel and the tab strip left over, not by the window's size, so
    // opening the left panel can change which form the sidebar takes.
    const std::optional<ProfileSelectorPlacement> device_sidebar =
        device_sidebar_placement(app, view, area.width(), area.height());
    // Cut before the command bar, which therefore ends at the sidebar and does not run beneath it.
    if (device_sidebar && device_sidebar->side_panel) {
        panel(
            area, kDeviceSidebarPanelName, Edge::Right, PanelBox{device_sidebar->width, 14, 12},
            palette::kCardFill, [&] { draw_device_sidebar(app); }, palette::kStroke);
    }

    if (view == WindowView::PreferencesEditor && software_update_strip_shown(app)) {
        // The height is asked for at the width that is free now, the same width the strip will
        // get.
        panel(area, "##software_update_strip", Edge::Top,
              PanelBox{software_update_strip_height(app, area.width()), 10, 16}, palette::kBarFill,
              [&] { show_software_update_strip(app); });
    }
    if (view == WindowView::MonitorWorkspace) {
        panel(area, kCommandBarPanelName, Edge::Bottom, command_bar_panel(area.width()),
              palette::kBarFill, [&] { show_displayed_command_bar(app); });
    }
    // Looked up after the account commands have been dispatched, so the pointer belongs to the
    // session list as they left it.
    MonitorSession* active = find_monitor(app.monitor_set, app.monitor_set.active_monitor_id);
    if (view == WindowView::ProjectsWorkspace) {
        // The collaboration workspace fills the central area with a panel of its own.
        draw_profile_view(app, facts);
        // Takes the edges of the free area, left, top, right and bottom, and not a width and
        // height.
        handle_remote_view_command(app, area.min.x, area.min.y, area.max.x, area.max.y);
    } else {
        panel(area, kCentralPanelName, Edge::Centre, PanelBox{}, palette::kCentralFill, [&] {
            // Called ahead of the view tests because it also has work to do once the profile view
            // has closed.
            draw_profile_view(app, facts);
            if (view == WindowView::ProfileView)
                return;
            if (view == WindowView::PreferencesEditor) {
                draw_settings_page(app);
                return;
            }
            MonitorSession* monitor = active;
            if (monitor == nullptr)
                return;
            WorkspaceInputs in;
            in.monitor = monitor;
            in.actions = &app.frame.actions;
            const auto destination = describe_command_destination(app.monitor_set, monitor->id);
            // Without a destination the workspace is shown as taking no input.
            in.accepts_input = destination && destination->accepts_input;
            in.destination = destination;
            in.preferences_notice.text = app.preferences_store.error_text;
            in.preferences_notice.usage_pending = has_unsaved_usage(app.preferences_store);
            in.manager_notice = app.monitor_set.notice;
            in.notices_drawn = &app.frame.session_notices_drawn;
            in.window = &app.frame.window;
            in.submit_search = [](MonitorSession& m) { submit_background_search(m); };
            if (app.file_dialog) {
                // The picker may belong to a monitor other than the one shown, so its owner is
                // looked up by id; if that monitor has gone, the title stays unset.
                if (const MonitorSession* owner =
                        find_monitor(app.monitor_set, app.file_dialog->owner))
                    in.file_picker_title = owner->title;
            }
            in.rows_outside_preview = rows_outside_preview(*monitor);
            in.rows_not_fitting = rows_not_fitting(*monitor);
            show_monitor_workspace(in);
        });
    }
    // Drawn after the central panel it lies over, and after the command bar has been cut off, so
    // its corner is that of the central area.
    if (device_sidebar && !device_sidebar->side_panel)
        floating_device_sidebar(app, area, *device_sidebar);

    // Placed within the whole work area and not the free area, so open panels do not shift or
    // shrink it.
    show_journal_snapshot_window(app.local_history, viewport->WorkPos, viewport->WorkSize);
    // The central panel took nothing, so this is still the whole central area, on which the
    // dialogs are then placed.
    return area.rect();
}

}  // namespace

void draw_main_panels(AppState& app) {
    settle_popups_before_drawing();
    // What the account screens read of the live connection, once for the whole frame.
    const ConnectionFacts facts = connection_facts(app);
    // The facts gathered above are not rebuilt when commands are dispatched between panels, so
    // panels and dialogs of one frame work from the same set.
    const ScreenRect available = draw_panels(app, facts);
    // The account tab's requests of the panels before the dialogs: a close that asks about
    // unsaved profile edits shows its question in this frame.
    carry_out_account_tab_actions(app);
    // Last, the secondary windows and dialogs over the panels.
    show_main_window_dialogs(app, available, facts);
    settle_popups_after_drawing();
}

}  // namespace morvel::ui
