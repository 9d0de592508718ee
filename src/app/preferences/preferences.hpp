// The saved preferences: the operator profile, interface settings, USB auto-detect, the
// defaults of new monitors, the device library and the collaboration server connection.
// Member initializers are the values that a key missing from preferences.json takes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/preferences/avatar_pixels.hpp"
#include "app/preferences/command_ending.hpp"
#include "app/preferences/device_profiles/device_profile.hpp"
#include "app/preferences/setting_enums.hpp"
#include "app/preferences/usb_device_id.hpp"
#include "app/wire/deployment_mode.hpp"

namespace morvel {

// The most rows a monitor keeps in its live preview (its retained history).
inline constexpr std::uint64_t kMaxPreviewRowLimit = 100'000;

// Connection and logging settings copied into every newly created monitor.
struct MonitorDefaults {
    platform::LineSettings line;
    std::uint64_t preview_row_limit = kMaxPreviewRowLimit;  // rows a new monitor keeps in its live preview
    TimestampFormat timestamp_format = TimestampFormat::LocalTimeMillis;
    CommandEnding command_ending = CommandEnding::CrLf;
    bool auto_clear_command = true;         // clear the command field after sending
    std::uint64_t auto_save_limit_mb = 25;  // autosaved logs rotate at this size
    LogEncoding log_encoding = LogEncoding::Utf8Text;
    std::optional<std::filesystem::path> auto_save_directory;  // none: the default log folder

    friend bool operator==(const MonitorDefaults&, const MonitorDefaults&) = default;
};

struct AutoDetectPreferences {
    // Connect the chosen adapter when it is detected, including one already attached.
    bool enabled = false;
    std::optional<UsbDeviceId> device;

    friend bool operator==(const AutoDetectPreferences&, const AutoDetectPreferences&) = default;
};

struct ServerConnectionPreferences {
    DeploymentMode mode = DeploymentMode::Trial;
    std::string self_hosted_service_url;     // empty when none
    std::string self_hosted_oidc_issuer;     // empty when none
    std::string self_hosted_oidc_client_id;  // public client id at that issuer; empty when none
    bool skip_launch_sign_in = false;        // do not show the sign-in window at start

    friend bool operator==(const ServerConnectionPreferences&,
                           const ServerConnectionPreferences&) = default;
};

struct Preferences {
    std::string display_name;  // may be empty
    std::string handle;        // empty when none
    std::optional<AvatarPixels> avatar;
    std::string organization;  // may be empty
    std::uint16_t ui_scale_percent = 100;
    StartupView startup_view = StartupView::Monitor;
    AutoDetectPreferences auto_detect;
    MonitorDefaults monitor_defaults;
    std::vector<DeviceProfile> device_profiles;  // the operator's order
    ServerConnectionPreferences server_connection;

    friend bool operator==(const Preferences&, const Preferences&) = default;
};

}  // namespace morvel
