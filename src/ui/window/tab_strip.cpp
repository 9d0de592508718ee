/*
 * Draws the row of monitor tabs with Dear ImGui and turns clicks into queued session actions, so
 * the session set is read but not changed while the row is drawn. Each frame the AppState overload
 * gathers the inputs, the other overload sizes a child region and draws the tabs in it, and the
 * sharing panel follows on the same line. A tab first copies its monitor into plain facts; its
 * text, mark and geometry are then worked out from those facts and a few numbers, without ImGui
 * calls. Whether monitors are in front is decided before drawing, so the selected tab and the
 * device toggle agree.
 */
#include "ui/window/tab_strip.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string_view>

#include "app/session/command_destination.hpp"
#include "ui/monitor/device_sidebar.hpp"
#include "ui/monitor/record_row_cells.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/accessibility.hpp"
#include "ui/widgets/icons.hpp"
#include "ui/window/account_options.hpp"
#include "ui/window/utility_tabs.hpp"

namespace morvel::ui {

namespace {

using palette::rgb;

constexpr char kSharedPrefix[] = "Shared · ";
constexpr char kUnsavedMarker[] = " *";
constexpr float kTabPoints = 14.0f;
constexpr float kTabRounding = 6.0f;
constexpr float kTopSpace = 8.0f;
constexpr float kAddButtonSize = 36.0f;
constexpr ImU32 kLiveGreen = rgb(83, 180, 126);
constexpr ImU32 kSelectedText = rgb(255, 255, 255);

// Measures at the size the tab text is drawn in. The huge maximum width keeps the text on one
// line, and the explicit end pointer means the view needs no terminating zero.
float text_width(ImFont* font, std::string_view text) {
    return font->CalcTextSizeA(kTabPoints, 1.0e9f, 0.0f, text.data(), text.data() + text.size()).x;
}

// The shapes differ in size, from 5-point dots to a 10-point closing icon and a 14-point recording
// icon, but share one centre, so marks line up from tab to tab.
void paint_mark(const MonitorTabMark& mark, ImVec2 centre) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    switch (mark.shape) {
        case MonitorTabMark::Shape::ClosingIcon:
            paint_icon(ImVec2(centre.x - 5.0f, centre.y - 5.0f),
                       ImVec2(centre.x + 5.0f, centre.y + 5.0f), IconKind::Follow, mark.colour);
            break;
        case MonitorTabMark::Shape::FilledDot:
            draw->AddCircleFilled(centre, 2.5f, mark.colour);
            break;
        case MonitorTabMark::Shape::RingDot:
            draw->AddCircle(centre, 2.5f, mark.colour, 0, 1.0f);
            break;
        case MonitorTabMark::Shape::RecordingIcon:
            paint_icon(ImVec2(centre.x - 7.0f, centre.y - 7.0f),
                       ImVec2(centre.x + 7.0f, centre.y + 7.0f), IconKind::Page, mark.colour);
            break;
    }
}

// One monitor tab in the current horizontal layout.
void draw_monitor_tab(const SessionManager& manager, const MonitorSession& monitor, bool selected,
                      std::vector<SessionAction>& actions, SessionNoticesDrawn* notices_drawn) {
    const MonitorTabFacts facts = monitor_tab_facts(manager, monitor);
    const bool closable = monitor_tab_closable(manager, monitor);
    const float reserved = monitor_tab_reserved_width(closable);
    // The same font must measure and draw the title: the selected tab uses the bold face, so its
    // width can change with the selection.
    ImFont* font =
        find_font(selected ? FontFamily::InterBold : FontFamily::Proportional, kTabPoints);
    const ImU32 text_colour = selected ? kSelectedText : palette::kSecondaryText;
    const float marker_width = facts.unsaved ? text_width(font, kUnsavedMarker) : 0.0f;
    const std::string title = elide_to_width(font, kTabPoints, monitor_tab_title(facts),
                                             monitor_tab_title_limit(reserved, marker_width));
    const float title_width = text_width(font, title);
    const float width = monitor_tab_width(reserved, marker_width, title_width);

    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The monitor's id scopes the two fixed labels below, which would otherwise give all tabs the
    // same ids. Each return from here on has to pop it.
    ImGui::PushID(std::to_string(monitor.id).c_str());
    const ImGuiID id = window->GetID("##monitor_tab");
    const ImGuiID close_id = window->GetID("##monitor_tab_close");
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + width, pos.y + kTabHeight));
    // The space is claimed before the visibility test, so a tab scrolled or clipped out of view
    // still pushes the next ones to their places; only its drawing and input are skipped.
    ImGui::ItemSize(bb);
    if (!ImGui::ItemAdd(bb, id)) {
        ImGui::PopID();
        return;
    }
    bool hovered = false;
    bool held = false;
    // Overlap has to be allowed because the close button lies inside the tab's rectangle and must
    // be able to take the hover and click from it.
    const bool clicked =
        ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_AllowItemOverlap);
    ImGui::SetItemAllowOverlap();
    const bool focused = ImGui::IsItemFocused();
    // Once the close button takes the hover, `hovered` turns false although the pointer is still
    // over the tab. The rectangle test covers that case and keeps the hover fill steady.
    const bool pointer_over =
        hovered || (ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
                    ImGui::IsMouseHoveringRect(bb.Min, bb.Max));

    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (selected) {
        draw->AddRectFilled(bb.Min, bb.Max, palette::kCentralFill, kTabRounding,
                            ImDrawFlags_RoundCornersTop);
        draw->AddRect(bb.Min, bb.Max, palette::kStroke, kTabRounding, ImDrawFlags_RoundCornersTop);
    } else {
        if (pointer_over)
            draw->AddRectFilled(bb.Min, bb.Max, palette::kHoverFill, kTabRounding,
                                ImDrawFlags_RoundCornersTop);
        if (focused)
            draw->AddRect(bb.Min, bb.Max, palette::kStroke, kTabRounding,
                          ImDrawFlags_RoundCornersTop);
    }
    const float middle = (bb.Min.y + bb.Max.y) / 2.0f;
    // The 24 points left of the title are the fixed part added in monitor_tab_width; the mark
    // below sits in them, centred 8 points in.
    const ImVec2 title_pos(bb.Min.x + 24.0f, middle - kTabPoints / 2.0f);
    draw->AddText(font, kTabPoints, title_pos, text_colour, title.c_str());
    // The marker is drawn apart from the elided title, so shortening a long title cannot cut it
    // off.
    if (facts.unsaved) {
        draw->AddText(font, kTabPoints, ImVec2(title_pos.x + title_width, title_pos.y), text_colour,
                      kUnsavedMarker);
    }
    paint_mark(monitor_tab_mark(facts), ImVec2(bb.Min.x + 8.0f, middle));

    // A click on the close button leaves at once, so one press cannot queue both a close and a
    // selection of the same monitor.
    if (closable &&
        show_tab_close_button(close_id, monitor.title, bb.Min, bb.Max, selected || pointer_over)) {
        actions.push_back(session_action::CloseMonitor{monitor.id});
        ImGui::PopID();
        return;
    }
    // Uses `hovered`, not `pointer_over`, so the tab's tooltip stays away while the close button
    // has the hover.
    if (hovered) {
        show_tooltip(monitor_tab_hover_text(facts));
        if (notices_drawn != nullptr && monitor_tab_hover_draws_refusal(facts))
            notices_drawn->monitor_notices.push_back(monitor.id);
    }
    // Queued even if this monitor is already the active one, since its tab can be unselected while
    // another view covers the monitors.
    if (clicked)
        actions.push_back(session_action::SelectMonitor{monitor.id});
    ImGui::PopID();
}

