/*
 * Folds each finished worker result into the AdministrationState: read pages replace the ones
 * held, successful writes set notices and start or queue new reads, and effects are collected for
 * the caller. apply_access_management_result picks the handling by the result's type. Beside it
 * runs the proof of an invitation acceptance that failed: apply_failed_acceptance records what was
 * known before, then organizations, invitations and projects are read in that order, as far as
 * each can tell something. Both paths share state.failed_acceptance, whose proof must be recorded
 * before a later page can settle it.
 */
#include "app/collaboration/administration/administration_results.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "app/collaboration/administration/access_management_worker.hpp"
#include "app/collaboration/administration/administration_pages.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;
using Op = AccessManagementOperation;
using R = AccessManagementResult;
using T = TeamOperationResult;

// A continued page must carry the revision of the loaded grants page (or both none).
template <class Item>
bool keeps_loaded_revision(const AdministrationState& state, const AdministrationPage<Item>& page) {
    // With no grants page loaded this stays empty, so only a page without a revision passes. A
    // loaded revision 7 against a page of revision 8 fails, and the callers answer Conflict before
    // they change the state.
    std::optional<std::int64_t> loaded;
    if (state.grants_page)
        loaded = state.grants_page->revision;
    return loaded == page.revision;
}

// Naming an organization asks for the invitations it has sent; continue_acceptance_proof leaves
// the organization out to read the account's own.
Result<void, ServiceError> list_invitations(AdministrationState& state, ResourceId organization_id,
                                            std::optional<std::string> after) {
    return start_access_management_worker(state,
                                          Op{Op::Team{TeamOperation{TeamOperation::ListInvitations{
                                              std::move(organization_id), std::move(after)}}}},
                                          state.os);
}

// The organizations and what hangs on them are dropped and read again, or the state says why
// not.
Result<void, ServiceError> read_organizations_again(AdministrationState& state) {
    // Everything is dropped before the read starts, so a failed start leaves empty lists and not
    // outdated ones. shown_organization_ids is not reset here, because note_shown_organizations
    // compares the page this read brings with it.
    state.organization_invitations.reset();
    clear_administration_pages(state);
    state.page_scope.reset();
    state.organizations_page.reset();
    state.managed_projects.projects.clear();
    return start_organizations_read(state);
}

bool lists_organization(const AdministrationPage<Organization>& page,
                        const ResourceId& organization_id) {
    return std::any_of(page.items.begin(), page.items.end(),
                       [&](const Organization& o) { return o.id == organization_id; });
}

// The first page with nothing after it: what it does not list, the account is not a member of.
bool whole_list(const AdministrationPage<Organization>& page) {
    // A page with a next cursor may leave an organization to a later page, and a continued page
    // may follow one that listed it, so neither can prove absence.
    return !page.after && !page.next_after;
}

// An organization the account is now shown, remembered so that a later page listing it is not
// taken for a membership found.
void remember_shown_organization(AdministrationState& state, const ResourceId& organization_id) {
    // Without a remembered list nothing is added: a list started here with one organization would
    // make every other one on the next first page look new.
    auto& shown = state.shown_organization_ids;
    if (shown && std::find(shown->begin(), shown->end(), organization_id) == shown->end())
        shown->push_back(organization_id);
}

// A first organizations page that lists an organization the account was not shown before is a
// membership found (accepted elsewhere, or through a reply that was lost): the projects list,
// read without it, is read again.
void note_shown_organizations(AdministrationState& state,
                              const AdministrationPage<Organization>& page,
                              AdministrationEffects& effects) {
    // A continued page is neither compared nor remembered; its organizations would be missing from
    // the next first page in any case.
    if (page.after)
        return;
    std::vector<ResourceId> listed;
    listed.reserve(page.items.size());
    for (const Organization& organization : page.items)
        listed.push_back(organization.id);
    // The first page ever read has nothing to be compared with and only sets the list. After that,
    // shown {a, b} and listed {a, b, c} give one ProjectsToRead, however many are new.
    if (state.shown_organization_ids) {
        const auto& shown = *state.shown_organization_ids;
        if (std::any_of(listed.begin(), listed.end(), [&](const ResourceId& id) {
                return std::find(shown.begin(), shown.end(), id) == shown.end();
            }))
            effects.push_back({AdministrationEffect::ProjectsToRead{}});
    }
    // The list is replaced, not merged: an organization that drops off the first page is forgotten
    // and counts as found if it comes back.
    state.shown_organization_ids = std::move(listed);
}

