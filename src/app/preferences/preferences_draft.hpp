// Whether the settings editor's draft differs from its saved copy: what drives the
// "Unsaved changes" notice of the settings window.
#pragma once

#include <filesystem>
#include <optional>

#include "app/preferences/path_components.hpp"
#include "app/preferences/preferences.hpp"

namespace morvel {

// Both absent: false; one absent: true. Otherwise true when any setting that the settings
// form edits differs: the device profiles (ids, names, types, ports and commands, exact
// text), the monitor defaults, auto-detect, the interface scale and the start-up view. The
// operator profile (display name, handle, avatar, organization) and the server connection
// are edited elsewhere and not compared. The autosave folders compare by components, see
// same_path_components.
bool preferences_draft_differs(const std::optional<Preferences>& draft,
                               const std::optional<Preferences>& saved);

}  // namespace morvel