// The add button: icon 18, 36 × 36 points.
void add_monitor_button(const SessionManager& manager, std::vector<SessionAction>& actions) {
    const AddMonitorButtonState state = add_monitor_button_state(manager);
    ImGui::BeginDisabled(!state.enabled);
    const IconButtonResponse response =
        icon_button(IconKind::Add, "##add_monitor", kAddButtonSize, kAddButtonSize, false, false);
    label_last_item(kAddMonitorHover);
    // A disabled item reports no hover by default; the flag is needed for the tooltip to explain
    // why the button is off.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        show_tooltip(state.hover_text);
    ImGui::EndDisabled();
    if (response.clicked && state.enabled)
        actions.push_back(session_action::AddMonitor{});
}

// The content of the strip's scroll area: the monitor tabs left to right, the utility tabs
// and the add button.
void show_monitor_tab_strip_body(const TabStripInputs& in, bool monitors_shown,
                                 std::vector<SessionAction>& actions) {
    // The caller must supply the set: the pointer is dereferenced without a null test.
    const SessionManager& manager = *in.monitors;
    bool first = true;
    // Puts a 4-point gap before each element except the first. Call it just before something is
    // drawn, or the pending SameLine would shift whatever comes next.
    auto next = [&first] {
        if (!first)
            ImGui::SameLine(0.0f, 4.0f);
        first = false;
    };
    for (const MonitorSession& monitor : manager.monitors) {
        next();
        draw_monitor_tab(manager, monitor,
                         monitors_shown && monitor.id == manager.active_monitor_id, actions,
                         in.notices_drawn);
    }
    // The utility tabs are called whether open or not, with the state as an argument, but the gap
    // is added only when one is open. A hidden editor counts as open yet not as selected.
    const bool editor_open = in.preferences_editor != nullptr;
    if (editor_open)
        next();
    show_utility_tabs(UtilityTab::Settings, editor_open,
                      editor_open && !in.preferences_editor->hidden, actions);
    const bool profile_open = in.profile != nullptr && in.profile->open;
    if (profile_open)
        next();
    show_utility_tabs(UtilityTab::Account, profile_open, profile_open && !in.profile->hidden,
                      actions);
    next();
    add_monitor_button(manager, actions);
}

}  // namespace

