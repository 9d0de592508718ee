// The accepted preferences as one shared, immutable value: a new value replaces it, and it
// is never changed in place while shared.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/preferences/preferences.hpp"
#include "app/preferences/preferences_document.hpp"

namespace morvel {

struct StoredPreferences {
    Preferences preferences;
    // The exact bytes of preferences.json as this process last read or wrote them; none
    // when there was no file.
    std::optional<std::string> loaded_bytes;
    CommandUsage command_usage;

    friend bool operator==(const StoredPreferences&, const StoredPreferences&) = default;
};

using SharedStoredPreferences = std::shared_ptr<const StoredPreferences>;

}  // namespace morvel
