// The "Command usage could not be saved" dialog: shown by the dialog host while an exit is
// held back because command usage counts could not be stored. It offers to retry the save
// and close, to close without the counts, or to keep the application open.
#pragma once

#include <vector>

#include "app/preferences/preferences_store.hpp"
#include "app/session/session_action.hpp"

namespace morvel::ui {

inline constexpr float kCommandUsageFailureWidth = 440.0f;

// The dialog's body. `dialog_open` is the dialog's flag: a choice lowers it, except a retry
// that could not even start, which leaves the dialog with the new failure text. The two
// closing choices record CloseAllMonitors again so that the exit goes on.
void show_command_usage_failure_dialog(PreferencesStoreState& store, bool& dialog_open,
                                       std::vector<SessionAction>& actions);

}  // namespace morvel::ui
