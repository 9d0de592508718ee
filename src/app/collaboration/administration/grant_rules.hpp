// The rules a proposed grant keeps before it may be reviewed: its form matches the scope's
// kind, Download comes with View, and only an active member manages the organization.
#pragma once

#include "app/collaboration/administration/administration_model.hpp"
#include "app/collaboration/administration_scope.hpp"

namespace morvel {

// The grant's form is the one of the scope's kind.
bool grant_matches_scope(const GrantPermissions& permissions, AdministrationScope::Kind kind);

// Download requires View; an inactive member cannot manage the organization.
bool grant_keeps_rules(const GrantPermissions& permissions);

}  // namespace morvel
