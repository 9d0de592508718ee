/*
 * Carries out one administration operation by visiting its variant and running the matching Runner
 * overload, which makes the requests in order and wraps the answer as an AccessManagementResult.
 * Single-page loads go through page_result, while the overview and the home combine several reads
 * and give up everything already read when one of them fails. Submitting and retrying a change
 * share send_change and differ only in where the mutation id comes from. The call and the random
 * source are borrowed by reference, so both must outlive the run.
 */
#include "app/collaboration/administration/access_management_operations.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "app/wire/resource_id.hpp"

namespace morvel {

namespace {

using Op = AccessManagementOperation;
using Done = AccessManagementResult;
using Kind = ServiceError::Kind;

Done failed(ServiceError error) {
    return Done{Done::Failed{error}};
}

// A page read's result as the operation's result: `wrap` of the page, or Failed.
template <class Page, class Wrap>
Done page_result(AdministrationRead<Page> read, Wrap wrap) {
    if (!read) {
        return failed(read.error());
    }
    return Done{wrap(std::move(read).value())};
}

// The request reads `sent` before it is moved into the result, so the change and its id come back
// whether or not the receipt is an error.
Done send_change(const ServiceCall& call, SubmittedAccessChange sent) {
    auto receipt = apply_access_mutation(call, sent.change, sent.mutation_id);
    return Done{Done::AccessChangeSent{std::move(sent), std::move(receipt)}};
}

// Two revisions agree when both are absent or both present and equal.
bool revisions_agree(const std::optional<std::int64_t>& a, const std::optional<std::int64_t>& b) {
    return a == b;
}

// Combines several reads into one view that must come from a single revision. `selected` moves the
// scope's page to the front and leaves out the recordings; for a project scope the unselected
// order is members, scope page, recordings.
Done load_overview(const ServiceCall& call, AdministrationScope scope, bool selected) {
    std::optional<AdministrationPage<GrantEntry>> scope_page;
    // Reading this page first means that a scope which can't be loaded ends the run before any
    // other request.
    if (selected) {
        auto first = load_administration_scope_page(call, scope, std::nullopt);
        if (!first) {
            return failed(first.error());
        }
        scope_page = std::move(first).value();
    }
    std::optional<OrganizationUsage> usage;
    if (scope.kind == AdministrationScope::Kind::OrganizationMembers) {
        auto read = load_organization_usage(call, scope.organization_id);
        if (!read) {
            return failed(read.error());
        }
        // The read can succeed with an empty value, which leaves `usage` empty without failing the
        // overview.
        usage = std::move(read).value();
    }
    auto members = load_organization_members(call, scope.organization_id, std::nullopt);
    if (!members) {
        return failed(members.error());
    }
    if (!selected) {
        if (scope.kind == AdministrationScope::Kind::OrganizationMembers) {
            // The members page already holds what this scope lists, so no second request is made.
            // It is passed unmoved because the result still needs it.
            scope_page = members_as_scope_page(members.value());
        } else {
            auto read = load_administration_scope_page(call, scope, std::nullopt);
            if (!read) {
                return failed(read.error());
            }
            scope_page = std::move(read).value();
        }
    }
    std::optional<AdministrationPage<ManagedRecording>> recordings;
    if (!selected && scope.kind == AdministrationScope::Kind::ProjectGrants) {
        auto read = load_project_administration_recordings(call, scope.organization_id,
                                                           scope.project_id, std::nullopt);
        if (!read) {
            return failed(read.error());
        }
        recordings = std::move(read).value();
    }
    // Both paths above have filled `scope_page` by now, so it can be dereferenced. This reference
    // points into `members` and must not be used after the move below.
    const auto& revision = members->revision;
    // The pages are separate requests, so a change can land between them. Members at revision 12
    // with recordings at 13 gives Conflict, and so does a revision present on one page and absent
    // on another. Usage takes no part in the comparison.
    if (!revisions_agree(scope_page->revision, revision) ||
        (recordings && !revisions_agree(recordings->revision, revision))) {
        return failed(ServiceError::of(Kind::Conflict));
    }
    return Done{Done::Overview{std::move(members).value(), std::move(usage),
                               std::move(*scope_page), std::move(recordings), std::move(scope)}};
}

// `after` pages only the organizations; the managed projects always start from their first page.
Done load_home(const ServiceCall& call, AdministrationCursor after) {
    auto organizations = load_organizations_page(call, std::move(after));
    if (!organizations) {
        return failed(organizations.error());
    }
    std::vector<OrganizationUsage> usage;
    std::size_t reads = 0;
    for (const Organization& organization : organizations->items) {
        // The limit counts requests, not entries found. With six organizations of which the second
        // has no usage, four are read and three entries are returned.
        if (reads == kHomeUsageReads) {
            break;
        }
        ++reads;
        auto read = load_organization_usage(call, organization.id);
        if (!read) {
            return failed(read.error());
        }
        // Missing usage is skipped, so an entry's position here need not match its organization's
        // position in the page.
        if (read.value()) {
            usage.push_back(std::move(*read.value()));
        }
    }
    auto projects = load_managed_projects_page(call, std::nullopt);
    if (!projects) {
        return failed(projects.error());
    }
    return Done{Done::AdministrationHome{std::move(organizations).value(), std::move(usage),
                                         std::move(projects).value()}};
}

// Visitor with one overload for each operation; an alternative added to the variant without an
// overload here doesn't compile.
struct Runner {
    const ServiceCall& call;
    const platform::RandomFill& random;

