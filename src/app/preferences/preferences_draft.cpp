/*
 * Compares the two copies setting by setting, with helpers for the profile list and the autosave
 * folder, and stops at the first difference.
 */
#include "app/preferences/preferences_draft.hpp"

#include <vector>

namespace morvel {
namespace {

bool same_optional_path(const std::optional<std::filesystem::path>& a,
                        const std::optional<std::filesystem::path>& b) {
    // Two absent folders match (false == false); an absent and a set one do not.
    if (!a || !b)
        return a.has_value() == b.has_value();
    return same_path_components(*a, *b);
}

bool same_profiles(const std::vector<DeviceProfile>& a, const std::vector<DeviceProfile>& b) {
    // Equal sizes keep b[i] in range below. Profiles are matched by position, so moving one counts
    // as a change.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A new profile field goes unnoticed by the draft check until it is listed here.
        if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].device_type != b[i].device_type ||
            a[i].port != b[i].port || a[i].commands != b[i].commands) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool preferences_draft_differs(const std::optional<Preferences>& draft,
                               const std::optional<Preferences>& saved) {
    if (!draft || !saved)
        return draft.has_value() != saved.has_value();
    const Preferences& a = *draft;
    const Preferences& b = *saved;
    const MonitorDefaults& ma = a.monitor_defaults;
    const MonitorDefaults& mb = b.monitor_defaults;
    // The monitor defaults are compared one by one because their own operator== would compare the
    // folders as std::filesystem paths, where "/logs" and "/logs/" differ.
    return !same_profiles(a.device_profiles, b.device_profiles) ||
           !same_optional_path(ma.auto_save_directory, mb.auto_save_directory) ||
           ma.preview_row_limit != mb.preview_row_limit ||
           ma.auto_save_limit_mb != mb.auto_save_limit_mb || ma.line != mb.line ||
           ma.timestamp_format != mb.timestamp_format ||
           ma.command_ending != mb.command_ending ||
           ma.auto_clear_command != mb.auto_clear_command || ma.log_encoding != mb.log_encoding ||
           a.auto_detect.device != b.auto_detect.device ||
           a.auto_detect.enabled != b.auto_detect.enabled ||
           a.ui_scale_percent != b.ui_scale_percent || a.startup_view != b.startup_view;
}

}  // namespace morvel
