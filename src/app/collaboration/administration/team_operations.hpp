// Team operations: creating organizations, projects and invitations, listing, accepting and
// revoking invitations, and asking for an invitation's e-mail. One call sends one request and
// checks the decoded reply whole against the request; a reply that does not match is refused
// with the team family text and nothing of it is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/collaboration/administration/administration_model.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/collaboration/service_transport.hpp"
#include "app/wire/administration/administration_records.hpp"
#include "app/wire/invitation_values.hpp"
#include "app/wire/resource_id.hpp"
#include "support/result.hpp"

namespace morvel {

inline constexpr ServiceError kTeamResponseError =
    ServiceError::invalid("The service returned an invalid team response.");

// The project that an invitation also grants access to.
struct InvitationProjectAccess {
    ResourceId project_id;
    AccessLevel access = AccessLevel::Read;
    friend bool operator==(const InvitationProjectAccess&,
                           const InvitationProjectAccess&) = default;
};

// The variant's index is the operation's tag (0 to 6). Names and e-mail addresses arrive
// trimmed and checked; the ids of creations are made by the caller, once per request, so that
// a retried creation reaches the service under the same id.
struct TeamOperation {
    struct CreateOrganization {
        ResourceId id;
        std::string name;
        friend bool operator==(const CreateOrganization&, const CreateOrganization&) = default;
    };
    struct CreateProject {
        ResourceId organization_id;
        ResourceId id;
        std::string name;
        friend bool operator==(const CreateProject&, const CreateProject&) = default;
    };
    struct CreateInvitation {
        ResourceId organization_id;
        ResourceId id;
        std::string email;
        std::optional<InvitationProjectAccess> project;
        friend bool operator==(const CreateInvitation&, const CreateInvitation&) = default;
    };
    // Without an organization: the signed-in principal's own invitations.
    struct ListInvitations {
        std::optional<ResourceId> organization_id;
        std::optional<std::string> after;
        friend bool operator==(const ListInvitations&, const ListInvitations&) = default;
    };
    // The organization is the one that the listed invitation names.
    struct AcceptInvitation {
        ResourceId invitation_id;
        ResourceId organization_id;
        friend bool operator==(const AcceptInvitation&, const AcceptInvitation&) = default;
    };
    struct RevokeInvitation {
        ResourceId organization_id;
        ResourceId invitation_id;
        friend bool operator==(const RevokeInvitation&, const RevokeInvitation&) = default;
    };
    struct RequestInvitationEmail {
        ResourceId organization_id;
        ResourceId invitation_id;
        friend bool operator==(const RequestInvitationEmail&,
                               const RequestInvitationEmail&) = default;
    };

    std::variant<CreateOrganization, CreateProject, CreateInvitation, ListInvitations,
                 AcceptInvitation, RevokeInvitation, RequestInvitationEmail>
        value;
    friend bool operator==(const TeamOperation&, const TeamOperation&) = default;
};

struct TeamOperationResult {
    struct MyInvitations {
        AdministrationPage<ProjectInvitation> page;
    };
    struct OrganizationInvitations {
        AdministrationPage<ProjectInvitation> page;
        ResourceId organization_id;  // the request's
        bool email_enabled = false;
    };
    struct OrganizationCreated {
        ResourceId organization_id;
    };
    struct InvitationAccepted {
        ResourceId organization_id;
    };
    struct ProjectCreated {};
    // Created (true) or revoked (false) in the request's organization.
    struct InvitationChanged {
        ResourceId organization_id;
        bool created = false;
    };
    struct InvitationEmailRequested {
        ResourceId organization_id;
    };

    std::variant<MyInvitations, OrganizationInvitations, OrganizationCreated, InvitationAccepted,
                 ProjectCreated, InvitationChanged, InvitationEmailRequested>
        value;
};

// Sends the operation's one request (nothing is retried) and checks its reply.
Result<TeamOperationResult, ServiceError> run_team_operation(const ServiceCall& call,
                                                             TeamOperation operation);

// Whether the address that the service echoed names the requested mailbox: domains equal
// ignoring ASCII case; local parts equal byte for byte, or ignoring ASCII case on the web-mail
// domains whose mailbox names ignore it.
bool invitation_email_matches(std::string_view echoed, std::string_view requested);

}  // namespace morvel
