/*
 * Two independent predicates over a proposed grant. One ties the alternative held by the
 * permissions variant to the scope kind, the other tests whether the flags inside one grant agree.
 * Neither calls the other, so a caller that needs both rules has to ask both.
 */
#include "app/collaboration/administration/grant_rules.hpp"

#include <variant>

namespace morvel {

using ScopeKind = AdministrationScope::Kind;

bool grant_matches_scope(const GrantPermissions& permissions, ScopeKind kind) {
    switch (kind) {
        case ScopeKind::ProjectGrants:
            return std::holds_alternative<ProjectGrant>(permissions);
        case ScopeKind::OrganizationMembers:
            return std::holds_alternative<OrganizationMembership>(permissions);
        case ScopeKind::RecordingGrants:
            return std::holds_alternative<RecordingGrant>(permissions);
        case ScopeKind::RecordingPresenterGrants:
            return std::holds_alternative<PresenterGrant>(permissions);
    }
    // Reached only when kind holds a value outside the four enumerators; such a kind matches no
    // grant.
    return false;
}

bool grant_keeps_rules(const GrantPermissions& permissions) {
    // Each rule is an implication written as !a || b: can_download without can_view gives false,
    // and without can_download the result is true whatever can_view is.
    if (const auto* project = std::get_if<ProjectGrant>(&permissions))
        return !project->can_download || project->can_view;
    if (const auto* recording = std::get_if<RecordingGrant>(&permissions))
        return !recording->can_download || recording->can_view;
    if (const auto* membership = std::get_if<OrganizationMembership>(&permissions))
        return !membership->can_manage || membership->active;
    // A presenter grant ends here, as no rule ties its fields together.
    return true;
}

}  // namespace morvel
