// The device profile card's edits of the settings draft: which profile is edited, adding one
// with a fresh random id, removing the edited one after its confirmation, and the names the
// card shows. GUI thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/preferences/settings_editor_state.hpp"
#include "app/wire/resource_id.hpp"

namespace morvel {

inline constexpr const char* kUntitledDeviceText = "Untitled device";

// What "Copy CSV template" puts on the clipboard: five lines, each ended by a line feed.
inline constexpr std::string_view kCommandCsvTemplate =
    "name,command\n"
    "Attention,AT\n"
    "Firmware version,AT+GMR\n"
    "Wi-Fi station status,AT+CWSTATE?\n"
    "Wi-Fi mode,AT+CWMODE?\n";

// The name a profile is listed under: "Untitled device" when it is empty or white space only,
// otherwise the name as typed.
std::string device_profile_display_name(std::string_view name);

// The index of the edited profile: the one whose id equals `profile_selection`, else 0. When
// that profile's id is not the selection, the selection follows it and a pending removal is
// dropped. Without a profile, the selection is cleared and nothing is edited.
std::optional<std::size_t> settle_profile_selection(PreferencesWindowState& editor);

// "Add device" acts below 32 profiles.
bool can_add_device_profile(const SettingsDraft& draft);

// Appends an empty profile with a fresh id of 32 lower-case hexadecimal digits and edits it.
// Does nothing at the limit. When no fresh id can be made, no profile is added and the
// refusal becomes the editor's error text.
void add_device_profile(PreferencesWindowState& editor,
                        const platform::RandomFill& random = platform::fill_secure_random);

// "Confirm removal": removes the edited profile; the first remaining one is edited next.
void confirm_profile_removal(PreferencesWindowState& editor);

// The removal question for a profile name.
std::string profile_removal_question(std::string_view name);

}  // namespace morvel
