// The access-management operations: every piece of administration service work, each a fixed
// sequence of requests with one result. A run keeps nothing between runs and never touches the
// administration state; the first failing step ends it.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/collaboration/administration/administration_events.hpp"
#include "app/collaboration/administration/administration_model.hpp"
#include "app/collaboration/administration/administration_requests.hpp"
#include "app/collaboration/administration/team_operations.hpp"
#include "app/collaboration/administration_scope.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/wire/administration/administration_items.hpp"
#include "app/wire/administration/administration_records.hpp"
#include "platform/random.hpp"
#include "support/result.hpp"

namespace morvel {

// No identifier could be made for a change or a creation.
inline constexpr ServiceError kNoSecureRandomError =
    ServiceError::message("The operating system could not provide secure random bytes.");

// The home reads usage for at most this many organizations of its page.
inline constexpr std::size_t kHomeUsageReads = 4;

// An access change as it was sent, with the mutation id it keeps on every retry.
struct SubmittedAccessChange {
    AccessChange change;
    ResourceId mutation_id;
};

struct AccessManagementOperation {
    // Sends the change again, unchanged, under its mutation id.
    struct RetryAccessChange {
        SubmittedAccessChange change;
    };
    // The home: organizations page, usage of its first organizations, first managed projects.
    struct LoadOrganizations {
        AdministrationCursor after;
    };
    struct LoadManagedProjects {
        AdministrationCursor after;
    };
    struct Team {
        TeamOperation operation;
    };
    // Overview of the scope, with the project recordings page for a project scope.
    struct LoadOverview {
        AdministrationScope scope;
    };
    // Overview of the scope that reads the scope's page first, without recordings.
    struct LoadSelectedScopeOverview {
        AdministrationScope scope;
    };
    struct LoadMembersPage {
        AdministrationScope scope;
        AdministrationCursor after;
    };
    struct LoadScopePage {
        AdministrationScope scope;
        AdministrationCursor after;
    };
    struct LoadProjectRecordingsPage {
        AdministrationScope scope;
        AdministrationCursor after;
    };
    struct LoadAuditPage {
        AdministrationScope scope;
        AdministrationCursor after;
    };
    struct LoadActivityPage {
        AdministrationScope scope;
        AdministrationCursor after;
    };
    // Gives the change a fresh mutation id and sends it.
    struct SubmitAccessChange {
        AccessChange change;
    };

    std::variant<RetryAccessChange, LoadOrganizations, LoadManagedProjects, Team, LoadOverview,
                 LoadSelectedScopeOverview, LoadMembersPage, LoadScopePage,
                 LoadProjectRecordingsPage, LoadAuditPage, LoadActivityPage, SubmitAccessChange>
        value;
};

struct AccessManagementResult {
    struct Overview {
        AdministrationPage<OrganizationMember> members;
        std::optional<OrganizationUsage> usage;  // none: not read or not available
        AdministrationPage<GrantEntry> scope_page;
        std::optional<AdministrationPage<ManagedRecording>> recordings;  // none: not read
        AdministrationScope scope;
    };
    struct AdministrationHome {
        AdministrationPage<Organization> organizations;
        std::vector<OrganizationUsage> usage;  // 0 to 4, in page order
        ManagedProjectsPage managed_projects;
    };
    struct ManagedProjects {
        ManagedProjectsPage page;
        AdministrationCursor after;
    };
    struct Team {
        TeamOperationResult result;
    };
    struct MembersPage {
        AdministrationPage<OrganizationMember> page;
    };
    struct ScopePage {
        AdministrationPage<GrantEntry> page;
    };
    struct ProjectRecordingsPage {
        AdministrationPage<ManagedRecording> page;
    };
    struct AuditPage {
        AdministrationPage<AuditEvent> page;
    };
    struct ActivityPage {
        AdministrationPage<ActivityEvent> page;
    };
    // A failed PUT is not Failed: the change keeps its mutation id beside the error, so that
    // it can be sent again under the same id.
    struct AccessChangeSent {
        SubmittedAccessChange change;
        Result<Applied, ServiceError> receipt;
    };
    struct Failed {
        ServiceError error;
    };

    std::variant<Overview, AdministrationHome, ManagedProjects, Team, MembersPage, ScopePage,
                 ProjectRecordingsPage, AuditPage, ActivityPage, AccessChangeSent, Failed>
        value;
};

// Runs the operation's requests in their fixed order and combines their answers into one
// result. Fresh mutation ids come from `random`.
AccessManagementResult run_access_management_operation(
    AccessManagementOperation operation, const ServiceCall& call,
    const platform::RandomFill& random = platform::fill_secure_random);

}  // namespace morvel
