/*
 * Decides whether a preferences draft may be accepted and brings its free texts into their stored
 * form. validate_preferences takes its own copy, runs the checks in a fixed order and returns
 * either the adjusted copy or the text of the first failure. The helpers for handle and optional
 * texts trim in place, so a value that passes can differ from the one handed in. Nothing here
 * reads or changes the store.
 */
#include "app/preferences/preferences_validation.hpp"

#include <algorithm>
#include <set>
#include <string_view>
#include <vector>

#include "app/authentication/self_hosted_connection.hpp"
#include "platform/absolute_path.hpp"
#include "support/baud_rate.hpp"
#include "support/text_field.hpp"
#include "support/text_rules.hpp"
#include "support/utf8.hpp"

namespace morvel {

namespace {

// These limits count characters, not bytes, and are applied after trimming; the handle's leaves
// out the leading "@".
constexpr std::size_t kMaxHandleChars = 32;
constexpr std::size_t kMaxDisplayNameChars = 64;
constexpr std::size_t kMaxOrganizationChars = 120;

// The length is in bytes, which equals characters here because only ASCII is accepted. The
// written-out ranges do not depend on the locale, as isalnum would.
bool is_valid_profile_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxProfileIdBytes) {
        return false;
    }
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

bool is_handle_character(char32_t cp) {
    return cp == '_' || cp == '-' || cp == '.' || is_unicode_letter_or_digit(cp);
}

Result<void, std::string> validate_device_profiles(std::vector<DeviceProfile>& profiles) {
    if (profiles.size() > kMaxDeviceProfiles) {
        return err("Save up to " + std::to_string(kMaxDeviceProfiles) + " device profiles.");
    }
    std::set<std::string> ids;
    std::set<std::string> lower_names;
    std::uint64_t total_bytes = 0;
    for (DeviceProfile& profile : profiles) {
        // The form is tested first, so only valid IDs enter the set; insert reports false for one
        // already there. Uniqueness matters because the store keeps its shortcuts by profile ID.
        if (!is_valid_profile_id(profile.id) || !ids.insert(profile.id).second) {
            return err(std::string("Each device profile needs a unique, valid ID."));
        }
        if (auto r = validate_text_field(profile.name, "Device name", kMaxDeviceNameChars); !r) {
            return err(std::move(r.error()));
        }
        if (auto r = validate_text_field(profile.device_type, "Device type", kMaxDeviceTypeChars);
            !r) {
            return err(std::move(r.error()));
        }
        if (auto r = validate_text_field(profile.port, "Port", kMaxPortChars); !r) {
            return err(std::move(r.error()));
        }
        // Names are compared in lower case, so "Probe" and "probe" count as the same; the profile
        // keeps its own spelling.
        if (!lower_names.insert(unicode_lower_case(profile.name)).second) {
            return err(std::string("Give each device profile a different name."));
        }
        if (profile.commands.size() > kMaxCommandsPerDevice) {
            return err("Each device can have up to " + std::to_string(kMaxCommandsPerDevice) +
                       " commands.");
        }
        // Created anew for each profile, so two devices may share a command. It holds views into
        // the profile's strings, which stay valid because a command is inserted only after its
        // validation and the list is not resized.
        std::set<std::string_view> command_texts;
        // Sizes are summed in bytes after the fields passed validation, so any change made there
        // is included.
        total_bytes += profile.id.size() + profile.name.size() + profile.device_type.size() +
                       profile.port.size();
        for (DeviceCommand& command : profile.commands) {
            if (auto r = validate_device_command(command); !r) {
                return err(std::move(r.error()));
            }
            if (!command_texts.insert(command.command).second) {
                return err("Device " + profile.name + " contains a duplicate command.");
            }
            total_bytes += command.name.size() + command.command.size();
        }
    }
    // The limit covers all profiles together, so it is tested after the loop; a total exactly at
    // the limit passes.
    if (total_bytes > kMaxDeviceProfileTextBytes) {
        return err(std::string("Device profiles together exceed the 256 KiB text limit."));
    }
    return {};
}

Result<void, std::string> normalize_handle(std::string& handle) {
    // Tested before trimming, so a handle that ends in a line break is refused rather than quietly
    // shortened.
    if (has_control_character(handle)) {
        return err(std::string("Handle cannot contain control characters."));
    }
    std::string_view rest = trim_unicode_white_space(handle);
    // Blank input is valid and means no handle, so it is stored as an empty string without "@".
    if (rest.empty()) {
        handle.clear();
        return {};
    }
    // Removes one "@" at most. "ada" and " @ada " both end as "@ada"; "@@ada" fails because "@" is
    // not a handle character, and "@" alone fails with a count of 0.
    if (rest.front() == '@') {
        rest.remove_prefix(1);
    }
    const std::size_t count = utf8_char_count(rest);
    bool valid = count >= 1 && count <= kMaxHandleChars;
    // decode_utf8_at moves pos on, which is why the loop has no step of its own. It stops at the
    // first character that is not allowed.
    for (std::size_t pos = 0; valid && pos < rest.size();) {
        valid = is_handle_character(decode_utf8_at(rest, pos));
    }
    if (!valid) {
        return err(std::string(
            "Use up to 32 letters, digits, underscores, hyphens or periods for the handle."));
    }
    // rest points into handle, so the new string is built in full before the assignment replaces
    // the old text.
    handle = "@" + std::string(rest);
    return {};
}

// An optional profile text: no control characters, trimmed, at most `max_chars` characters.
Result<void, std::string> normalize_optional_text(std::string& field, std::string_view label,
                                                  std::size_t max_chars) {
    if (has_control_character(field)) {
        return err(std::string(label) + " cannot contain control characters.");
    }
    const std::string_view trimmed = trim_unicode_white_space(field);
    // There is no lower bound, so an empty or blank text passes and is stored empty.
    if (utf8_char_count(trimmed) > max_chars) {
        return err(std::string(label) + " must contain at most " + std::to_string(max_chars) +
                   " characters.");
    }
    // The trimmed view points into field itself and is therefore copied before field is
    // overwritten.
    field = std::string(trimmed);
    return {};
}

}  // namespace

