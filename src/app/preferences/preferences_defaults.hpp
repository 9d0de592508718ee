// The factory settings: what the application starts with, what stays in force without a
// configuration folder, and what a load that finds no file answers.
#pragma once

#include "app/preferences/stored_preferences.hpp"

namespace morvel {

// Default preferences, no command usage and no loaded bytes.
SharedStoredPreferences default_preferences();

}  // namespace morvel
