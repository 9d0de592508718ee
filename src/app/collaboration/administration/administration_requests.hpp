// The administration requests as the access-management worker sends them: one GET per page
// of an administration list, each reply checked whole against its request before anything of
// it is returned, the best-effort usage read, and the PUT of one reviewed access change.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/collaboration/administration/administration_model.hpp"
#include "app/collaboration/administration/administration_pages.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/wire/administration/administration_records.hpp"

namespace morvel {

using AdministrationCursor = std::optional<std::string>;

// GET v1/organizations.
AdministrationRead<AdministrationPage<Organization>> load_organizations_page(
    const ServiceCall& call, AdministrationCursor after);
// GET v1/projects, under its own rules (at most 16 projects, each after the cursor).
AdministrationRead<ManagedProjectsPage> load_managed_projects_page(const ServiceCall& call,
                                                                   AdministrationCursor after);
// GET v1/organizations/{organization}/members.
AdministrationRead<AdministrationPage<OrganizationMember>> load_organization_members(
    const ServiceCall& call, std::string_view organization_id, AdministrationCursor after);
// GET of the scope's path; an organization scope reads its members as memberships.
AdministrationRead<AdministrationPage<GrantEntry>> load_administration_scope_page(
    const ServiceCall& call, const AdministrationScope& scope, AdministrationCursor after);
// GET v1/projects/{project}/administration/recordings.
AdministrationRead<AdministrationPage<ManagedRecording>> load_project_administration_recordings(
    const ServiceCall& call, std::string_view organization_id, std::string_view project_id,
    AdministrationCursor after);
// GET v1/organizations/{organization}/audit and …/activity; the cursor is an event number.
AdministrationRead<AdministrationPage<AuditEvent>> load_audit_page(
    const ServiceCall& call, std::string_view organization_id, AdministrationCursor after);
AdministrationRead<AdministrationPage<ActivityEvent>> load_activity_page(
    const ServiceCall& call, std::string_view organization_id, AdministrationCursor after);

// GET v1/organizations/{organization}/usage. Best effort: none for any failure or a usage
// that does not hold, except SignInRequired and Cancelled, which are errors.
AdministrationRead<std::optional<OrganizationUsage>> load_organization_usage(
    const ServiceCall& call, std::string_view organization_id);

// PUT {scope path}/{principal} of the change's proposed permissions under its expected
// revision and `mutation_id`; 200 or 201, then the receipt's check.
AdministrationRead<Applied> apply_access_mutation(const ServiceCall& call,
                                                  const AccessChange& change,
                                                  std::string_view mutation_id);

}  // namespace morvel
