// Keeping saved command usage consistent with the device profiles, and adding counts.
#pragma once

#include <vector>

#include "app/preferences/device_profiles/device_profile.hpp"
#include "app/preferences/preferences_document.hpp"

namespace morvel {

// Removes every entry whose profile id is not the id of one of `profiles`, and every inner
// entry whose command text is not the `command` of one of that profile's commands. True when
// anything was removed.
bool retain_known_usage(CommandUsage& usage, const std::vector<DeviceProfile>& profiles);

// Adds each count of `source` to the count of the same profile id and command text in
// `target` (a missing entry counts 0), saturating at the largest 64-bit value.
void merge_command_usage(CommandUsage& target, const CommandUsage& source);

}  // namespace morvel
