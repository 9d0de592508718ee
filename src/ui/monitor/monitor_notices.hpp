// The two notices that can head a monitor workspace: the preferences notice (the preferences
// could not be loaded, saved or kept in step) and the monitor set's notice (an action was
// refused). Each is a card with a short title, "Details"/"Hide details" revealing the full
// sentence, and "Dismiss"; the preferences notice also offers "Review preferences".
//
// What a card remembers lives in the toolkit's widget memory of the workspace, whose ids the
// workspace salts with the monitor id, so every monitor keeps its own: whether the details are
// open, and which preferences text the operator dismissed (forgotten once the preferences hold
// no notice, so the same text raised again shows again).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/session/monitors/session_refusal.hpp"
#include "app/session/session_action.hpp"

namespace morvel::ui {

inline constexpr char kPreferencesUnavailableTitle[] = "Preferences unavailable";
inline constexpr char kCommandUsageUnsavedTitle[] = "Command usage unsaved";

// The preferences notice's title.
const char* preferences_notice_title(bool usage_pending);

// The manager notice's accent: red for a notice that needs attention, else the secondary grey.
ImU32 manager_notice_accent(bool attention);

// "Details" while closed, "Hide details" while open.
const char* notice_details_label(bool open);

struct PreferencesNoticeInputs {
    std::optional<std::string> text;  // the preferences' notice, a full sentence
    bool usage_pending = false;       // command-usage counts wait to be saved
};

// The preferences notice. "Review preferences" appends OpenSettings.
void show_preferences_notice(const PreferencesNoticeInputs& in,
                             std::vector<SessionAction>& actions);

// Whether the workspace of the monitor titled `monitor_title` shows the monitor set's notice.
// Not when it only says that this monitor refused an action while the monitor's own notice,
// shown with the monitor's controls, already gives the precise reason.
bool manager_notice_shown(const std::optional<SessionNotice>& manager_notice,
                          const std::string& monitor_title,
                          const std::optional<SessionNotice>& monitor_notice);

// The monitor set's notice. "Dismiss" appends DismissNotice.
void show_manager_notice(const std::optional<SessionNotice>& notice, std::uint64_t monitor_id,
                         std::vector<SessionAction>& actions);

}  // namespace morvel::ui
