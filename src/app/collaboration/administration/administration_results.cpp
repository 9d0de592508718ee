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
    std::optional<std::int64_t> loaded;
    if (state.grants_page)
        loaded = state.grants_page->revision;
    return loaded == page.revision;
}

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
    state.organization_invitations.reset();
    clear_administration_pages(state);
    state.page_scope.reset();
    state.organizations_page.reset();
    state.managed_projects.projects.clear();
    return start_organizations_read(state);
}

// An organization the account is now shown, remembered so that a later page listing it is not
// taken for a membership found.
void remember_shown_organization(AdministrationState& state, const ResourceId& organization_id) {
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
    if (page.after)
        return;
    std::vector<ResourceId> listed;
    listed.reserve(page.items.size());
    for (const Organization& organization : page.items)
        listed.push_back(organization.id);
    if (state.shown_organization_ids) {
        const auto& shown = *state.shown_organization_ids;
        if (std::any_of(listed.begin(), listed.end(), [&](const ResourceId& id) {
                return std::find(shown.begin(), shown.end(), id) == shown.end();
            }))
            effects.push_back({AdministrationEffect::ProjectsToRead{}});
    }
    state.shown_organization_ids = std::move(listed);
}

// An acceptance whose outcome was open is settled by the organizations read after it: when
// they list its organization, the service made the membership.
void settle_failed_acceptance(AdministrationState& state, AdministrationEffects& effects) {
    if (!state.failed_acceptance || !state.failed_acceptance->awaited_organization_id)
        return;
    ResourceId organization = std::move(*state.failed_acceptance->awaited_organization_id);
    state.failed_acceptance->awaited_organization_id.reset();
    const auto& listed = state.organizations_page->items;
    if (std::none_of(listed.begin(), listed.end(),
                     [&](const Organization& o) { return o.id == organization; }))
        return;
    state.failed_acceptance.reset();
    state.own_invitations_page.reset();
    state.remembered_team_request.reset();
    state.notice = kInvitationAcceptedNotice;
    remember_shown_organization(state, organization);
    effects.push_back({AdministrationEffect::ProjectsChanged{std::move(organization)}});
}

Result<void, ServiceError> apply_team_result(AdministrationState& state, T result,
                                             AdministrationEffects& effects) {
    return std::visit(
        [&](auto& team) -> Result<void, ServiceError> {
            using V = std::decay_t<decltype(team)>;
            if constexpr (std::is_same_v<V, T::MyInvitations>) {
                state.own_invitations_page = std::move(team.page);
                return {};
            } else if constexpr (std::is_same_v<V, T::OrganizationInvitations>) {
                state.organization_invitations = LoadedOrganizationInvitations{
                    std::move(team.page), std::move(team.organization_id), team.email_enabled};
                return {};
            } else if constexpr (std::is_same_v<V, T::OrganizationCreated> ||
                                 std::is_same_v<V, T::InvitationAccepted> ||
                                 std::is_same_v<V, T::ProjectCreated>) {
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
                if (organization)
                    remember_shown_organization(state, *organization);
                effects.push_back({AdministrationEffect::ProjectsChanged{std::move(organization)}});
                return read_organizations_again(state);
            } else if constexpr (std::is_same_v<V, T::InvitationChanged>) {
                state.remembered_team_request.reset();
                if (team.created) {
                    effects.push_back(
                        {AdministrationEffect::InvitationCreated{team.organization_id}});
                    state.notice = kInvitationCreatedNotice;
                } else {
                    state.notice = kInvitationRevokedNotice;
                }
                state.organization_invitations.reset();
                return list_invitations(state, std::move(team.organization_id), std::nullopt);
            } else {
                static_assert(std::is_same_v<V, T::InvitationEmailRequested>);
                state.notice = kInvitationEmailRequestedNotice;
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
    effects.push_back(
        {AdministrationEffect::AccessChanged{change.scope.organization_id, receipt.mutation_id,
                                             receipt.applied_revision, receipt.changed}});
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
    state.last_receipt = receipt;
    return {};
}

}  // namespace

bool failed_acceptance_reads_organizations(const ServiceError& error) {
    return leaves_access_change_open(error) || error.kind == Kind::Unavailable ||
           error.kind == Kind::Conflict;
}

Result<void, ServiceError> apply_failed_acceptance(AdministrationState& state,
                                                   TeamOperation::AcceptInvitation acceptance,
                                                   ServiceError error) {
    const bool read_again = failed_acceptance_reads_organizations(error);
    state.failed_acceptance =
        FailedAcceptance{std::move(acceptance.invitation_id), error, std::nullopt};
    if (!read_again)
        return {};
    state.failed_acceptance->awaited_organization_id = std::move(acceptance.organization_id);
    return read_organizations_again(state);
}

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
    if (reads.principal) {
        for (const OrganizationMember& member : page.items) {
            if (member.principal_id != reads.principal->principal_id)
                continue;
            if (!member.active)
                return err(ServiceError::of(Kind::AccessDenied));
            if (!member.can_manage && state.page_scope && state.organizations_page) {
                const ResourceId& organization_id = state.page_scope->organization_id;
                for (Organization& organization : state.organizations_page->items) {
                    if (organization.id != organization_id)
                        continue;
                    organization.can_manage = false;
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
                state.organizations_page = std::move(value.organizations);
                for (OrganizationUsage& usage : value.usage) {
                    ResourceId id = usage.organization_id;
                    state.usage_by_organization.insert_or_assign(std::move(id), std::move(usage));
                }
                state.managed_projects =
                    LoadedManagedProjects{std::move(value.managed_projects.projects), std::nullopt,
                                          value.managed_projects.has_more};
                note_shown_organizations(state, *state.organizations_page, effects);
                settle_failed_acceptance(state, effects);
                return {};
            } else if constexpr (std::is_same_v<V, R::ManagedProjects>) {
                state.managed_projects = LoadedManagedProjects{
                    std::move(value.page.projects), std::move(value.after), value.page.has_more};
                return {};
            } else if constexpr (std::is_same_v<V, R::Overview>) {
                state.page_scope = value.scope;
                if (value.usage) {
                    ResourceId id = value.usage->organization_id;
                    state.usage_by_organization.insert_or_assign(std::move(id), *value.usage);
                }
                if (auto members = apply_members_page(state, reads, std::move(value.members));
                    !members)
                    return members;
                state.grants_page = std::move(value.scope_page);
                if (value.recordings)
                    state.recordings_page = std::move(value.recordings);
                return {};
            } else if constexpr (std::is_same_v<V, R::MembersPage>) {
                if (!keeps_loaded_revision(state, value.page))
                    return err(ServiceError::of(Kind::Conflict));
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
                if (!keeps_loaded_revision(state, value.page))
                    return err(ServiceError::of(Kind::Conflict));
                state.recordings_page = std::move(value.page);
                return {};
            } else if constexpr (std::is_same_v<V, R::AuditPage>) {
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
                static_assert(std::is_same_v<V, R::Failed>);
                return err(value.error);
            }
        },
        result.value);
}

}  // namespace morvel
