// The login window's view of the collaboration session: the sign-in notice, the service
// address in use, the sign-in status, whether an account session exists, and whether the
// configured server offers the Google sign-in.
#pragma once

#include "app/shell/app_state.hpp"
#include "ui/collaboration/login_window.hpp"

namespace morvel::ui {

void fill_login_view_session(LoginView& view, const AppState& app);

}  // namespace morvel::ui
