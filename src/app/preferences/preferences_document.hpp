// preferences.json: the version, the preferences and the command usage counts.
//
// The file is one UTF-8 JSON object, written in the fixed layout of JsonWriter:
//
//   {
//     "version": 1,
//     "preferences": {
//       "display_name": "",            always
//       "handle": "@x",                only when not empty
//       "avatar": "<Base64>",          only with a picture: 36,864 RGBA bytes as 49,152
//                                      characters of standard Base64 (no padding needed)
//       "organization": "",            always
//       "ui_scale_percent": 100,       always
//       "startup_view": "Monitor",     always
//       "auto_detect": {"enabled", "device" (UsbDeviceId or null)},
//       "monitor_defaults": {"baud_rate", "data_bits", "parity", "stop_bits",
//                            "flow_control", "preview_row_limit", "timestamp_format",
//                            "command_ending", "auto_clear_command", "auto_save_limit_mb",
//                            "log_encoding", "auto_save_directory" (text or null)},
//       "device_profiles": [...],      only when not empty
//       "server_connection": {"mode", then "self_hosted_service_url",
//                             "self_hosted_oidc_issuer", "self_hosted_oidc_client_id"
//                             each only when not empty, then "skip_launch_sign_in"}
//     },
//     "command_usage": {"<profile id>": {"<command text>": count}}   only when not empty
//   }
//
// Reading takes keys in any order and refuses undeclared keys, repeated keys, missing
// required keys (version, preferences, display_name, organization, ui_scale_percent,
// enabled), values of the wrong type and integers with a sign, fraction or exponent or
// beyond their width. Other missing keys take the values of the member initializers in
// preferences.hpp. Inside monitor_defaults the older key "send_newline" is another name of
// "command_ending" (giving both is a repeated key); command_ending also accepts true (CrLf)
// and false (None). Inside command_usage a repeated key replaces the earlier entry.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "app/preferences/preferences.hpp"
#include "support/result.hpp"
#include "support/strict_json.hpp"

namespace morvel {

// Device profile id → command text → times sent. Keys are ordered by their UTF-8 bytes.
using CommandUsage = std::map<std::string, std::map<std::string, std::uint64_t>>;

struct PreferencesDocument {
    std::uint32_t version = 1;
    Preferences preferences;
    CommandUsage command_usage;

    friend bool operator==(const PreferencesDocument&, const PreferencesDocument&) = default;
};

// Reads a whole file. The version is not checked here, nor are the values' own rules.
Result<PreferencesDocument, JsonError> parse_preferences_document(std::string_view bytes);

// The file's bytes. Fails only for an autosave directory that is not valid UTF-8:
// "path contains invalid UTF-8 characters".
Result<std::string, std::string> write_preferences_document(const PreferencesDocument& document);

}  // namespace morvel
