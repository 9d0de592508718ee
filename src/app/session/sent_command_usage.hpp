// Command usage of sent commands: the preferences store counts every sent command that is one
// of its device profile's library commands; the dispatcher's SentCommand list is handed to it
// once per frame.
#pragma once

#include <vector>

#include "app/preferences/preferences_store.hpp"
#include "app/session/session_action.hpp"

namespace morvel {

// Hands every sent command, under its monitor's device key, to the store's usage counting.
void count_sent_commands(PreferencesStoreState& store, const std::vector<SentCommand>& sent);

}  // namespace morvel