// The failed acceptance was made after all: the state becomes what its reply would have made it.
void settle_acceptance_made(AdministrationState& state, AdministrationEffects& effects) {
    // Callers must have a proof in place. The organization is moved out first because the reset
    // below destroys the proof, and with it the pointer a caller got from acceptance_proof.
    ResourceId organization = std::move(state.failed_acceptance->proof->organization_id);
    state.failed_acceptance.reset();
    state.own_invitations_page.reset();
    state.remembered_team_request.reset();
    state.notice = kInvitationAcceptedNotice;
    state.last_team_outcome_kind = 0;
    // As after the acceptance's own reply, the organizations are read again unless the page
    // shown lists the organization already (a read in flight brings its own page).
    const bool listed =
        state.organizations_page && lists_organization(*state.organizations_page, organization);
    if (!listed && !state.worker)
        (void)read_organizations_again(state);  // a failed start is said as the state's error
    // Remembered before the new page arrives, so that note_shown_organizations does not ask for
    // the projects once more on top of the ProjectsChanged below. The effect takes the identifier
    // by move and so comes last.
    remember_shown_organization(state, organization);
    effects.push_back({AdministrationEffect::ProjectsChanged{std::move(organization)}});
}

// Starts the first read, from `from` on, that can give evidence for this acceptance; with none
// left, the failure stands (a later read may still prove it made).
Result<void, ServiceError> continue_acceptance_proof(AdministrationState& state,
                                                     AcceptanceProofRead from,
                                                     AdministrationEffects& effects) {
    using Read = AcceptanceProofRead;
    // Each kind of read needs its own earlier knowledge to prove anything, and a kind without it
    // is skipped. The comparisons rely on the enumerators being ordered Organizations,
    // Invitations, Projects. From Invitations, with the outcome not open but a grant known to be
    // missing before, the next read is Projects.
    AcceptanceProof& proof = *state.failed_acceptance->proof;
    if (from <= Read::Organizations && proof.organization_absent_before) {
        // `awaiting` marks the one read whose page may end or continue the search; pages read for
        // other reasons can only settle the acceptance.
        proof.awaiting = Read::Organizations;
        return read_organizations_again(state);
    }
    if (from <= Read::Invitations && proof.outcome_open) {
        proof.awaiting = Read::Invitations;
        return start_access_management_worker(
            state,
            Op{Op::Team{TeamOperation{TeamOperation::ListInvitations{std::nullopt, std::nullopt}}}},
            state.os);
    }
    if (from <= Read::Projects && proof.grant_not_held_before) {
        proof.awaiting = Read::Projects;
        // The projects are not read by this worker, so the caller is asked for them; their list is
        // judged in prove_acceptance_by_projects.
        effects.push_back({AdministrationEffect::ProjectsToRead{}});
        return {};
    }
    // Only the waiting ends here. The proof itself stays in place, which is what lets a later
    // organizations or projects list settle the acceptance.
    proof.awaiting.reset();
    return {};
}

// What was known before the failed acceptance, when it may have been made after all.
AcceptanceProof* acceptance_proof(AdministrationState& state) {
    // A failed acceptance without a proof is one whose error ruled out that it was made, so no
    // later page is held against it.
    if (!state.failed_acceptance || !state.failed_acceptance->proof)
        return nullptr;
    // The pointer leads into the state and is dead once failed_acceptance is reset or replaced, as
    // settle_acceptance_made does.
    return &*state.failed_acceptance->proof;
}

// An organizations page read after a failed acceptance, whoever asked for it: its organization
// listed, having been absent from the whole list before, proves it made. The read the
// acceptance waits on also ends its reads when the whole list lacks it (it was not made), or
// goes on to the next kind when it tells nothing.
Result<void, ServiceError> prove_by_organizations(AdministrationState& state,
                                                  AdministrationEffects& effects) {
    AcceptanceProof* proof = acceptance_proof(state);
    if (!proof)
        return {};
    const AdministrationPage<Organization>& page = *state.organizations_page;
    const bool listed = lists_organization(page, proof->organization_id);
    // Being listed counts only together with the earlier absence; an account that was already a
    // member would be listed whether or not the acceptance went through.
    if (listed && proof->organization_absent_before) {
        settle_acceptance_made(state, effects);
        return {};
    }
    if (proof->awaiting != AcceptanceProofRead::Organizations)
        return {};
    if (!listed && whole_list(page)) {
        proof->awaiting.reset();
        return {};
    }
    // Reached when the page lacks the organization but has more after it. Going on from
    // Invitations keeps the same organizations read from being started again.
    return continue_acceptance_proof(state, AcceptanceProofRead::Invitations, effects);
}