// Copies what the tab needs, so the functions that take facts don't depend on the monitor. The
// closing state is the one fact looked up in the manager, by monitor id. A notice the monitor
// lacks leaves its optional empty.
MonitorTabFacts monitor_tab_facts(const SessionManager& manager, const MonitorSession& monitor) {
    MonitorTabFacts facts;
    facts.title = monitor.title;
    facts.close_ticket = find_close_request(manager, monitor.id) != nullptr;
    facts.live = monitor.connected;
    facts.draining = capture_draining(monitor);
    facts.local = monitor.source_kind == MonitorSourceKind::LocalSerial;
    facts.recovered = monitor.source_notes.recovery.has_value();
    facts.saved_session_path = monitor.source_label;
    facts.unsaved = monitor.unsaved_history;
    facts.capture_port = monitor.capture_port_name;
    facts.configured_port = monitor.port_name;
    if (monitor.capture_notice)
        facts.status_notice = monitor.capture_notice->text;
    if (monitor.notice)
        facts.refusal_notice = monitor.notice->text;
    facts.loading = monitor.remote_view_loading;
    return facts;
}

// The order of the tests is the ranking. A connected shared recording reads "Live" because `live`
// is tested before `local`, and a recovered local monitor that also has a session path reads as
// recovered.
std::string monitor_tab_state_text(const MonitorTabFacts& facts) {
    if (facts.close_ticket)
        return "Closing";
    if (facts.live)
        return "Live";
    if (facts.draining)
        return "Draining";
    if (!facts.local)
        return "Shared recording · read-only";
    if (facts.recovered)
        return "Recovered raw projection · disconnected";
    if (facts.saved_session_path)
        return "Saved session · disconnected";
    return "Disconnected";
}

// An open capture's port replaces the configured one, and an empty configured port adds no
// separator. A live, unsaved monitor titled "Bench" capturing on "COM3" gives "Bench · Live ·
// Unsaved retained history · COM3".
std::string monitor_tab_text(const MonitorTabFacts& facts) {
    std::string text = facts.title + " · " + monitor_tab_state_text(facts);
    if (facts.unsaved)
        text += " · Unsaved retained history";
    if (facts.capture_port)
        text += " · " + *facts.capture_port;
    else if (!facts.configured_port.empty())
        text += " · " + facts.configured_port;
    return text;
}

// At most one notice is appended: with both present, the status notice is left out.
std::string monitor_tab_hover_text(const MonitorTabFacts& facts) {
    std::string text = monitor_tab_text(facts);
    if (facts.saved_session_path)
        text += " · " + *facts.saved_session_path;
    if (facts.refusal_notice)
        text += " · " + *facts.refusal_notice;
    else if (facts.status_notice)
        text += " · " + *facts.status_notice;
    return text;
}

// Comparing through substr copes with titles shorter than the prefix, which simply don't match.
// "Shared · Lab" becomes "Lab", while a local monitor with that same title keeps it whole.
std::string monitor_tab_title(const MonitorTabFacts& facts) {
    const std::string_view prefix = kSharedPrefix;
    if (!facts.local && std::string_view(facts.title).substr(0, prefix.size()) == prefix)
        return facts.title.substr(prefix.size());
    return facts.title;
}

