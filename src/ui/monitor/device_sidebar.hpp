// The device controls of a local monitor: the connect section at the top of the left rail
// (heading, destination line, Connect/Disconnect, port and baud-rate boxes, then the device
// monitor panel) and the device sidebar on the right of the workspace (the device profile
// box, the profile's command library as recall buttons, and "Manage profiles").
//
// Both draw from one monitor each frame. Connecting, disconnecting and opening the profile
// editor are recorded as actions; the port, the baud rate, the applied profile and the
// command bar's text are changed on the monitor directly, and only while the monitor is idle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/capture/usb_device_table.hpp"
#include "app/preferences/device_profiles/device_profile.hpp"
#include "app/session/command_destination.hpp"
#include "app/session/monitors/monitor_session.hpp"
#include "app/session/notice_waits.hpp"
#include "app/session/session_action.hpp"

namespace morvel::ui {

inline constexpr char kConnectText[] = "+  Connect Device";
inline constexpr char kDisconnectText[] = "Disconnect Device";
inline constexpr char kConnectDisabledHover[] =
    "Select a detected port first. Ports refresh automatically.";
inline constexpr char kSelectPortText[] = "Select a port";
inline constexpr char kNoPortsText[] = "No serial ports detected";
inline constexpr char kSelectProfileText[] = "Select a profile";
inline constexpr char kNoProfileText[] = "No profile";
inline constexpr char kProfileLockedHover[] = "Disconnect this monitor before changing its port.";
inline constexpr char kNoCommandsText[] = "Import a CSV in Manage profiles.";

// The window height below which the connect section takes its compact form.
inline constexpr float kCompactConnectHeight = 700.0f;

// The vertical measures of the connect section at a window height.
struct ConnectSectionLook {
    bool compact = false;
    float top_space = 18;
    float heading_points = 31;
    float heading_line = 28;
    float after_heading = 10;
    float after_destination = 10;
    float button_height = 38;
    bool configuration_label = true;  // "CONFIGURATION" between the button and the boxes
    friend bool operator==(const ConnectSectionLook&, const ConnectSectionLook&) = default;
};
ConnectSectionLook connect_section_look(float window_height);

// What the connect section reads of its monitor besides the destination.
struct DeviceControlFacts {
    bool local = false;
    bool connected = false;
    bool draining = false;          // disconnected, the capture still delivers records
    bool holds_port = false;        // a capture owns a port
    bool auto_detect_busy = false;  // USB auto-detect is opening a device for this monitor
    bool controls_enabled = false;  // the destination accepts input and auto-detect is idle
    bool can_connect = false;
    friend bool operator==(const DeviceControlFacts&, const DeviceControlFacts&) = default;
};
DeviceControlFacts device_control_facts(const MonitorSession& monitor,
                                        const CommandDestination& destination,
                                        bool auto_detect_busy);

struct ConnectButton {
    const char* text = kConnectText;
    ImU32 colour = 0;
    bool enabled = false;
    friend bool operator==(const ConnectButton&, const ConnectButton&) = default;
};
ConnectButton connect_button(const DeviceControlFacts& facts);

// The hover of the disabled connect button: why the port is claimed when something else
// holds it (the monitor that owns it, or USB auto-detect opening it), else the usual hint.
std::string connect_disabled_hover(const CommandDestination& destination);

// The action a click on the connect button records.
SessionAction connect_button_action(bool connected, std::uint64_t monitor_id);

// The destination line's hover: the text, and " · " and the session file when there is one.
std::string destination_hover_text(std::string_view text,
                                   const std::optional<std::string>& session_path);

// The port box accepts a choice: a local, idle monitor (not connected, not draining, no port
// held, auto-detect idle) whose controls are enabled. Choices arriving later check the same
// without the controls flag.
bool port_box_enabled(const DeviceControlFacts& facts);
bool port_choice_allowed(const DeviceControlFacts& facts);
bool baud_box_enabled(const DeviceControlFacts& facts);

// The port box's text: the label of the detected port whose name is the port name byte for
// byte, else the port name, else "Select a port".
std::string port_box_text(std::string_view port_name, const std::vector<DetectedPort>& ports);

// Applies a chosen detected port to an idle monitor: nothing when the name equals the port
// name ignoring ASCII case; otherwise the port name is set and the applied profile cleared.
// True when something changed.
bool apply_port_choice(MonitorSession& monitor, const DeviceControlFacts& facts,
                       const DetectedPort& chosen);

// The profile box.
const DeviceProfile* applied_profile(const std::vector<DeviceProfile>& profiles,
                                     const std::optional<std::string>& profile_id);
std::string profile_box_text(const std::vector<DeviceProfile>& profiles,
                             const std::optional<std::string>& profile_id);
// A saved profile's entry may be chosen: on an idle local monitor, or on one whose capture
// holds the profile's port (ignoring ASCII case) while auto-detect is idle.
bool profile_entry_enabled(const MonitorSession& monitor, const DeviceControlFacts& facts,
                           const DeviceProfile& profile);
// "device_type · port".
std::string profile_summary(const DeviceProfile& profile);
// "N commands in the device library".
std::string command_count_hover(std::size_t count);
// The command text, a line break and "Recall into the command editor".
std::string recall_hover(std::string_view command);

// The sidebar open flag of a monitor, kept in the toolkit's temporary memory. The monitor
// panel's device-profile entry sets it; the sidebar's close button clears it.
bool device_sidebar_open(std::uint64_t monitor_id);
void set_device_sidebar_open(std::uint64_t monitor_id, bool open);

// The "Device" toggle of the monitor row, which opens and closes the displayed monitor's
// sidebar. Open, it is drawn in the accent colour; closed, in the secondary text colour on
// the usual button.
inline constexpr char kDeviceToggleText[] = "Device";
inline constexpr char kDeviceToggleHover[] = "Device profile and AT command library";
struct DeviceToggleLook {
    ImU32 text = 0;
    bool accent_frame = false;  // accent fill and border instead of the usual button
    ImU32 fill = 0;
    ImU32 border = 0;
    friend bool operator==(const DeviceToggleLook&, const DeviceToggleLook&) = default;
};
DeviceToggleLook device_toggle_look(bool open);
// The toggle, `height` points tall; a click flips the monitor's sidebar flag.
void show_device_sidebar_toggle(std::uint64_t monitor_id, float height);

// What the connect section draws from.
struct ConnectSectionInputs {
    MonitorSession* monitor = nullptr;
    const CommandDestination* destination = nullptr;
    std::vector<SessionAction>* actions = nullptr;
    const std::vector<DetectedPort>* ports = nullptr;
    bool auto_detect_busy = false;
    float window_height = 800;
    // Where the device monitor panel records the refusal notice it drew; may be null.
    SessionNoticesDrawn* notices_drawn = nullptr;
};

// The connect section in an area of `size` points, scrolling vertically, its scroll kept per
// monitor. It ends with the device monitor panel of the same monitor.
void show_connect_device_section(const ConnectSectionInputs& in, ImVec2 size);

struct DeviceSidebarInputs {
    MonitorSession* monitor = nullptr;
    const CommandDestination* destination = nullptr;
    std::vector<SessionAction>* actions = nullptr;
    const std::vector<DeviceProfile>* profiles = nullptr;  // the saved preferences' profiles
    bool auto_detect_busy = false;
};

// The device sidebar's content, drawn into the panel or floating area the frame gives it.
void show_device_sidebar(const DeviceSidebarInputs& in);

}  // namespace morvel::ui