// The account's open invitations read after a lost reply, as the read the acceptance waits on.
// Still listed, the invitation was not accepted, which ends its reads. Missing, it may have been
// accepted, withdrawn or have expired: that proves nothing by itself, so the reads go on to the
// projects, where the access the invitation grants shows an acceptance.
Result<void, ServiceError> prove_by_invitations(AdministrationState& state,
                                                AdministrationEffects& effects) {
    AcceptanceProof* proof = acceptance_proof(state);
    // Only the awaited read is judged, since an invitations page can never settle the acceptance,
    // just end the search or pass it on.
    if (!proof || proof->awaiting != AcceptanceProofRead::Invitations)
        return {};
    const AdministrationPage<ProjectInvitation>& page = *state.own_invitations_page;
    const ResourceId& invitation = state.failed_acceptance->invitation_id;
    if (std::any_of(page.items.begin(), page.items.end(),
                    [&](const ProjectInvitation& i) { return i.id == invitation; })) {
        proof->awaiting.reset();
        return {};
    }
    // An invitation that sits on a later page counts as missing here too. That settles nothing,
    // because the projects read still has to show the access itself.
    return continue_acceptance_proof(state, AcceptanceProofRead::Projects, effects);
}

// The result is taken by value so that its pages and identifiers can be moved into the state. A
// write that succeeded also starts the read that shows its outcome, and an error from this
// function then means that read could not start, not that the write failed.
Result<void, ServiceError> apply_team_result(AdministrationState& state, T result,
                                             AdministrationEffects& effects) {
    return std::visit(
        [&](auto& team) -> Result<void, ServiceError> {
            using V = std::decay_t<decltype(team)>;
            if constexpr (std::is_same_v<V, T::MyInvitations>) {
                state.own_invitations_page = std::move(team.page);
                return prove_by_invitations(state, effects);
            } else if constexpr (std::is_same_v<V, T::OrganizationInvitations>) {
                state.organization_invitations = LoadedOrganizationInvitations{
                    std::move(team.page), std::move(team.organization_id), team.email_enabled};
                return {};
            } else if constexpr (std::is_same_v<V, T::OrganizationCreated> ||
                                 std::is_same_v<V, T::InvitationAccepted> ||
                                 std::is_same_v<V, T::ProjectCreated>) {
                // Stays empty for a created project, whose ProjectsChanged then names no
                // organization and adds none to the shown ones.
                std::optional<ResourceId> organization;
                if constexpr (std::is_same_v<V, T::InvitationAccepted>)
                    state.own_invitations_page.reset();
                state.remembered_team_request.reset();
                if constexpr (std::is_same_v<V, T::OrganizationCreated>) {
                    state.notice = kOrganizationCreatedNotice;
                    organization = team.organization_id;
                } else if constexpr (std::is_same_v<V, T::InvitationAccepted>) {
                    state.notice = kInvitationAcceptedNotice;
                    organization = team.organization_id;
                } else {
                    state.notice = kProjectCreatedNotice;
                }
                // Done before the identifier is moved into the effect and before the read starts,
                // so the page it brings does not report this organization as a membership found.
                if (organization)
                    remember_shown_organization(state, *organization);
                effects.push_back({AdministrationEffect::ProjectsChanged{std::move(organization)}});
                return read_organizations_again(state);
            } else if constexpr (std::is_same_v<V, T::InvitationChanged>) {
                state.remembered_team_request.reset();
                // The effect copies the organization's identifier because list_invitations below
                // still needs it.
                if (team.created) {
                    effects.push_back(
                        {AdministrationEffect::InvitationCreated{team.organization_id}});
                    state.notice = kInvitationCreatedNotice;
                } else {
                    state.notice = kInvitationRevokedNotice;
                }
                state.organization_invitations.reset();
                // A created or revoked invitation changes the list itself, so it is read from its
                // first page; the e-mail case below keeps its place instead.
                return list_invitations(state, std::move(team.organization_id), std::nullopt);
            } else {
                // A new alternative in the team results stops the build here and does not slip
                // into the e-mail handling.
                static_assert(std::is_same_v<V, T::InvitationEmailRequested>);
                state.notice = kInvitationEmailRequestedNotice;
                // The cursor is copied before the reset, since `loaded` points into the
                // invitations being dropped. A list loaded after "i40" is read after "i40" again;
                // with no list held for this organization the first page is read.
                std::optional<std::string> after;
                if (const auto* loaded = loaded_invitations_for(state, team.organization_id))
                    after = loaded->page.after;
                state.organization_invitations.reset();
                return list_invitations(state, std::move(team.organization_id), std::move(after));
            }
        },
        result.value);
}