// The other monitor that lets a local one close may be of either kind. With local A and a shared
// recording, A can close; with local A and B where B already holds a ticket, A cannot.
bool monitor_tab_closable(const SessionManager& manager, const MonitorSession& monitor) {
    if (manager.window_closing || find_close_request(manager, monitor.id) != nullptr)
        return false;
    if (monitor.source_kind != MonitorSourceKind::LocalSerial)
        return true;
    return std::any_of(
        manager.monitors.begin(), manager.monitors.end(), [&](const MonitorSession& other) {
            return other.id != monitor.id && find_close_request(manager, other.id) == nullptr;
        });
}

float monitor_tab_reserved_width(bool closable) {
    return closable ? 30.0f : 8.0f;
}

// With 30 reserved and a 12-point marker the title may take 158 points. The floor of 0 keeps a
// very wide marker from giving a negative limit.
float monitor_tab_title_limit(float reserved, float marker_width) {
    return std::max(200.0f - reserved - marker_width, 0.0f);
}

// Matches the title limit: 30 + 12 + 158 + 24 is exactly the maximum of 224, so a fully used title
// still fits. A short title of 60 without a marker gives 114 and is raised to 132. Change the two
// formulas together.
float monitor_tab_width(float reserved, float marker_width, float title_width) {
    return std::clamp(reserved + marker_width + title_width + 24.0f, 132.0f, 224.0f);
}

// Relies on monitor_tab_hover_text showing the refusal notice whenever there is one. If that
// preference changed, a notice could be recorded as drawn without having been on screen.
bool monitor_tab_hover_draws_refusal(const MonitorTabFacts& facts) {
    return facts.refusal_notice.has_value() && !facts.local;
}

// A close ticket overrides all else. Any notice then turns the mark red even while live, so a
// connected local monitor with a status notice gets a filled red dot. For a shared recording,
// loading replaces that colour with amber.
MonitorTabMark monitor_tab_mark(const MonitorTabFacts& facts) {
    if (facts.close_ticket)
        return {MonitorTabMark::Shape::ClosingIcon, palette::kAmber};
    const ImU32 colour = (facts.status_notice || facts.refusal_notice) ? palette::kRed
                         : facts.live                                  ? kLiveGreen
                                                                       : palette::kDimText;
    if (!facts.local)
        return {MonitorTabMark::Shape::RecordingIcon, facts.loading ? palette::kAmber : colour};
    return {facts.live ? MonitorTabMark::Shape::FilledDot : MonitorTabMark::Shape::RingDot, colour};
}

// A null editor means it is not open. A hidden editor or profile keeps its tab in the strip but
// does not cover the monitors.
bool workspace_shows_monitors(bool projects_view, const PreferencesWindowState* editor,
                              const ProfileEditorState& profile) {
    if (projects_view)
        return false;
    if (editor != nullptr && !editor->hidden)
        return false;
    return !profile.open || profile.hidden;
}

// The base of 54 holds the panel's 14-point gap and 24-point account button, with 16 to spare;
// with both extras the reserve is 210. Adjust it along with monitor_live_sharing_panel, or the
// controls will no longer fit beside the strip.
float tab_strip_right_reserve(bool displayed_local_monitor_shown, bool live_sharing) {
    return 54.0f + (displayed_local_monitor_shown ? 68.0f : 0.0f) + (live_sharing ? 88.0f : 0.0f);
}

// All four conditions must hold; with a capacity of 2, one monitor leaves room and two do not. The
// hover text points at a constant, so the result can outlive the manager.
AddMonitorButtonState add_monitor_button_state(const SessionManager& manager) {
    const bool enabled = !manager.window_closing && !manager.monitors.empty() &&
                         manager.monitors.size() < manager.capacity &&
                         manager.next_session_id.has_value();
    return {enabled, enabled ? kAddMonitorHover : kAddMonitorLimitHover};
}

