// The monitor tab strip: the row of tabs above the workspace. One tab per monitor, then the
// utility tabs of the open preferences editor and profile view, then the button that adds a
// monitor; the right end is kept for the displayed monitor's live-sharing controls. It reads
// the monitor set and the view flags and records SelectMonitor, CloseMonitor and AddMonitor
// (and the utility tabs' actions); the dispatcher checks and carries them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/preferences/local_profile/profile_view_state.hpp"
#include "app/preferences/settings_editor_state.hpp"
#include "app/session/monitors/monitor_set.hpp"
#include "app/session/notice_waits.hpp"
#include "app/session/session_action.hpp"
#include "app/shell/app_state.hpp"
#include "ui/collaboration/live/monitor_live_role.hpp"

namespace morvel::ui {

// What a monitor tab shows of its monitor.
struct MonitorTabFacts {
    std::string title;
    bool close_ticket = false;
    bool live = false;
    bool draining = false;
    bool local = true;       // a local serial monitor, not a shared recording
    bool recovered = false;  // holds a recovered raw projection
    std::optional<std::string> saved_session_path;
    bool unsaved = false;                     // retained history that no save has taken
    std::optional<std::string> capture_port;  // while a capture is open
    std::string configured_port;
    std::optional<std::string> status_notice;
    std::optional<std::string> refusal_notice;  // only while shown
    bool loading = false;                       // a remote view whose read runs or is due
};
MonitorTabFacts monitor_tab_facts(const SessionManager& manager, const MonitorSession& monitor);

// "Closing", "Live", "Draining", "Shared recording · read-only", "Recovered raw projection ·
// disconnected", "Saved session · disconnected" or "Disconnected": the first that applies.
std::string monitor_tab_state_text(const MonitorTabFacts& facts);
// Title · state text, the unsaved suffix and the port part.
std::string monitor_tab_text(const MonitorTabFacts& facts);
// The tab text, then the saved session path and the notice (the refusal notice before the
// status notice), each after " · ".
std::string monitor_tab_hover_text(const MonitorTabFacts& facts);
// The title as the tab shows it: a shared recording's "Shared · " prefix left out.
std::string monitor_tab_title(const MonitorTabFacts& facts);
// Whether the tab's hover, once shown, counts as drawing the monitor's refusal notice: only for
// a shared recording, which has no monitor panel to draw it. A device monitor's notice counts
// once its panel shows it, so that a glance at the tab does not end it before its tab is opened.
bool monitor_tab_hover_draws_refusal(const MonitorTabFacts& facts);

// Whether the tab has a close button: the set is not closing, the monitor holds no close
// ticket, and it is not a local monitor left as the only one without a ticket. The rule by
// which request_monitor_close accepts the request.
bool monitor_tab_closable(const SessionManager& manager, const MonitorSession& monitor);

// Geometry of a monitor tab: the space kept for the close button (30) or not (8), the widest
// the title may be laid out, and the tab's width, clamped to 132 … 224 points.
float monitor_tab_reserved_width(bool closable);
float monitor_tab_title_limit(float reserved, float marker_width);
float monitor_tab_width(float reserved, float marker_width, float title_width);

// The status mark at the tab's left.
struct MonitorTabMark {
    enum class Shape { ClosingIcon, FilledDot, RingDot, RecordingIcon };
    Shape shape = Shape::RingDot;
    ImU32 colour = 0;
    friend bool operator==(const MonitorTabMark&, const MonitorTabMark&) = default;
};
MonitorTabMark monitor_tab_mark(const MonitorTabFacts& facts);

// The workspace shows the monitors: no projects view, and neither the preferences editor nor
// the profile view over them.
bool workspace_shows_monitors(bool projects_view, const PreferencesWindowState* editor,
                              const ProfileEditorState& profile);

// The points kept at the strip's right end: 54, plus 68 while a displayed local monitor is
// shown, plus 88 while live sharing is offered.
float tab_strip_right_reserve(bool displayed_local_monitor_shown, bool live_sharing);

struct AddMonitorButtonState {
    bool enabled = false;
    const char* hover_text = "";
    friend bool operator==(const AddMonitorButtonState&, const AddMonitorButtonState&) = default;
};
inline constexpr char kAddMonitorHover[] = "Create independent monitor session";
inline constexpr char kAddMonitorLimitHover[] =
    "Two-session preview limit reached; close a session first";
AddMonitorButtonState add_monitor_button_state(const SessionManager& manager);

struct TabStripInputs {
    const SessionManager* monitors = nullptr;
    bool projects_view = false;
    const PreferencesWindowState* preferences_editor = nullptr;  // absent: not open
    const ProfileEditorState* profile = nullptr;
    MonitorLiveRole live_role;  // of the active monitor, computed by the frame
    bool closing = false;       // an install-and-close is pending
    // Where a tab records the refusal notice its hover showed; may be null.
    SessionNoticesDrawn* notices_drawn = nullptr;
};

// The active monitor's live role for the monitor row, from the application's state.
MonitorLiveRole frame_monitor_live_role(const AppState& app);

// The group after the strip: "Profile & account", the device monitor's "Device" toggle and
// the live-sharing button of the role.
void monitor_live_sharing_panel(std::vector<SessionAction>& actions,
                                const MonitorSession* device_monitor, const MonitorLiveRole& role,
                                bool closing);

// The strip, drawn into the current window (the 44-point top panel).
void show_monitor_tab_strip(const TabStripInputs& in, std::vector<SessionAction>& actions);
// The same for the application's monitor set and views, recording into the frame's actions.
void show_monitor_tab_strip(AppState& app);

}  // namespace morvel::ui