Result<void, ServiceError> apply_sent_change(AdministrationState& state,
                                             const CollaborationReadState& reads,
                                             R::AccessChangeSent sent,
                                             AdministrationEffects& effects) {
    // A failure that leaves the outcome open keeps the whole sent change, while a definite one
    // clears whatever was kept. A timeout or a 503 keeps it, a 404 clears it. The pages and the
    // notice stay as they were in both cases.
    if (!sent.receipt) {
        ServiceError error = sent.receipt.error();
        if (leaves_access_change_open(error))
            state.unknown_outcome_change = std::move(sent.change);
        else
            state.unknown_outcome_change.reset();
        return err(error);
    }
    const Applied& receipt = *sent.receipt;
    const AccessChange& change = sent.change.change;
    if (change.scope.kind == AdministrationScope::Kind::ProjectGrants)
        state.notice = kProjectAccessUpdatedNotice;
    // Pushed before the refresh, which may return early: the change has been applied, and the
    // caller must hear of it even if the reading that follows cannot start.
    effects.push_back(
        {AdministrationEffect::AccessChanged{change.scope.organization_id, receipt.mutation_id,
                                             receipt.applied_revision, receipt.changed}});
    // An account that changes its own membership may have changed what it can manage, so
    // everything is refreshed. When the principal is not known, a membership change is treated as
    // its own. If p1 edits p2, only the pages are dropped and the scope is queued for reloading.
    const bool own_membership =
        change.scope.kind == AdministrationScope::Kind::OrganizationMembers &&
        (!reads.principal || reads.principal->principal_id == change.member.principal_id);
    if (own_membership) {
        if (auto refreshed = refresh_administration(state, reads); !refreshed)
            return refreshed;
    } else {
        clear_administration_pages(state);
        state.queued_reload = change.scope;
    }
    // Written only after the refresh or the clearing has gone through; a refresh that fails
    // returns before this point.
    state.last_receipt = receipt;
    return {};
}

}  // namespace

// Wider than leaves_access_change_open: Unavailable and Conflict also get a proof, but with
// outcome_open false, so the invitations are not read for them. Organizations and projects can
// still show the acceptance as made.
bool failed_acceptance_may_be_made(const ServiceError& error) {
    return leaves_access_change_open(error) || error.kind == Kind::Unavailable ||
           error.kind == Kind::Conflict;
}

Result<void, ServiceError> apply_failed_acceptance(AdministrationState& state,
                                                   const CollaborationReadState& reads,
                                                   TeamOperation::AcceptInvitation acceptance,
                                                   ServiceError error,
                                                   AdministrationEffects& effects) {
    // Recorded for every failure, at first without a proof. If the error rules the acceptance out,
    // it stays that way and later pages are not compared with it.
    state.failed_acceptance = FailedAcceptance{acceptance.invitation_id, error, std::nullopt};
    if (!failed_acceptance_may_be_made(error))
        return {};
    // What was known before: the organizations page and the projects list are still those read
    // before the acceptance was sent.
    AcceptanceProof proof;
    // Worked out before the reads start, because the organizations read drops this page. With no
    // page, or one that is not the whole list, absence is not known and the organizations are
    // skipped as evidence.
    proof.organization_absent_before =
        state.organizations_page && whole_list(*state.organizations_page) &&
        !lists_organization(*state.organizations_page, acceptance.organization_id);
    // Moved only now, as the lookup just above still needs the identifier.
    proof.organization_id = std::move(acceptance.organization_id);
    proof.outcome_open = leaves_access_change_open(error);
    proof.grant_not_held_before = invited_access_not_held(state, reads, acceptance.invitation_id);
    state.failed_acceptance->proof = std::move(proof);
    return continue_acceptance_proof(state, AcceptanceProofRead::Organizations, effects);
}

