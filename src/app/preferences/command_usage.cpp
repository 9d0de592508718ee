/*
 * Keeps use counts per device profile and command, and ranks a profile's commands by them. A
 * ranking adds up three layers, saved, in flight and pending, while add_command_use changes the
 * one map it is given.
 */
#include "app/preferences/command_usage.hpp"

#include <limits>
#include <utility>

namespace morvel {

std::uint64_t usage_count(const CommandUsage& usage, std::string_view profile_id,
                          std::string_view command) {
    const auto device = usage.find(std::string(profile_id));
    if (device == usage.end())
        return 0;
    const auto entry = device->second.find(std::string(command));
    return entry == device->second.end() ? 0 : entry->second;
}

// A profile or command unknown to a layer counts as 0 there, so the layers need not hold the same
// entries.
std::uint64_t total_usage(const UsageLayers& layers, std::string_view profile_id,
                          std::string_view command) {
    return saturating_add(saturating_add(usage_count(layers.saved, profile_id, command),
                                         usage_count(layers.in_flight, profile_id, command)),
                          usage_count(layers.pending, profile_id, command));
}

void add_command_use(CommandUsage& usage, const std::string& profile_id,
                     const std::string& command) {
    // A first use creates the missing entries, with the count starting at 0.
    std::uint64_t& count = usage[profile_id][command];
    count = saturating_add(count, 1);
}

bool has_usage_counts(const CommandUsage& usage) {
    for (const auto& [device, counts] : usage) {
        // A device entry with no commands does not count as usage.
        if (!counts.empty())
            return true;
    }
    return false;
}

// Returns positions in profile.commands, valid only while that list is unchanged. Totals of 5, 9
// and 5 give positions 1, 0, 2; commands never used also fill free places.
CommandShortcuts rank_command_shortcuts(const DeviceProfile& profile, const UsageLayers& layers) {
    // (total, position), highest total first; a newcomer goes after every pair whose total is
    // at least its own, so ties keep list order.
    std::vector<std::pair<std::uint64_t, std::size_t>> kept;
    kept.reserve(kMaxCommandShortcuts + 1);
    for (std::size_t position = 0; position < profile.commands.size(); ++position) {
        const std::uint64_t total =
            total_usage(layers, profile.id, profile.commands[position].command);
        std::size_t place = 0;
        while (place < kept.size() && kept[place].first >= total)
            ++place;
        // The list is full and each kept total is at least this one.
        if (place >= kMaxCommandShortcuts)
            continue;
        // Drops the lowest entry first; place is below the limit, so it is still a valid insertion
        // point afterwards.
        if (kept.size() == kMaxCommandShortcuts)
            kept.pop_back();
        kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(place), {total, position});
    }
    CommandShortcuts positions;
    positions.reserve(kept.size());
    for (const auto& [total, position] : kept)
        positions.push_back(position);
    return positions;
}

}  // namespace morvel
