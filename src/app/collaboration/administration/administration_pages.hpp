// The checks of every administration page against the request that asked for it: the page's
// scope keys first, then the page rules (identifier cursors for lists, event numbers for the
// audit and activity logs), then the items. A page that breaks any of them is refused whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/collaboration/administration/administration_events.hpp"
#include "app/collaboration/administration/administration_model.hpp"
#include "app/collaboration/administration_scope.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/wire/administration/administration_items.hpp"
#include "app/wire/administration/administration_records.hpp"
#include "app/wire/listing.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr std::size_t kAdministrationItemsPerPage = 64;
inline constexpr std::size_t kManagedProjectsPerPage = 16;

inline constexpr ServiceError kMemberSelectorError =
    ServiceError::invalid("The service returned an invalid member selector.");

template <class T>
using AdministrationRead = Result<T, ServiceError>;

// 1 to 19 ASCII digits (leading zeros allowed) of a value up to 2^63 - 1; anything else is
// the administration page error.
AdministrationRead<std::int64_t> parse_administration_decimal(std::string_view text);

AdministrationRead<AdministrationPage<Organization>> check_organizations_page(
    WirePage page, std::optional<std::string> after);
// The member selector's own text for an issuer, subject or e-mail out of bounds.
AdministrationRead<AdministrationPage<OrganizationMember>> check_members_page(
    WirePage page, std::string_view organization_id, std::optional<std::string> after);
// The grants of a project, recording or presenter scope (not an organization scope).
AdministrationRead<AdministrationPage<GrantEntry>> check_grants_page(
    WirePage page, const AdministrationScope& scope, std::optional<std::string> after);
AdministrationRead<AdministrationPage<ManagedRecording>> check_project_recordings_page(
    WirePage page, std::string_view organization_id, std::string_view project_id,
    std::optional<std::string> after);
AdministrationRead<AdministrationPage<AuditEvent>> check_audit_page(
    WirePage page, std::string_view organization_id, std::optional<std::string> after);
AdministrationRead<AdministrationPage<ActivityEvent>> check_activity_page(
    WirePage page, std::string_view organization_id, std::optional<std::string> after);

// At most 16 projects, named as display text, each after the cursor when one was given.
AdministrationRead<ManagedProjectsPage> check_managed_projects_page(
    ManagedProjectsPage page, const std::optional<std::string>& after);

// The usage when it is the organization's and its quotas make sense; none otherwise.
std::optional<OrganizationUsage> checked_organization_usage(OrganizationUsage usage,
                                                            std::string_view organization_id);

// A members page as the page of an organization scope: one membership per member.
AdministrationPage<GrantEntry> members_as_scope_page(
    const AdministrationPage<OrganizationMember>& members);

}  // namespace morvel
