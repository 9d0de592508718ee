// AdministrationState: what the access screens show about organizations and access, the scope
// they look at, and the single access-management worker. GUI thread only. Every piece of
// service work runs under `snapshot`, the sign-in it was asked for; the pump applies a result
// only while that very snapshot object is still the state's and still current.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/collaboration/access_token_holder.hpp"
#include "app/collaboration/account_scope.hpp"
#include "app/collaboration/administration/access_management_operations.hpp"
#include "app/collaboration/administration/access_management_worker.hpp"
#include "app/collaboration/administration/administration_events.hpp"
#include "app/collaboration/administration/administration_model.hpp"
#include "app/collaboration/administration/team_operations.hpp"
#include "app/collaboration/administration_scope.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "app/collaboration/collaboration_read_state.hpp"
#include "app/collaboration/service_error.hpp"
#include "app/wire/administration/administration_records.hpp"
#include "app/wire/listing.hpp"
#include "app/wire/resource_id.hpp"
#include "platform/os_seam.hpp"
#include "support/result.hpp"

namespace morvel {

struct LoadedManagedProjects {
    std::vector<ManagedProject> projects;
    AdministrationCursor after;  // the cursor the page was asked for with
    bool has_more = false;
};

struct LoadedOrganizationInvitations {
    AdministrationPage<ProjectInvitation> page;
    ResourceId organization_id;  // the organization it was loaded for
    bool email_enabled = false;
};

// A project or recording scope opened from the collaboration lists, with the name it shows.
struct SelectedAdministrationScope {
    AdministrationScope scope;
    std::string display_name;
};

// The project access an invitation grants: the project and its level.
struct InvitedProjectAccess {
    ResourceId project_id;
    AccessLevel access = AccessLevel::Read;
};

// The reads started after a failed acceptance, each comparing what it lists with what was
// known before the acceptance, in this order:
//   Organizations: the invitation's organization, absent from a complete organizations page
//                  before, is listed now: made;
//   Invitations:   after a lost reply (its outcome open), the invitation still listed among
//                  the account's open invitations: not made. No longer listed proves nothing
//                  by itself (its inviter may have withdrawn it), and the projects are read;
//   Projects:      the projects list, which lacked what the invitation grants before (the
//                  project, with publishing for Write), holds it now: made.
// A read that shows the acceptance not made ends the reads started for it, and so does the
// last one.
enum class AcceptanceProofRead : std::uint8_t { Organizations, Invitations, Projects };

// What was known before a failed acceptance that may still have been made, kept as long as its
// failure: any later organizations page or projects list that shows it made (a refresh of the
// teams, "Refresh invitations" without an organization, a read of the projects) proves it,
// whoever started that read.
struct AcceptanceProof {
    ResourceId organization_id;
    bool organization_absent_before = false;
    bool outcome_open = false;
    std::optional<InvitedProjectAccess> grant_not_held_before;
    // The read started for this acceptance that it waits on; none once a read showed it not
    // made or no kind of read is left.
    std::optional<AcceptanceProofRead> awaiting = AcceptanceProofRead::Organizations;
};

// The last acceptance of an invitation that failed, said in that invitation's card until the
// next team request other than a read of the account's invitations. `proof` is set when the
// acceptance may have been made after all: the service may have made it although its reply was
// lost, or an earlier acceptance whose reply was lost made it. While it awaits a read, that read
// is under way or, when it failed, waits for the next one of its kind: a refresh of the teams,
// "Refresh invitations", or a read of the projects.
struct FailedAcceptance {
    ResourceId invitation_id;
    ServiceError error;
    std::optional<AcceptanceProof> proof;
};

// No team request handled since the administration state was last reset.
inline constexpr std::uint16_t kNoTeamOutcome = 0xFFFF;

struct AdministrationState {
    AdministrationState() = default;
    AdministrationState(AdministrationState&&) = default;
    AdministrationState& operator=(AdministrationState&&) = default;
    // Dropping the state (the program closing) raises a running worker's cancel flag, as a
    // reset does; its detached thread then ends at its next check instead of finishing the
    // request.
    ~AdministrationState();

