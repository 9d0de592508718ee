/*
 * Compares scopes without looking at recording ids, so a project's grants and the grants of a
 * recording in that project count as the same access data.
 */
#include "app/collaboration/administration/administration_model.hpp"

namespace morvel {

bool access_scope_equals(const AdministrationScope& a, const AdministrationScope& b) {
    using Kind = AdministrationScope::Kind;
    const bool a_organization = a.kind == Kind::OrganizationMembers;
    const bool b_organization = b.kind == Kind::OrganizationMembers;
    if (a_organization || b_organization) {
        return a_organization && b_organization && a.organization_id == b.organization_id;
    }
    return a.organization_id == b.organization_id && a.project_id == b.project_id;
}

}  // namespace morvel
