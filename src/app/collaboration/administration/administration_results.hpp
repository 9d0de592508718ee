// Applying a collected access-management result to the administration state: the page it
// replaces, the revision it must carry, its notice, the follow-up work it starts at once, and
// the effects it hands to the pump for the collaboration screens.
#pragma once

#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "app/collaboration/administration/access_management_operations.hpp"
#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/wire/resource_id.hpp"
#include "support/result.hpp"

namespace morvel {

struct AdministrationEffect {
    struct AccessChanged {
        ResourceId organization_id;
        ResourceId mutation_id;
        std::uint64_t applied_revision = 0;
        bool changed = false;
    };
    struct ProjectsChanged {
        std::optional<ResourceId> organization_id;  // none after a created project
    };
    struct InvitationCreated {
        ResourceId organization_id;
    };
    // The projects list is read again: a membership was found, or a failed acceptance's proof
    // waits on what the list now holds.
    struct ProjectsToRead {};
    struct Failed {
        ServiceError error;
    };
    std::variant<AccessChanged, ProjectsChanged, InvitationCreated, ProjectsToRead, Failed> value;
};

using AdministrationEffects = std::vector<AdministrationEffect>;

inline constexpr FixedText kOrganizationCreatedNotice{"Organization created."};
inline constexpr FixedText kInvitationAcceptedNotice{"Invitation accepted."};
inline constexpr FixedText kProjectCreatedNotice{"Project created."};
inline constexpr FixedText kInvitationCreatedNotice{"Invitation created."};
inline constexpr FixedText kInvitationRevokedNotice{"Invitation revoked."};
inline constexpr FixedText kInvitationEmailRequestedNotice{"Invitation email requested."};
inline constexpr FixedText kProjectAccessUpdatedNotice{"Project access updated."};

// True for the errors after which a sent change may or may not have been applied.
bool leaves_access_change_open(const ServiceError& error);

// True for the failures of an acceptance that may still have been made: its outcome is open
// (the service may have made the membership and its reply was lost), or the service no longer
// holds the invitation open (404, 409), as after an acceptance whose reply was lost.
bool failed_acceptance_may_be_made(const ServiceError& error);

// Records an acceptance refused with `error` for its invitation's card and, when the error
// leaves room for it, starts the first read that may prove it made after all (see
// AcceptanceProof); the organizations page, the invitations and the projects list are still
// those read before the acceptance was sent. The error of that start is returned.
Result<void, ServiceError> apply_failed_acceptance(AdministrationState& state,
                                                   const CollaborationReadState& reads,
                                                   TeamOperation::AcceptInvitation acceptance,
                                                   ServiceError error,
                                                   AdministrationEffects& effects);

// The project access that the listed invitation grants, when the whole projects list, read
// without error, shows the account without it; else none.
std::optional<InvitedProjectAccess> invited_access_not_held(const AdministrationState& state,
                                                            const CollaborationReadState& reads,
                                                            std::string_view invitation_id);
bool invited_access_held(const std::vector<Project>& projects, const InvitedProjectAccess& grant);

// A projects list read after a failed acceptance: holding the access the invitation grants,
// which the list lacked before, proves the acceptance made; else the failure stands, and the
// acceptance no longer waits on the projects.
void prove_acceptance_by_projects(AdministrationState& state, const CollaborationReadState& reads,
                                  AdministrationEffects& effects);

// Applies a result that still belongs to the state's snapshot. A Failed result is the pump's.
Result<void, ServiceError> apply_access_management_result(AdministrationState& state,
                                                          const CollaborationReadState& reads,
                                                          AccessManagementResult result,
                                                          AdministrationEffects& effects);

// Stores a members page; a page that shows the operator inactive is refused, and one that
// shows them without manage rights takes those rights off the loaded organization.
Result<void, ServiceError> apply_members_page(AdministrationState& state,
                                              const CollaborationReadState& reads,
                                              AdministrationPage<OrganizationMember> page);

}  // namespace morvel
