// RecoveryOutcome: how the replay of a recovered journal ended, with its stored name (kept in
// session files), its title and its detail text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvel {

enum class RecoveryOutcome : std::uint8_t {
    Clean = 0,
    Interrupted = 1,
    Unfinished = 2,
    Truncated = 3,
    Corrupt = 4,
    ReadFailed = 5,
    Limited = 6,
    Incomplete = 7,
};

std::string_view recovery_outcome_name(RecoveryOutcome outcome);
std::optional<RecoveryOutcome> recovery_outcome_from_name(std::string_view name);
std::string_view recovery_outcome_title(RecoveryOutcome outcome);
std::string_view recovery_outcome_detail(RecoveryOutcome outcome);

}  // namespace morvel
