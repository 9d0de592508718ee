// The administration's part of the collaboration pump and of the collaboration resets.
#pragma once

#include "app/collaboration/administration/administration_results.hpp"
#include "app/shell/app_state.hpp"

namespace morvel {

// Once per frame, never waiting: drops administration state of an old sign-in, collects the
// finished access-management worker and applies its result with the error policy, starts a
// queued overview when no worker is held, and then applies the effects in list order.
void run_administration_step(AppState& app);

// The screens' side of administration results.
void apply_administration_effects(AppState& app, AdministrationEffects effects);

// Forgets everything administration holds of the old sign-in; a running worker is cancelled
// and collected by a later frame.
void reset_administration_on_identity_change(AppState& app);

}  // namespace morvel