// Gives the invited access only when it is known that the account lacked it; every doubt gives
// none, and the projects then cannot serve as evidence.
std::optional<InvitedProjectAccess> invited_access_not_held(const AdministrationState& state,
                                                            const CollaborationReadState& reads,
                                                            std::string_view invitation_id) {
    if (!state.own_invitations_page)
        return std::nullopt;
    const auto& invitations = state.own_invitations_page->items;
    const auto invitation =
        std::find_if(invitations.begin(), invitations.end(),
                     [&](const ProjectInvitation& i) { return i.id == invitation_id; });
    // An invitation that is not on the loaded page, or that names no project or no access, leaves
    // nothing to look for in the projects list.
    if (invitation == invitations.end() || !invitation->project_id || !invitation->access)
        return std::nullopt;
    InvitedProjectAccess grant{*invitation->project_id, *invitation->access};
    // Only a whole list read without error tells what the account lacked.
    if (!reads.principal || reads.last_error || reads.projects_page_cursor ||
        reads.projects_has_more || invited_access_held(reads.loaded_projects, grant))
        return std::nullopt;
    return grant;
}

// Being listed is enough for Read; other access also needs can_publish. A project listed without
// can_publish therefore holds a Read grant but not a higher one, so a later gain of publishing can
// still show that the invitation was accepted.
bool invited_access_held(const std::vector<Project>& projects, const InvitedProjectAccess& grant) {
    return std::any_of(projects.begin(), projects.end(), [&](const Project& project) {
        return project.id == grant.project_id &&
               (grant.access == AccessLevel::Read || project.can_publish);
    });
}

void prove_acceptance_by_projects(AdministrationState& state, const CollaborationReadState& reads,
                                  AdministrationEffects& effects) {
    // Without a grant known to be missing before, finding the access now would prove nothing.
    AcceptanceProof* proof = acceptance_proof(state);
    if (!proof || !proof->grant_not_held_before)
        return;
    // Any projects list that shows the access settles the acceptance, whoever asked for it. One
    // that lacks it only ends the waiting, and only if this was the awaited read. Settling
    // destroys the proof, so `proof` must not be used after it.
    if (invited_access_held(reads.loaded_projects, *proof->grant_not_held_before))
        settle_acceptance_made(state, effects);
    else if (proof->awaiting == AcceptanceProofRead::Projects)
        proof->awaiting.reset();
}

// True when the request may have taken effect although no usable reply came back: it timed out,
// the connection or worker failed, or the server answered 500 to 599. A 503 leaves the change
// open; a 404 or a Conflict is a definite answer.
bool leaves_access_change_open(const ServiceError& error) {
    switch (error.kind) {
        case Kind::TimedOut:
        case Kind::Unreachable:
        case Kind::WorkerStopped:
            return true;
        case Kind::HttpStatus:
            return error.status >= 500 && error.status <= 599;
        default:
            return false;
    }
}

Result<void, ServiceError> apply_members_page(AdministrationState& state,
                                              const CollaborationReadState& reads,
                                              AdministrationPage<OrganizationMember> page) {
    // The account's own row tells what it may still do. Without a known principal the page is
    // stored with no such test.
    if (reads.principal) {
        for (const OrganizationMember& member : page.items) {
            if (member.principal_id != reads.principal->principal_id)
                continue;
            // Returned before the page is stored, so an account that is no longer active does not
            // get the new members list.
            if (!member.active)
                return err(ServiceError::of(Kind::AccessDenied));
            // The right to manage is only ever withdrawn here, never granted: a row with
            // can_manage set leaves the organization as it was.
            if (!member.can_manage && state.page_scope && state.organizations_page) {
                const ResourceId& organization_id = state.page_scope->organization_id;
                for (Organization& organization : state.organizations_page->items) {
                    if (organization.id != organization_id)
                        continue;
                    organization.can_manage = false;
                    // Invitations are dropped only if they belong to this organization, because
                    // the state may hold those of another. The audit and activity pages go without
                    // such a test.
                    if (loaded_invitations_for(state, organization_id))
                        state.organization_invitations.reset();
                    state.audit_page.reset();
                    state.activity_page.reset();
                    break;
                }
            }
            break;
        }
    }
    state.members_page = std::move(page);
    return {};
}