void show_monitor_tab_strip(const TabStripInputs& in, std::vector<SessionAction>& actions) {
    // Stands in for an absent profile, so workspace_shows_monitors can take a reference; being
    // static, it is built once rather than each frame.
    static const ProfileEditorState kNoProfile;
    const SessionManager& manager = *in.monitors;
    const bool shown = workspace_shows_monitors(in.projects_view, in.preferences_editor,
                                                in.profile != nullptr ? *in.profile : kNoProfile);
    // The active id may match no monitor. The end test must therefore stay ahead of the
    // source_kind access below.
    const auto displayed =
        std::find_if(manager.monitors.begin(), manager.monitors.end(),
                     [&](const MonitorSession& m) { return m.id == manager.active_monitor_id; });
    const bool displayed_local = shown && displayed != manager.monitors.end() &&
                                 displayed->source_kind == MonitorSourceKind::LocalSerial;

    // ImGui adds the vertical item spacing after the dummy, so it is subtracted here: with a
    // spacing of 4 the dummy is 4 high and the tabs start 8 points down. The spacing is read
    // before the override below.
    ImGui::Dummy(ImVec2(0.0f, kTopSpace - ImGui::GetStyle().ItemSpacing.y));
    const float reserve =
        tab_strip_right_reserve(displayed_local, live_sharing_offered(in.live_role));
    // Kept at 1 or more because BeginChild reads a width of zero as all remaining space and a
    // negative one as a margin from the right edge.
    const float width = std::max(ImGui::GetContentRegionAvail().x - reserve, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 0.0f));
    ImGui::BeginChild("##monitor_tab_row", ImVec2(width, kTabHeight), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    // The body only queues actions, so the `displayed` iterator found above is still valid for the
    // panel call below.
    show_monitor_tab_strip_body(in, shown, actions);
    ImGui::EndChild();
    ImGui::PopStyleVar(2);

    monitor_live_sharing_panel(actions, displayed_local ? &*displayed : nullptr, in.live_role,
                               in.closing);
}

// Must follow directly after the strip's child region, because its first SameLine continues from
// the last item. The device toggle is left out when `device_monitor` is null.
void monitor_live_sharing_panel(std::vector<SessionAction>& actions,
                                const MonitorSession* device_monitor, const MonitorLiveRole& role,
                                bool closing) {
    // 14 points, then the "Profile & account" button in a region of its own.
    ImGui::SameLine(0.0f, 14.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::BeginChild("##profile_account_button", ImVec2(24.0f, kTabHeight), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    ImGui::SetCursorPosY(std::max((kTabHeight - 24.0f) / 2.0f, 0.0f));
    if (show_profile_account_button().clicked)
        actions.push_back(session_action::ShowAccount{});
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // Then the device monitor's "Device" toggle and the live-sharing button.
    if (device_monitor != nullptr) {
        ImGui::SameLine();
        show_device_sidebar_toggle(device_monitor->id, kTabHeight);
    }
    if (live_sharing_offered(role)) {
        ImGui::SameLine();
        show_live_role_button(role, closing, kTabHeight, actions);
    }
}

// Gathers facts from several parts of the application and leaves the decision to
// monitor_live_role. The editor counts as in front only with a draft and not hidden. An active id
// that is no longer in the set is left out rather than passed on.
MonitorLiveRole frame_monitor_live_role(const AppState& app) {
    MonitorLiveRoleFacts facts;
    const bool editor_in_front = app.preferences_editor.draft && !app.preferences_editor.hidden;
    const bool profile_in_front = app.preferences_view.open && !app.preferences_view.hidden;
    facts.utility_view_in_front = editor_in_front || profile_in_front;
    const SessionManager& monitors = app.monitor_set;
    const bool active_exists =
        std::any_of(monitors.monitors.begin(), monitors.monitors.end(),
                    [&](const MonitorSession& m) { return m.id == monitors.active_monitor_id; });
    if (active_exists)
        facts.active_monitor = monitors.active_monitor_id;
    // A watched view belonging to another monitor is ignored, whereas the shared monitor below is
    // reported whichever one is active.
    if (const auto watched = watched_stream_tab(app);
        watched && watched->monitor_id == monitors.active_monitor_id)
        facts.watched_view = watched->view_id;
    if (app.live_sharing.share)
        facts.shared_monitor = app.live_sharing.share->monitor.monitor_id;
    return monitor_live_role(facts);
}

// The pointers stored in the inputs refer into `app` and are used only during this call. The
// editor is passed only while it has a draft; the profile is always passed and its open flag is
// tested later.
void show_monitor_tab_strip(AppState& app) {
    TabStripInputs in;
    in.monitors = &app.monitor_set;
    in.projects_view = app.projects_view;
    in.preferences_editor = app.preferences_editor.draft ? &app.preferences_editor : nullptr;
    in.profile = &app.preferences_view;
    in.live_role = frame_monitor_live_role(app);
    in.closing = app.software_update.install_on_exit;
    in.notices_drawn = &app.frame.session_notices_drawn;
    show_monitor_tab_strip(in, app.frame.actions);
}

}  // namespace morvel::ui
