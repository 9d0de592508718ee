// "Details and activity" of the members and access window: the selected scope's details and,
// for an organization the operator manages, its access audit and its recording and export
// activity, each loaded on demand and paged. The loads go straight into the frame's
// administration actions; the histories are read-only.
#pragma once

#include <vector>

#include "app/collaboration/administration/administration_state.hpp"

namespace morvel::ui {

void administration_activity(bool enabled, const AdministrationState& state,
                             std::vector<AdministrationAction>& actions);

}  // namespace morvel::ui