Result<Preferences, std::string> validate_preferences(Preferences p) {
    // The profiles are passed by reference into the copy p, so adjustments made during validation
    // are part of the result.
    if (auto r = validate_device_profiles(p.device_profiles); !r) {
        return err(std::move(r.error()));
    }
    if (auto r = normalize_handle(p.handle); !r) {
        return err(std::move(r.error()));
    }
    if (auto r = normalize_optional_text(p.display_name, "Display name", kMaxDisplayNameChars);
        !r) {
        return err(std::move(r.error()));
    }
    if (auto r = normalize_optional_text(p.organization, "Organization", kMaxOrganizationChars);
        !r) {
        return err(std::move(r.error()));
    }
    if (p.ui_scale_percent != 100 && p.ui_scale_percent != 125 && p.ui_scale_percent != 150) {
        return err(std::string("Interface scale must be 100%, 125%, or 150%."));
    }
    // A device may be remembered while auto-detect is off; only the reverse, enabled without a
    // device, is refused.
    if (p.auto_detect.enabled && !p.auto_detect.device) {
        return err(std::string("Choose a recognized USB device before enabling auto-detect."));
    }
    // Checked whether or not auto-detect is enabled, so a bad serial is not stored for later use.
    if (p.auto_detect.device && !is_valid_usb_serial(p.auto_detect.device->serial)) {
        return err(std::string("The remembered USB device has an invalid serial number."));
    }
    const MonitorDefaults& m = p.monitor_defaults;
    // Both ends are allowed; 0 is refused and does not stand for "no limit".
    if (m.preview_row_limit < 1 || m.preview_row_limit > kMaxPreviewRowLimit) {
        return err("The terminal buffer limit must be between 1 and " +
                   std::to_string(kMaxPreviewRowLimit) + " rows.");
    }
    if (!is_supported_baud_rate(m.line.baud_rate)) {
        return err(std::string("Select a supported baud rate."));
    }
    if (m.auto_save_limit_mb < 1 || m.auto_save_limit_mb > kMaxAutoSaveLimitMb) {
        return err(std::string("The autosave rotation limit must be between 1 and 4096 MB."));
    }
    // An unset directory passes. Only the form of the path is tested here, not whether the folder
    // exists.
    if (m.auto_save_directory && !platform::is_absolute_path(*m.auto_save_directory)) {
        return err(std::string("Select an absolute path for the autosave directory."));
    }
    if (auto r = validate_self_hosted_connection(
            p.server_connection.self_hosted_service_url, p.server_connection.self_hosted_oidc_issuer,
            p.server_connection.self_hosted_oidc_client_id); !r) {
        return err(std::move(r.error()));
    }
    // Callers must go on with this value and not their own draft, which may still hold the
    // untrimmed texts.
    return p;
}

}  // namespace morvel