    std::optional<AdministrationPage<Organization>> organizations_page;
    std::map<ResourceId, OrganizationUsage> usage_by_organization;
    LoadedManagedProjects managed_projects;
    std::optional<AdministrationPage<OrganizationMember>> members_page;
    std::optional<AdministrationPage<GrantEntry>> grants_page;
    std::optional<AdministrationPage<ManagedRecording>> recordings_page;
    std::optional<AdministrationPage<AuditEvent>> audit_page;
    std::optional<AdministrationPage<ActivityEvent>> activity_page;
    std::optional<AdministrationPage<ProjectInvitation>> own_invitations_page;
    std::optional<LoadedOrganizationInvitations> organization_invitations;
    // The last team request with its identifier; an equal request sent again reuses it.
    std::optional<RememberedRequestId<TeamOperation>> remembered_team_request;
    std::optional<ServiceError> team_error;
    std::optional<FailedAcceptance> failed_acceptance;
    // The organizations of the last first organizations page this account was shown, kept
    // across a refresh for the same account: one listed anew is a membership found, and the
    // projects are read again for it. None until such a page has been loaded.
    std::optional<std::vector<ResourceId>> shown_organization_ids;
    // The kind of outcome of the last team request the dispatcher handled: 0 when it started,
    // else one more than its error kind; kNoTeamOutcome when none was handled since the reset.
    std::uint16_t last_team_outcome_kind = kNoTeamOutcome;
    std::optional<FixedText> notice;
    std::optional<AccessManagementWorker> worker;
    std::optional<AdministrationScope> page_scope;
    std::optional<SubmittedAccessChange> unknown_outcome_change;
    std::optional<AdministrationScope> queued_reload;
    std::optional<SelectedAdministrationScope> selected_scope;
    std::optional<Applied> last_receipt;
    std::optional<ServiceError> last_error;
    SharedAccountScope snapshot;
    // How the worker's thread starts and what it uses of the system; kept by every reset.
    platform::OsSeam os;
};

// The loaded pages of a scope become none, and with them the kept change and the receipt.
// Nothing else is touched.
void clear_administration_pages(AdministrationState& state);

// Raises the running worker's cancel flag and returns every field to its empty value, except
// the worker's handle, which the pump collects (its result is then dropped).
void reset_administration_state(AdministrationState& state);

// True while the snapshot exists and still belongs to the current sign-in.
bool administration_snapshot_current(const AdministrationState& state,
                                     const CollaborationReadState& reads);

// True while a worker is held or a reload waits for the slot: no other work may start.
bool administration_busy(const AdministrationState& state);

// Starts the organizations read that the screens wait on: when it cannot start, the state says
// why (its error and "Reload teams"), so no screen waits on a read that never left.
Result<void, ServiceError> start_organizations_read(AdministrationState& state);

// The data is the organization administration of the current sign-in: the snapshot is
// current, no project or recording scope is open and no error is recorded, or the one recorded
// is that of a submitted access change waiting for its receipt check (the change's, not the
// teams').
bool organization_administration_current(const AdministrationState& state,
                                         const CollaborationReadState& reads);

// The organization administration of the current sign-in is being read: a worker that runs
// neither a team request nor an access change, or a scope reload waiting for the slot, while
// no project or recording scope is open.
bool organization_administration_loading(const AdministrationState& state,
                                         const CollaborationReadState& reads);

// True when the loaded organizations page lists the organization with the manage right.
bool organization_manageable(const AdministrationState& state, std::string_view organization_id);

// The overview that loads `scope`: LoadSelectedScopeOverview while a scope is selected, else
// LoadOverview.
AccessManagementOperation administration_overview(const AdministrationState& state,
                                                  AdministrationScope scope);

// Opens a project or recording scope chosen in the collaboration lists.
Result<void, ServiceError> open_administration_scope(AdministrationState& state,
                                                     const CollaborationReadState& reads,
                                                     AdministrationScope scope);

// Reloads administration from the organizations list under a fresh snapshot; for the same
// account the scope whose pages were loaded stays chosen and is read again after the
// organizations (a queued reload). Refused as still finishing while a worker runs or a reload
// is queued, in any context.
Result<void, ServiceError> refresh_administration(AdministrationState& state,
                                                  const CollaborationReadState& reads);

// Empties the loaded data and points the page scope back at the selected scope, then renews
// the snapshot. Nothing is started.
Result<void, ServiceError> rewind_administration_view(AdministrationState& state,
                                                      const CollaborationReadState& reads);

// A new snapshot for the selected scope (or none); the old one stays on failure.
Result<void, ServiceError> renew_administration_snapshot(AdministrationState& state,
                                                         const CollaborationReadState& reads);

bool organization_can_be_managed(const AdministrationState& state);
const LoadedOrganizationInvitations* loaded_invitations_for(const AdministrationState& state,
                                                            std::string_view organization_id);
// 0 or 1: the loaded page's email_enabled; 2: no page loaded for the organization.
int loaded_invitations_email_flag(const AdministrationState& state,
                                  std::string_view organization_id);
bool invitation_list_has_id(const LoadedOrganizationInvitations* invitations,
                            std::string_view invitation_id);

// Page navigation.
inline constexpr FixedText kChooseAdministrationScopeFirst{"Choose an administration scope first."};
inline constexpr FixedText kNoNextAdministrationPage{"There is no next administration page."};

Result<void, ServiceError> request_administration_page(AdministrationState& state,
                                                       const CollaborationReadState& reads,
                                                       AdministrationPageRequest request);

// Reviewed access changes.
inline constexpr FixedText kAccessChangeRuleText{
    "Download requires View. An inactive member cannot manage the organization."};
inline constexpr FixedText kFindProjectGrantFirst{
    "Find this member's project grant before changing access."};

Result<AccessChange, ServiceError> prepare_access_change(const AdministrationState& state,
                                                         const CollaborationReadState& reads,
                                                         std::string_view principal_id,
                                                         GrantPermissions proposed);
bool is_access_change_current(const AdministrationState& state, const CollaborationReadState& reads,
                              const AccessChange& change);
Result<void, ServiceError> submit_access_change(AdministrationState& state,
                                                const CollaborationReadState& reads,
                                                AccessChange change);
// Sends the kept change of unknown outcome again under its mutation id.
Result<void, ServiceError> retry_unknown_outcome_change(AdministrationState& state,
                                                        const CollaborationReadState& reads);

enum class ProjectAccessLevel : std::uint8_t { Read = 0, Write = 1, NoAccess = 2 };
Result<void, ServiceError> change_member_project_access(AdministrationState& state,
                                                        const CollaborationReadState& reads,
                                                        std::string_view project_id,
                                                        std::string_view principal_id,
                                                        ProjectAccessLevel level);

// Whether the principal falls within the loaded project grants page, and its grant there.
struct LoadedGrantLookup {
    bool on_page = false;
    std::optional<GrantPermissions> permissions;
};
LoadedGrantLookup find_loaded_grant(const AdministrationState& state,
                                    std::string_view principal_id);

// What the access screens queue during a frame.
struct AdministrationAction {
    struct SubmitAccessChange {
        AccessChange change;
    };
    struct LoadAdministrationPage {
        AdministrationPageRequest request;
    };
    struct ReviewAccessChange {
        ResourceId principal_id;
        GrantPermissions proposed;
    };
    struct RecheckAccessChange {};
    // A command that opens the administration anew, let through by the access editor's guard:
    // the dialog host hands it to the collaboration command dispatcher.
    struct OpenAdministration {
        CollaborationCommand command;
    };
    std::variant<SubmitAccessChange, LoadAdministrationPage, ReviewAccessChange,
                 RecheckAccessChange, OpenAdministration>
        value;
};

// Handles one action. A successful review is returned for the access editor to keep;
// OpenAdministration is the dialog host's to pass on and does nothing here.
Result<std::optional<AccessChange>, ServiceError> handle_administration_action(
    AdministrationState& state, const CollaborationReadState& reads, AdministrationAction action);

}  // namespace morvel
