#include "app/preferences/preferences_defaults.hpp"

namespace morvel {

SharedStoredPreferences default_preferences() {
    // The records' member initializers are the factory values; they are spelled out here so
    // that a change to a missing-key value cannot silently change the factory settings.
    Preferences p;
    p.display_name.clear();
    p.handle.clear();
    p.avatar.reset();
    p.organization.clear();
    p.ui_scale_percent = 100;
    p.startup_view = StartupView::Monitor;
    p.auto_detect = AutoDetectPreferences{.enabled = false, .device = std::nullopt};
    p.monitor_defaults = MonitorDefaults{
        .line =
            platform::LineSettings{
                .baud_rate = 115200,
                .data_bits = platform::DataBits::Eight,
                .parity = platform::Parity::None,
                .stop_bits = platform::StopBits::One,
                .flow_control = platform::FlowControl::None,
            },
        .preview_row_limit = kMaxPreviewRowLimit,
        .timestamp_format = TimestampFormat::LocalTimeMillis,
        .command_ending = CommandEnding::CrLf,
        .auto_clear_command = true,
        .auto_save_limit_mb = 25,
        .log_encoding = LogEncoding::Utf8Text,
        .auto_save_directory = std::nullopt,
    };
    p.device_profiles.clear();
    p.server_connection = ServerConnectionPreferences{};
    return std::make_shared<const StoredPreferences>(
        StoredPreferences{std::move(p), std::nullopt, CommandUsage{}});
}

}  // namespace morvel
