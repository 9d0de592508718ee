/*
 * Edits the device profile list inside the settings draft and keeps the selection pointing at an
 * existing profile. The selection is stored as an id, not an index, and is turned into an index by
 * settling it against the current list. Changing which profile is edited also clears a pending
 * removal, so a confirmation can't carry over to a different profile.
 */
#include "app/preferences/device_profile_editing.hpp"

#include <utility>

#include "support/text_rules.hpp"

namespace morvel {

std::string device_profile_display_name(std::string_view name) {
    // Trimming only decides whether the name counts as empty; surrounding white space stays in the
    // returned text.
    if (trim_unicode_white_space(name).empty())
        return kUntitledDeviceText;
    return std::string(name);
}

std::optional<std::size_t> settle_profile_selection(PreferencesWindowState& editor) {
    if (!editor.draft || editor.draft->device_profiles.empty()) {
        editor.profile_selection.reset();
        return std::nullopt;
    }
    const auto& profiles = editor.draft->device_profiles;
    std::size_t index = 0;
    if (editor.profile_selection) {
        for (std::size_t i = 0; i < profiles.size(); ++i) {
            if (profiles[i].id == *editor.profile_selection) {
                index = i;
                break;
            }
        }
    }
    // An unset selection also compares unequal, so the first profile gets selected here.
    if (editor.profile_selection != profiles[index].id) {
        editor.profile_selection = profiles[index].id;
        editor.removal_pending = false;
    }
    return index;
}

bool can_add_device_profile(const SettingsDraft& draft) {
    return draft.device_profiles.size() < kMaxDeviceProfiles;
}

void add_device_profile(PreferencesWindowState& editor, const platform::RandomFill& random) {
    if (!editor.draft || !can_add_device_profile(*editor.draft))
        return;
    // The id is made before the draft is touched, so a refusal leaves list and selection as they
    // were.
    auto id = new_resource_id(random);
    if (!id) {
        editor.error_text = resource_id_error_text(id.error());
        return;
    }
    DeviceProfile profile;
    profile.id = std::move(id).value();
    // Copied before the profile is moved into the list, after which its id can't be relied on.
    editor.profile_selection = profile.id;
    editor.draft->device_profiles.push_back(std::move(profile));
    editor.removal_pending = false;
}

void confirm_profile_removal(PreferencesWindowState& editor) {
    const std::optional<std::size_t> index = settle_profile_selection(editor);
    if (index) {
        auto& profiles = editor.draft->device_profiles;
        profiles.erase(profiles.begin() + static_cast<std::ptrdiff_t>(*index));
    }
    // With no selection, the next settle picks index 0, or nothing if the list is empty.
    editor.profile_selection.reset();
    editor.removal_pending = false;
}

std::string profile_removal_question(std::string_view name) {
    return "Remove " + device_profile_display_name(name) + " and its commands from this device list?";
}

}  // namespace morvel