    Done operator()(Op::RetryAccessChange op) const { return send_change(call, std::move(op.change)); }

    Done operator()(Op::SubmitAccessChange op) const {
        // The id is made before anything is sent, so a failure here leaves the service untouched.
        auto mutation_id = new_resource_id(random);
        if (!mutation_id) {
            return failed(kNoSecureRandomError);
        }
        return send_change(call, {std::move(op.change), std::move(mutation_id).value()});
    }

    Done operator()(Op::LoadOrganizations op) const { return load_home(call, std::move(op.after)); }

    Done operator()(Op::LoadManagedProjects op) const {
        // The cursor is passed without a move because the result hands it back beside the page.
        auto page = load_managed_projects_page(call, op.after);
        if (!page) {
            return failed(page.error());
        }
        return Done{Done::ManagedProjects{std::move(page).value(), std::move(op.after)}};
    }

    Done operator()(Op::Team op) const {
        auto result = run_team_operation(call, std::move(op.operation));
        if (!result) {
            return failed(result.error());
        }
        return Done{Done::Team{std::move(result).value()}};
    }

    Done operator()(Op::LoadOverview op) const {
        return load_overview(call, std::move(op.scope), false);
    }

    Done operator()(Op::LoadSelectedScopeOverview op) const {
        return load_overview(call, std::move(op.scope), true);
    }

    Done operator()(Op::LoadMembersPage op) const {
        return page_result(
            load_organization_members(call, op.scope.organization_id, std::move(op.after)),
            [](auto page) { return Done::MembersPage{std::move(page)}; });
    }

    Done operator()(Op::LoadScopePage op) const {
        return page_result(load_administration_scope_page(call, op.scope, std::move(op.after)),
                           [](auto page) { return Done::ScopePage{std::move(page)}; });
    }

    Done operator()(Op::LoadProjectRecordingsPage op) const {
        // An organization scope names no single project to list, so it is refused without a
        // request. Recording scopes go on and list the recordings of their project.
        if (op.scope.kind == AdministrationScope::Kind::OrganizationMembers) {
            return failed(ServiceError::of(Kind::Unavailable));
        }
        return page_result(
            load_project_administration_recordings(call, op.scope.organization_id,
                                                   op.scope.project_id, std::move(op.after)),
            [](auto page) { return Done::ProjectRecordingsPage{std::move(page)}; });
    }

    Done operator()(Op::LoadAuditPage op) const {
        // Only the organization id is used, so a project or recording scope gets its whole
        // organization's events.
        return page_result(load_audit_page(call, op.scope.organization_id, std::move(op.after)),
                           [](auto page) { return Done::AuditPage{std::move(page)}; });
    }

    Done operator()(Op::LoadActivityPage op) const {
        return page_result(
            load_activity_page(call, op.scope.organization_id, std::move(op.after)),
            [](auto page) { return Done::ActivityPage{std::move(page)}; });
    }
};

}  // namespace

AccessManagementResult run_access_management_operation(AccessManagementOperation operation,
                                                       const ServiceCall& call,
                                                       const platform::RandomFill& random) {
    // `operation` is this function's own copy, so the overloads may move its parts out without the
    // caller noticing.
    return std::visit([&](auto& op) { return Runner{call, random}(std::move(op)); },
                      operation.value);
}

}  // namespace morvel
