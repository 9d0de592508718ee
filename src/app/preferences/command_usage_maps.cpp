/*
 * Prunes and sums two-level usage maps, keyed by profile id and then by command text. Both
 * functions edit their first argument in place and only read the second.
 */
#include "app/preferences/command_usage_maps.hpp"

#include <algorithm>
#include <limits>

namespace morvel {

bool retain_known_usage(CommandUsage& usage, const std::vector<DeviceProfile>& profiles) {
    bool removed = false;
    for (auto device = usage.begin(); device != usage.end();) {
        auto profile = std::find_if(profiles.begin(), profiles.end(),
                                    [&](const DeviceProfile& p) { return p.id == device->first; });
        if (profile == profiles.end()) {
            device = usage.erase(device);
            removed = true;
            continue;
        }
        auto& counts = device->second;
        // Either ++entry or the iterator returned by erase moves the loop on, never both, since an
        // erased iterator can't be advanced. A profile left without commands keeps its empty inner
        // map.
        for (auto entry = counts.begin(); entry != counts.end();) {
            bool known =
                std::any_of(profile->commands.begin(), profile->commands.end(),
                            [&](const DeviceCommand& c) { return c.command == entry->first; });
            if (known) {
                ++entry;
            } else {
                entry = counts.erase(entry);
                removed = true;
            }
        }
        ++device;
    }
    return removed;
}

void merge_command_usage(CommandUsage& target, const CommandUsage& source) {
    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    for (const auto& [device, counts] : source) {
        auto& into = target[device];
        for (const auto& [command, count] : counts) {
            std::uint64_t& total = into[command];
            // Comparing with the room left avoids wraparound: at total kMax - 2, a count of 5
            // exceeds 2 and gives kMax.
            total = count > kMax - total ? kMax : total + count;
        }
    }
}

}  // namespace morvel
