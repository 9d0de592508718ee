// The records of organization and project administration: the organizations and projects
// that the signed-in principal administers, invitations into an organization, the two pages
// that list projects and invitations, and the receipt of an access change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/wire/invitation_values.hpp"
#include "app/wire/resource_id.hpp"
#include "app/wire/wire_reader.hpp"

namespace morvel {

// Fields of every record in the service's declared order.
struct Organization {
    ResourceId id;
    std::string name;
    bool can_manage = false;  // required on the wire

    friend bool operator==(const Organization&, const Organization&) = default;
};

struct ManagedProject {
    ResourceId id;
    ResourceId organization_id;
    std::string name;
    bool can_manage = false;  // false when missing or left out of the array form; null refuses

    friend bool operator==(const ManagedProject&, const ManagedProject&) = default;
};

// An invitation into an organization and, with all three project fields, into one project.
struct ProjectInvitation {
    ResourceId id;
    ResourceId organization_id;
    std::string organization_name;
    std::string email;
    std::optional<ResourceId> project_id;
    std::optional<std::string> project_name;
    std::optional<AccessLevel> access;
    // Unrecognised when missing or left out of the array form; null refuses.
    EmailDelivery email_delivery = EmailDelivery::Unrecognised;

    friend bool operator==(const ProjectInvitation&, const ProjectInvitation&) = default;
};

struct ManagedProjectsPage {
    std::vector<ManagedProject> projects;
    bool has_more = false;

    friend bool operator==(const ManagedProjectsPage&, const ManagedProjectsPage&) = default;
};

struct ProjectInvitationsPage {
    std::vector<ProjectInvitation> invitations;
    bool has_more = false;
    std::optional<ResourceId> next_after;
    bool email_enabled = false;  // false when missing or left out of the array form

    friend bool operator==(const ProjectInvitationsPage&, const ProjectInvitationsPage&) = default;
};

// The receipt of one access change.
struct Applied {
    ResourceId mutation_id;
    std::uint64_t applied_revision = 0;
    bool changed = false;

    friend bool operator==(const Applied&, const Applied&) = default;
};

// One record at the cursor, in object or array form.
WireRead<Organization> deserialize_organization(WireReader& reader);
WireRead<ManagedProject> deserialize_managed_project(WireReader& reader);
WireRead<ProjectInvitation> deserialize_project_invitation(WireReader& reader);

// JSON arrays of those records.
WireRead<std::vector<ManagedProject>> deserialize_managed_project_list(WireReader& reader);
WireRead<std::vector<ProjectInvitation>> deserialize_project_invitation_list(WireReader& reader);

// Whole reply bodies.
WireRead<Organization> decode_organization(std::string_view body);
WireRead<ManagedProject> decode_managed_project(std::string_view body);
WireRead<ProjectInvitation> decode_project_invitation(std::string_view body);
WireRead<ManagedProjectsPage> decode_managed_projects_page(std::string_view body);
WireRead<ProjectInvitationsPage> decode_project_invitations_page(std::string_view body);
WireRead<Applied> decode_applied(std::string_view body);

}  // namespace morvel
