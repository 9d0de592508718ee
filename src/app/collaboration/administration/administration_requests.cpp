/*
 * Turns each administration read into a GET and hands the decoded reply, with the request's own
 * cursor and identifiers, to the matching page check, so a caller gets a checked page or an error.
 * The common lists go through load_checked_page; those under an organization reach it through
 * load_organization_page, which also binds the organization for the check. Managed projects and
 * usage have decoders of their own and call send_get_request directly. The one write extends the
 * same scope path that the grant reads use. Nothing is kept between calls.
 */
#include "app/collaboration/administration/administration_requests.hpp"

#include <utility>

#include "app/collaboration/administration/access_change.hpp"
#include "app/collaboration/service_endpoints.hpp"
#include "app/collaboration/service_json_request.hpp"
#include "app/wire/listing.hpp"

namespace morvel {

namespace {

// The segments are copied into a path the caller owns and may extend, as apply_access_mutation
// does when it appends the principal.
ServicePath scope_path(const AdministrationScope& scope) {
    const auto segments = grant_target_path_segments(scope);
    return ServicePath(segments.begin(), segments.end());
}

// One page fetched and handed to `check` with the request's cursor.
template <class Check>
auto load_checked_page(const ServiceCall& call, const ServicePath& path, AdministrationCursor after,
                       Check check) -> decltype(check(WirePage{}, std::move(after))) {
    // The cursor is only lent to the fetch and moved into `check` afterwards; moved any earlier,
    // the page would be checked against a cursor other than the one sent.
    auto page = fetch_administration_page(call, path, after);
    if (!page) {
        return err(std::move(page).error());
    }
    return check(std::move(page).value(), std::move(after));
}

// The leaf is the list's name: "o1" with "audit" gives v1/organizations/o1/audit.
ServicePath organization_path(std::string_view organization_id, std::string_view leaf) {
    return {"v1", "organizations", std::string(organization_id), std::string(leaf)};
}

// A page under v1/organizations/{organization}/, checked against the organization.
template <class Check>
auto load_organization_page(const ServiceCall& call, std::string_view organization_id,
                            std::string_view leaf, AdministrationCursor after, Check check) {
    // The lambda holds `organization_id` by reference, which is enough because the check runs
    // before this call returns.
    return load_checked_page(call, organization_path(organization_id, leaf), std::move(after),
                             [&](WirePage page, AdministrationCursor cursor) {
                                 return check(std::move(page), organization_id, std::move(cursor));
                             });
}

}  // namespace

AdministrationRead<AdministrationPage<Organization>> load_organizations_page(
    const ServiceCall& call, AdministrationCursor after) {
    return load_checked_page(call, {"v1", "organizations"}, std::move(after),
                             check_organizations_page);
}

AdministrationRead<ManagedProjectsPage> load_managed_projects_page(const ServiceCall& call,
                                                                   AdministrationCursor after) {
    // The cursor is not moved into the query, since the check below still has to compare the
    // projects with it.
    auto page = send_get_request(call, {"v1", "projects"}, cursor_query(after),
                                 decode_managed_projects_page);
    if (!page) {
        return err(std::move(page).error());
    }
    return check_managed_projects_page(std::move(page).value(), after);
}

AdministrationRead<AdministrationPage<OrganizationMember>> load_organization_members(
    const ServiceCall& call, std::string_view organization_id, AdministrationCursor after) {
    return load_organization_page(call, organization_id, "members", std::move(after),
                                  check_members_page);
}

AdministrationRead<AdministrationPage<GrantEntry>> load_administration_scope_page(
    const ServiceCall& call, const AdministrationScope& scope, AdministrationCursor after) {
    // An organization's grants are its memberships, so they come through the members request and
    // its check, and only a page that passed is converted.
    if (scope.kind == AdministrationScope::Kind::OrganizationMembers) {
        auto members = load_organization_members(call, scope.organization_id, std::move(after));
        if (!members) {
            return err(std::move(members).error());
        }
        return members_as_scope_page(members.value());
    }
    return load_checked_page(
        call, scope_path(scope), std::move(after), [&](WirePage page, AdministrationCursor cursor) {
            return check_grants_page(std::move(page), scope, std::move(cursor));
        });
}

AdministrationRead<AdministrationPage<ManagedRecording>> load_project_administration_recordings(
    const ServiceCall& call, std::string_view organization_id, std::string_view project_id,
    AdministrationCursor after) {
    // The path names the project alone; the organization goes only to the check, which holds the
    // reply against both.
    return load_checked_page(
        call, {"v1", "projects", std::string(project_id), "administration", "recordings"},
        std::move(after), [&](WirePage page, AdministrationCursor cursor) {
            return check_project_recordings_page(std::move(page), organization_id, project_id,
                                                 std::move(cursor));
        });
}

AdministrationRead<AdministrationPage<AuditEvent>> load_audit_page(const ServiceCall& call,
                                                                   std::string_view organization_id,
                                                                   AdministrationCursor after) {
    return load_organization_page(call, organization_id, "audit", std::move(after),
                                  check_audit_page);
}

AdministrationRead<AdministrationPage<ActivityEvent>> load_activity_page(
    const ServiceCall& call, std::string_view organization_id, AdministrationCursor after) {
    return load_organization_page(call, organization_id, "activity", std::move(after),
                                  check_activity_page);
}

AdministrationRead<std::optional<OrganizationUsage>> load_organization_usage(
    const ServiceCall& call, std::string_view organization_id) {
    auto usage = send_get_request(call, organization_path(organization_id, "usage"), {},
                                  decode_organization_usage);
    if (!usage) {
        // Only these two kinds reach the caller as errors. A 503, for example, becomes a
        // successful result holding no usage, so a page that merely shows usage can still load.
        const auto kind = usage.error().kind;
        if (kind == ServiceError::Kind::SignInRequired || kind == ServiceError::Kind::Cancelled) {
            return err(std::move(usage).error());
        }
        return std::optional<OrganizationUsage>{};
    }
    // A usage that fails its check also comes back as none, not as an error, so the caller cannot
    // tell it from a failed request.
    return checked_organization_usage(std::move(usage).value(), organization_id);
}

AdministrationRead<Applied> apply_access_mutation(const ServiceCall& call,
                                                  const AccessChange& change,
                                                  std::string_view mutation_id) {
    // The target is the scope's own path plus the member: the principal is the last segment, and
    // the body carries only permissions, mutation id and expected revision.
    ServicePath path = scope_path(change.scope);
    path.push_back(change.member.principal_id);
    auto receipt = send_json_request(
        call, ServiceMethod::Put, path,
        access_change_body(change.proposed, mutation_id, change.expected_revision), decode_applied);
    if (!receipt) {
        return err(std::move(receipt).error());
    }
    // The receipt is checked against the same mutation id and revision that went out in the body,
    // so a receipt for some other change is not taken for this one.
    return check_applied_receipt(std::move(receipt).value(), mutation_id, change.expected_revision);
}

}  // namespace morvel
