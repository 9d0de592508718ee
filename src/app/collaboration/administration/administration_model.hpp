// The records that administration passes between its requests, state and screens: a checked
// page of any administration list, one principal's permissions in a scope, and the reviewed
// change of those permissions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/collaboration/account_scope.hpp"
#include "app/collaboration/administration_scope.hpp"
#include "app/wire/administration/administration_items.hpp"

namespace morvel {

// One checked page. The page covers the keys after `after` up to and including `next_after`;
// a next page exists exactly when `next_after` is present.
template <class Item>
struct AdministrationPage {
    std::optional<std::int64_t> revision;   // the scope's access revision; none for event pages
    std::vector<Item> items;                // in the service's order
    std::optional<std::string> next_after;  // as the service sent it
    std::optional<std::string> after;       // the request's cursor, unchanged

    friend bool operator==(const AdministrationPage&, const AdministrationPage&) = default;
};

struct ProjectGrant {
    bool can_publish = false;
    bool can_view = false;
    bool can_download = false;
    bool can_manage = false;
    friend bool operator==(const ProjectGrant&, const ProjectGrant&) = default;
};
struct OrganizationMembership {
    bool active = false;
    bool can_manage = false;
    friend bool operator==(const OrganizationMembership&, const OrganizationMembership&) = default;
};
struct RecordingGrant {
    bool can_view = false;
    bool can_download = false;
    friend bool operator==(const RecordingGrant&, const RecordingGrant&) = default;
};
struct PresenterGrant {
    bool can_present = false;
    friend bool operator==(const PresenterGrant&, const PresenterGrant&) = default;
};

// The variant matches the scope's kind: ProjectGrants, OrganizationMembers, RecordingGrants,
// RecordingPresenterGrants.
using GrantPermissions =
    std::variant<ProjectGrant, OrganizationMembership, RecordingGrant, PresenterGrant>;

struct GrantEntry {
    ResourceId principal_id;
    GrantPermissions permissions;
    friend bool operator==(const GrantEntry&, const GrantEntry&) = default;
};

// The reviewed change of one principal's permissions.
struct AccessChange {
    AdministrationScope scope;    // the page scope at review time
    OrganizationMember member;    // the target, from the loaded members page
    std::string title;            // names the scope in the review
    SharedAccountScope snapshot;  // the sign-in under which the review was made
    std::uint64_t expected_revision = 0;
    GrantPermissions proposed;
    std::optional<GrantPermissions> current;  // none: the grants page has no entry for them
};

// Whether two scopes address the same access data for a change of page scope: organization
// scopes by their organization, project and recording scopes (in any combination) by their
// organization and project. An organization scope is never alike another kind.
bool access_scope_equals(const AdministrationScope& a, const AdministrationScope& b);

// What a page load of the access screens asks for: the first or next page of a list, or a
// scope whose overview replaces what is shown.
struct AdministrationPageRequest {
    enum class Kind : std::uint8_t {
        ReloadScope = 0,
        OpenOrganization = 1,
        OpenProjectGrants = 2,
        OpenRecordingGrants = 3,
        OpenPresenterGrants = 4,
        NextOrganizations = 5,
        FirstManagedProjects = 6,
        NextManagedProjects = 7,
        NextMembers = 8,
        NextGrants = 9,
        NextProjectRecordings = 10,
        FirstAuditEvents = 11,
        NextAuditEvents = 12,
        FirstActivityEvents = 13,
        NextActivityEvents = 14,
    };
    Kind kind = Kind::ReloadScope;
    ResourceId id;  // kinds 1 to 4 only
    friend bool operator==(const AdministrationPageRequest&,
                           const AdministrationPageRequest&) = default;
};

}  // namespace morvel
