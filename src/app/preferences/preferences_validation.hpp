// The value rules of the preferences: every Preferences value that is kept, loaded or saved
// has passed validate_preferences, which also normalizes it.
#pragma once

#include <cstdint>
#include <string>

#include "app/preferences/preferences.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::uint64_t kMaxAutoSaveLimitMb = 4096;

// Checks the rules in a fixed order and gives the first failed rule's sentence, or the
// normalized copy: device profile and command texts trimmed, the handle as "@" + its name
// (or empty), display name and organization trimmed, the self-hosted connection texts
// trimmed. Nothing else is changed.
Result<Preferences, std::string> validate_preferences(Preferences preferences);

}  // namespace morvel
