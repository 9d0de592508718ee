// The account screens' view of the live connection, read from the application object once
// per frame: the read state's service address, account session, verified principal and busy
// markers, the identity settings with their sign-in status and attempt counter, the
// deployment mode and whether the environment manages the settings.
#pragma once

#include "app/shell/app_state.hpp"
#include "ui/collaboration/account_connection.hpp"

namespace morvel::ui {

ConnectionFacts connection_facts(const AppState& app);

}  // namespace morvel::ui
