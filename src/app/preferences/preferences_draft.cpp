#include "app/preferences/preferences_draft.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace morvel {
namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

struct PathParts {
    std::size_t leading_separators = 0;  // 0, 1 or 2 (two or more)
    std::vector<std::string_view> parts;

    friend bool operator==(const PathParts&, const PathParts&) = default;
};

PathParts split_path(std::string_view text) {
    PathParts out;
    std::size_t pos = 0;
    while (pos < text.size() && is_separator(text[pos]))
        ++pos;
    out.leading_separators = pos > 2 ? 2 : pos;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && !is_separator(text[end]))
            ++end;
        const std::string_view part = text.substr(pos, end - pos);
        // "." names the folder it stands in, except as the first part of a relative path.
        if (part != "." || (out.parts.empty() && out.leading_separators == 0)) {
            out.parts.push_back(part);
        }
        pos = end;
        while (pos < text.size() && is_separator(text[pos]))
            ++pos;
    }
    return out;
}

bool same_optional_path(const std::optional<std::filesystem::path>& a,
                        const std::optional<std::filesystem::path>& b) {
    if (!a || !b)
        return a.has_value() == b.has_value();
    return same_path_components(*a, *b);
}

bool same_profiles(const std::vector<DeviceProfile>& a, const std::vector<DeviceProfile>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].device_type != b[i].device_type ||
            a[i].port != b[i].port || a[i].commands != b[i].commands) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool same_path_components(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::string text_a = a.string();
    const std::string text_b = b.string();
    return split_path(text_a) == split_path(text_b);
}

bool preferences_draft_differs(const std::optional<Preferences>& draft,
                               const std::optional<Preferences>& saved) {
    if (!draft || !saved)
        return draft.has_value() != saved.has_value();
    const Preferences& a = *draft;
    const Preferences& b = *saved;
    const MonitorDefaults& ma = a.monitor_defaults;
    const MonitorDefaults& mb = b.monitor_defaults;
    return !same_profiles(a.device_profiles, b.device_profiles) ||
           !same_optional_path(ma.auto_save_directory, mb.auto_save_directory) ||
           ma.preview_row_limit != mb.preview_row_limit ||
           ma.auto_save_limit_mb != mb.auto_save_limit_mb || ma.baud_rate != mb.baud_rate ||
           ma.data_bits != mb.data_bits || ma.parity != mb.parity || ma.stop_bits != mb.stop_bits ||
           ma.flow_control != mb.flow_control || ma.timestamp_format != mb.timestamp_format ||
           ma.command_ending != mb.command_ending ||
           ma.auto_clear_command != mb.auto_clear_command || ma.log_encoding != mb.log_encoding ||
           a.auto_detect.device != b.auto_detect.device ||
           a.auto_detect.enabled != b.auto_detect.enabled ||
           a.ui_scale_percent != b.ui_scale_percent || a.startup_view != b.startup_view;
}

}  // namespace morvel