Result<void, ServiceError> apply_access_management_result(AdministrationState& state,
                                                          const CollaborationReadState& reads,
                                                          AccessManagementResult result,
                                                          AdministrationEffects& effects) {
    return std::visit(
        [&](auto& value) -> Result<void, ServiceError> {
            using V = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<V, R::AdministrationHome>) {
                // Stored first, since both note_shown_organizations and prove_by_organizations
                // work on the page in the state.
                state.organizations_page = std::move(value.organizations);
                for (OrganizationUsage& usage : value.usage) {
                    // The key is copied before the call because the same call moves the usage it
                    // comes from.
                    ResourceId id = usage.organization_id;
                    state.usage_by_organization.insert_or_assign(std::move(id), std::move(usage));
                }
                state.managed_projects =
                    LoadedManagedProjects{std::move(value.managed_projects.projects), std::nullopt,
                                          value.managed_projects.has_more};
                // Compared while shown_organization_ids still holds the earlier list; settling an
                // acceptance first would add its organization and hide that it is new.
                note_shown_organizations(state, *state.organizations_page, effects);
                return prove_by_organizations(state, effects);
            } else if constexpr (std::is_same_v<V, R::ManagedProjects>) {
                state.managed_projects = LoadedManagedProjects{
                    std::move(value.page.projects), std::move(value.after), value.page.has_more};
                return {};
            } else if constexpr (std::is_same_v<V, R::Overview>) {
                // Set before the members are applied, because apply_members_page takes from it
                // which organization loses its manage right.
                state.page_scope = value.scope;
                if (value.usage) {
                    ResourceId id = value.usage->organization_id;
                    state.usage_by_organization.insert_or_assign(std::move(id), *value.usage);
                }
                // If the account's own membership is inactive, this returns before the grants and
                // recordings are replaced.
                if (auto members = apply_members_page(state, reads, std::move(value.members));
                    !members)
                    return members;
                state.grants_page = std::move(value.scope_page);
                // A result without recordings leaves the page already held in place.
                if (value.recordings)
                    state.recordings_page = std::move(value.recordings);
                return {};
            } else if constexpr (std::is_same_v<V, R::MembersPage>) {
                if (!keeps_loaded_revision(state, value.page))
                    return err(ServiceError::of(Kind::Conflict));
                // Under an organization scope the members and the grants are the same list in two
                // forms. The second form is made before the page is moved away and stored only
                // after the members were accepted, so a refused page changes neither.
                std::optional<AdministrationPage<GrantEntry>> memberships;
                if (state.page_scope &&
                    state.page_scope->kind == AdministrationScope::Kind::OrganizationMembers)
                    memberships = members_as_scope_page(value.page);
                if (auto members = apply_members_page(state, reads, std::move(value.page));
                    !members)
                    return members;
                if (memberships)
                    state.grants_page = std::move(memberships);
                return {};
            } else if constexpr (std::is_same_v<V, R::ScopePage>) {
                if (!keeps_loaded_revision(state, value.page))
                    return err(ServiceError::of(Kind::Conflict));
                state.grants_page = std::move(value.page);
                return {};
            } else if constexpr (std::is_same_v<V, R::ProjectRecordingsPage>) {
                // The recordings are held against the revision of the grants page, not of the
                // earlier recordings page, so both describe the same state of the project.
                if (!keeps_loaded_revision(state, value.page))
                    return err(ServiceError::of(Kind::Conflict));
                state.recordings_page = std::move(value.page);
                return {};
            } else if constexpr (std::is_same_v<V, R::AuditPage>) {
                // Audit and activity pages replace the held ones without a revision test; their
                // cursors are event numbers.
                state.audit_page = std::move(value.page);
                return {};
            } else if constexpr (std::is_same_v<V, R::ActivityPage>) {
                state.activity_page = std::move(value.page);
                return {};
            } else if constexpr (std::is_same_v<V, R::Team>) {
                return apply_team_result(state, std::move(value.result), effects);
            } else if constexpr (std::is_same_v<V, R::AccessChangeSent>) {
                return apply_sent_change(state, reads, std::move(value), effects);
            } else {
                // The state is left untouched, and what the failure means for it is up to the
                // caller.
                static_assert(std::is_same_v<V, R::Failed>);
                return err(value.error);
            }
        },
        result.value);
}

}  // namespace morvel
