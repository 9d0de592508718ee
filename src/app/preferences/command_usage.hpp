// Command usage counts and the device shortcuts ranked from them.
//
// Counts live in three layers that are always added together when read: the saved counts of
// preferences.json, the counts handed to a running save, and the counts recorded since the
// last save was started. Sums saturate at the largest 64-bit value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "app/preferences/device_profiles/device_profile.hpp"
#include "app/preferences/preferences_document.hpp"
#include "support/counter.hpp"

namespace morvel {

// The command bar offers this many shortcuts per device.
inline constexpr std::size_t kMaxCommandShortcuts = 3;

// Positions in a profile's command list, most used first.
using CommandShortcuts = std::vector<std::size_t>;

struct UsageLayers {
    const CommandUsage& saved;
    const CommandUsage& in_flight;
    const CommandUsage& pending;
};

// The count of one (profile id, command text) in one layer; 0 when missing.
std::uint64_t usage_count(const CommandUsage& usage, std::string_view profile_id,
                          std::string_view command);

// The sum over the three layers.
std::uint64_t total_usage(const UsageLayers& layers, std::string_view profile_id,
                          std::string_view command);

// Adds one use, saturating.
void add_command_use(CommandUsage& usage, const std::string& profile_id,
                     const std::string& command);

// True when some entry holds a count (an emptied profile entry holds none).
bool has_usage_counts(const CommandUsage& usage);

// The positions of at most three commands of the profile, highest total first; ties go to
// the command earlier in the list. Unused commands take part with total 0, so a profile with
// three or more commands always gives three positions.
CommandShortcuts rank_command_shortcuts(const DeviceProfile& profile, const UsageLayers& layers);

}  // namespace morvel
