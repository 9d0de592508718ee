/*
 * Carries out one team operation: run_team_operation visits the variant, and the run overload for
 * that alternative sends the request and compares the reply with what was asked. An error from
 * sending or decoding is passed on unchanged, while a decoded reply that disagrees with the
 * request becomes kTeamResponseError. Operations arrive by value, so their strings are moved into
 * the result, but only after the checks have read them. Revoking and asking for an e-mail expect
 * no content, so there the success of the request is the whole check.
 */
#include "app/collaboration/administration/team_operations.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/collaboration/administration/administration_input.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "app/collaboration/service_json_request.hpp"
#include "platform/port_identity.hpp"
#include "support/text_rules.hpp"

namespace morvel {

namespace {

constexpr std::uint64_t kTeamNameChars = 120;
constexpr std::size_t kInvitationsPerPage = 64;
// The web-mail domains whose mailbox names ignore letter case.
constexpr std::array<std::string_view, 2> kCaseFreeMailDomains = {"gmail.com", "googlemail.com"};

using Team = TeamOperation;
using Done = TeamOperationResult;
using TeamRun = Result<Done, ServiceError>;

TeamRun refuse_team_run() {
    return err(kTeamResponseError);
}

// The rules every invitation of a reply must meet, listed or created.
bool invitation_holds(const ProjectInvitation& invitation) {
    // The has_value comparisons make project id, access and project name come together or not at
    // all: an id without a name is refused, and so is access without an id.
    return is_bounded_display_text(invitation.organization_name, kTeamNameChars) &&
           is_valid_email_address(invitation.email) &&
           invitation.project_id.has_value() == invitation.access.has_value() &&
           invitation.project_name.has_value() == invitation.project_id.has_value() &&
           (!invitation.project_name ||
            is_bounded_display_text(*invitation.project_name, kTeamNameChars));
}

nlohmann::json creation_body(std::string_view id, std::string_view name) {
    return {{"id", std::string(id)}, {"name", std::string(name)}};
}

// Shared by creation and listing. CreateInvitation passes a plain id, which converts to a filled
// optional and so takes the organization branch; only a listing can reach the principal's own
// path.
ServicePath invitations_path(const std::optional<ResourceId>& organization_id) {
    if (organization_id) {
        return {"v1", "organizations", *organization_id, "invitations"};
    }
    return {"v1", "me", "invitations"};
}

ServicePath invitation_path(const ResourceId& organization_id, const ResourceId& invitation_id) {
    return {"v1", "organizations", organization_id, "invitations", invitation_id};
}

TeamRun run(const ServiceCall& call, Team::CreateOrganization op) {
    auto reply = send_json_request(call, ServiceMethod::Post, {"v1", "organizations"},
                                   creation_body(op.id, op.name), decode_organization);
    if (!reply) {
        return err(std::move(reply).error());
    }
    // A reply without can_manage is refused even when id and name match, since the creator is
    // expected to manage the new organization.
    if (reply->id != op.id || reply->name != op.name || !reply->can_manage) {
        return refuse_team_run();
    }
    return Done{Done::OrganizationCreated{std::move(reply->id)}};
}

TeamRun run(const ServiceCall& call, Team::CreateProject op) {
    auto reply = send_json_request(call, ServiceMethod::Post,
                                   {"v1", "organizations", op.organization_id, "projects"},
                                   creation_body(op.id, op.name), decode_managed_project);
    if (!reply) {
        return err(std::move(reply).error());
    }
    // The parent is compared too, so a project reported under another organization is refused
    // although its id and name match.
    if (reply->id != op.id || reply->organization_id != op.organization_id ||
        reply->name != op.name) {
        return refuse_team_run();
    }
    return Done{Done::ProjectCreated{}};
}

TeamRun run(const ServiceCall& call, Team::CreateInvitation op) {
    nlohmann::json body = {{"email", op.email}, {"id", op.id}};
    // Without a project both keys stay out of the body instead of being sent as null.
    if (op.project) {
        body["access"] = op.project->access == AccessLevel::Write ? "write" : "read";
        body["project_id"] = op.project->project_id;
    }
    auto reply = send_json_request(call, ServiceMethod::Post, invitations_path(op.organization_id),
                                   body, decode_project_invitation);
    if (!reply) {
        return err(std::move(reply).error());
    }
    const ProjectInvitation& invitation = reply.value();
    // An empty optional in the reply never equals a requested value, so a missing project or
    // access fails the match. When no project was requested, a reply that names one is refused;
    // invitation_holds then rules out access without a project.
    const bool project_matches = op.project ? invitation.project_id == op.project->project_id &&
                                                  invitation.access == op.project->access
                                            : !invitation.project_id.has_value();
    if (!invitation_holds(invitation) || invitation.id != op.id ||
        invitation.organization_id != op.organization_id ||
        !invitation_email_matches(invitation.email, op.email) || !project_matches) {
        return refuse_team_run();
    }
    return Done{Done::InvitationChanged{std::move(op.organization_id), true}};
}

TeamRun run(const ServiceCall& call, Team::ListInvitations op) {
    auto reply =
        fetch_project_invitations_page(call, invitations_path(op.organization_id), op.after);
    if (!reply) {
        return err(std::move(reply).error());
    }
    ProjectInvitationsPage& page = reply.value();
    // has_more and next_after have to agree, and a cursor has to be the last listed id, so an
    // empty page cannot carry one. Testing empty() first also keeps back() from running on an
    // empty vector.
    if (page.invitations.size() > kInvitationsPerPage ||
        page.has_more != page.next_after.has_value() ||
        (page.next_after &&
         (page.invitations.empty() || *page.next_after != page.invitations.back().id))) {
        return refuse_team_run();
    }
    // Ids must rise strictly, starting from the request's cursor: after "b", a page of c, d
    // passes, while b, c or c, c is refused. Without a cursor the first id has no lower bound.
    // previous points into op.after and page.invitations, so neither may be moved from before the
    // loop ends.
    const std::string* previous = op.after ? &*op.after : nullptr;
    for (const ProjectInvitation& invitation : page.invitations) {
        if (!invitation_holds(invitation) || (previous && !(*previous < invitation.id)) ||
            (op.organization_id && invitation.organization_id != *op.organization_id)) {
            return refuse_team_run();
        }
        previous = &invitation.id;
    }
    AdministrationPage<ProjectInvitation> out{std::nullopt, std::move(page.invitations),
                                              std::move(page.next_after), std::move(op.after)};
    // Only op.after has been moved out of op so far, so organization_id can still choose the kind
    // of result. email_enabled is reported for an organization's list only.
    if (!op.organization_id) {
        return Done{Done::MyInvitations{std::move(out)}};
    }
    return Done{Done::OrganizationInvitations{std::move(out), std::move(*op.organization_id),
                                              page.email_enabled}};
}

TeamRun run(const ServiceCall& call, Team::AcceptInvitation op) {
    auto sent = send_bodyless_request(call, ServiceMethod::Post,
                                      {"v1", "me", "invitations", op.invitation_id, "accept"});
    if (!sent) {
        return err(std::move(sent).error());
    }
    // The request was sent without a decoder, so reading the organization is a separate step with
    // its own failure.
    auto reply = read_organization_response(call, *sent.value());
    if (!reply) {
        return err(std::move(reply).error());
    }
    // The request holds no organization name to compare with, so only the form of the name is
    // checked.
    if (reply->id != op.organization_id || !is_bounded_display_text(reply->name, kTeamNameChars)) {
        return refuse_team_run();
    }
    return Done{Done::InvitationAccepted{std::move(reply->id)}};
}

TeamRun run(const ServiceCall& call, Team::RevokeInvitation op) {
    auto sent = send_no_content_request(call, ServiceMethod::Delete,
                                        invitation_path(op.organization_id, op.invitation_id));
    if (!sent) {
        return err(std::move(sent).error());
    }
    return Done{Done::InvitationChanged{std::move(op.organization_id), false}};
}

TeamRun run(const ServiceCall& call, Team::RequestInvitationEmail op) {
    ServicePath path = invitation_path(op.organization_id, op.invitation_id);
    path.emplace_back("email");
    auto sent = send_no_content_request(call, ServiceMethod::Post, path);
    if (!sent) {
        return err(std::move(sent).error());
    }
    return Done{Done::InvitationEmailRequested{std::move(op.organization_id)}};
}

}  // namespace

// Overload resolution picks run by the alternative's type, so a new alternative without its own
// overload fails to compile.
TeamRun run_team_operation(const ServiceCall& call, TeamOperation operation) {
    return std::visit([&](auto& op) { return run(call, std::move(op)); }, operation.value);
}

bool invitation_email_matches(std::string_view echoed, std::string_view requested) {
    using platform::equal_ignoring_ascii_case;
    const std::size_t echoed_at = echoed.find('@');
    const std::size_t requested_at = requested.find('@');
    // Two identical texts without an @ do not match either, as there is no domain to compare.
    if (echoed_at == std::string_view::npos || requested_at == std::string_view::npos) {
        return false;
    }
    const std::string_view domain = echoed.substr(echoed_at + 1);
    if (!equal_ignoring_ascii_case(domain, requested.substr(requested_at + 1))) {
        return false;
    }
    const std::string_view echoed_local = echoed.substr(0, echoed_at);
    const std::string_view requested_local = requested.substr(0, requested_at);
    if (echoed_local == requested_local) {
        return true;
    }
    for (std::string_view case_free : kCaseFreeMailDomains) {
        // Testing the echoed domain is enough, since the requested one is already known to equal
        // it. For the same reason gmail.com and googlemail.com never match each other.
        if (equal_ignoring_ascii_case(domain, case_free)) {
            return equal_ignoring_ascii_case(echoed_local, requested_local);
        }
    }
    return false;
}

}  // namespace morvel
