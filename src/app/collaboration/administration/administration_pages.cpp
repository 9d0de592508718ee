/*
 * Checks a parsed service page against the request that asked for it and turns it into the page
 * type the screens use. Lists keyed by identifier go through check_identifier_page, and the two
 * event logs through check_event_log_page. Scoped pages first have their scope keys compared with
 * the requested ones, then the order and cursor rules run, and rules for single items come last.
 * Items are moved out of the wire page on the way, so it is used up by the check. One failing item
 * refuses the whole page.
 */
#include "app/collaboration/administration/administration_pages.hpp"

#include <utility>
#include <vector>

#include "app/collaboration/administration/event_page_check.hpp"
#include "app/wire/decimal_coordinate.hpp"
#include "support/text_rules.hpp"

namespace morvel {

namespace {

constexpr std::uint64_t kNameChars = 120;
constexpr std::uint64_t kIssuerChars = 2048;
constexpr std::uint64_t kSubjectChars = 1024;
constexpr std::uint64_t kEmailChars = 254;

// The deduced return type lets functions with different result types share this one refusal.
auto refuse() {
    return err(kAdministrationPageError);
}

// What a page must say about one of its scope keys.
struct KeyRule {
    enum Kind { Unchecked, Equal, Absent } kind = Unchecked;
    // Read only for Equal. It is a view of the caller's identifier, which must outlive the check.
    std::string_view expected;
};
enum class RevisionRule { Optional, Required, Absent };

// A rule left out keeps its default and accepts anything, so each caller spells out the keys it
// wants held to the request.
struct ScopeKeys {
    KeyRule organization;
    KeyRule project;
    KeyRule recording;
    RevisionRule revision = RevisionRule::Optional;
};

bool key_holds(const std::optional<ResourceId>& key, const KeyRule& rule) {
    switch (rule.kind) {
        case KeyRule::Unchecked:
            return true;
        case KeyRule::Equal:
            // A missing key fails too: the page must name the scope itself and not leave it to be
            // assumed.
            return key.has_value() && *key == rule.expected;
        case KeyRule::Absent:
            return !key.has_value();
    }
    return false;
}

bool scope_keys_hold(const WirePage& page, const ScopeKeys& keys) {
    // With Optional settled first, the comparison covers the other two: Required needs has_value()
    // to be true, and Absent needs it to be false.
    const bool revision_holds =
        keys.revision == RevisionRule::Optional ||
        page.revision.has_value() == (keys.revision == RevisionRule::Required);
    return revision_holds && key_holds(page.organization_id, keys.organization) &&
           key_holds(page.project_id, keys.project) && key_holds(page.recording_id, keys.recording);
}

// The page rules over a list whose items are keyed by identifiers. `id_of` gives an item's
// identifier.
template <class Item, class IdOf>
AdministrationRead<AdministrationPage<Item>> check_identifier_page(
    const WirePage& page, std::optional<std::vector<Item>>& list, std::optional<std::string> after,
    IdOf id_of) {
    // A page without the list is refused, while an empty list is accepted if it is also the end.
    // `list` is a member of the same `page` object, passed separately so that its items can be
    // moved out.
    if (!list || list->size() > kAdministrationItemsPerPage) {
        return refuse();
    }
    // A cursor and the has_more flag must agree. An empty page that promises more is refused,
    // since it has no last item from which a cursor could come.
    if (page.has_more != page.next_after.has_value() || (list->empty() && page.has_more)) {
        return refuse();
    }
    // Points at the last identifier seen, first the request's cursor and then items in the list.
    // Neither `after` nor the list may be moved or changed while it is in use, so both moves wait
    // until the end.
    const std::string* previous = nullptr;
    // The cursor takes part in the ordering, so the first item must come after it. On an empty
    // page there is nothing to compare, and the cursor's form is not checked.
    if (after && !list->empty()) {
        if (!is_resource_id(*after)) {
            return refuse();
        }
        previous = &*after;
    }
    for (const Item& item : *list) {
        const std::string& id = id_of(item);
        // Requires strictly rising identifiers by string comparison, which refuses duplicates as
        // well. With cursor B, the items C, D pass, while B, C fails at the first item and C, C at
        // the second.
        if (!is_resource_id(id) || (previous && !(*previous < id))) {
            return refuse();
        }
        previous = &id;
    }
    // The next cursor must be the identifier of the last item, so the following page starts right
    // behind it with no gap or overlap.
    if (page.next_after && (list->empty() || *page.next_after != id_of(list->back()))) {
        return refuse();
    }
    AdministrationPage<Item> out;
    // An absent revision stays empty here. Pages that need one have already been held to it by
    // scope_keys_hold.
    if (page.revision) {
        auto revision = parse_administration_decimal(*page.revision);
        if (!revision) {
            return err(revision.error());
        }
        out.revision = revision.value();
    }
    out.items = std::move(*list);
    out.next_after = page.next_after;
    out.after = std::move(after);
    return out;
}

// An audit or activity page: its scope keys, every event read and meeting its rules, then
// the page rules over the events' numbers. Event pages carry no revision.
template <class Event, class Read, class Check>
AdministrationRead<AdministrationPage<Event>> check_event_log_page(WirePage page,
                                                                   std::string_view organization_id,
                                                                   std::optional<std::string> after,
                                                                   Read read_events,
                                                                   Check check_page) {
    // An event log belongs to a whole organization, so a page that names a project or recording is
    // refused.
    const ScopeKeys keys{{KeyRule::Equal, organization_id},
                         {KeyRule::Absent, {}},
                         {KeyRule::Absent, {}},
                         RevisionRule::Absent};
    if (!scope_keys_hold(page, keys) || !page.events) {
        return refuse();
    }
    // Moves the events out of `page`, so `check_page` gets them back as a separate argument and
    // takes only the remaining fields from the page.
    auto events = read_events(std::move(*page.events));
    if (!events) {
        return err(events.error());
    }
    // The cursor rules come from the caller because the audit and activity pages use different
    // checks. An error from either step is passed on unchanged.
    auto accepted = check_page(page, std::move(events).value(), std::move(after));
    if (!accepted) {
        return err(accepted.error());
    }
    AdministrationPage<Event> out;
    out.items = std::move(accepted->events);
    out.next_after = std::move(accepted->next_after);
    out.after = std::move(accepted->after);
    return out;
}

// The e-mail may be absent, but one that is present must meet the display rule like the issuer and
// subject.
bool member_selector_holds(const OrganizationMember& member) {
    return is_bounded_display_text(member.issuer, kIssuerChars) &&
           is_bounded_display_text(member.subject, kSubjectChars) &&
           (!member.email || is_bounded_display_text(*member.email, kEmailChars));
}

// The kind's permissions out of a grant; none when a flag that the kind needs is missing or
// download is granted without view.
std::optional<GrantPermissions> grant_permissions(const GrantWire& grant,
                                                  AdministrationScope::Kind kind) {
    using Kind = AdministrationScope::Kind;
    // Dereferences both flags, so it may be called only after their presence is known. The
    // conditions below put it last in the || chain for that reason.
    const auto download_without_view = [&] { return *grant.can_download && !*grant.can_view; };
    switch (kind) {
        case Kind::ProjectGrants:
            // Looks only at the flags of this kind; a can_present in the same grant would be
            // ignored. Download true with view false gives none, while view true with download
            // false is accepted.
            if (!grant.can_publish || !grant.can_view || !grant.can_download || !grant.can_manage ||
                download_without_view()) {
                return std::nullopt;
            }
            return ProjectGrant{*grant.can_publish, *grant.can_view, *grant.can_download,
                                *grant.can_manage};
        case Kind::RecordingGrants:
            if (!grant.can_view || !grant.can_download || download_without_view()) {
                return std::nullopt;
            }
            return RecordingGrant{*grant.can_view, *grant.can_download};
        case Kind::RecordingPresenterGrants:
            if (!grant.can_present) {
                return std::nullopt;
            }
            return PresenterGrant{*grant.can_present};
        // Members do not arrive as grants; members_as_scope_page builds their entries instead.
        case Kind::OrganizationMembers:
            break;
    }
    return std::nullopt;
}

}  // namespace

// Gives the page error for text that does not parse, so callers can return it as it stands.
AdministrationRead<std::int64_t> parse_administration_decimal(std::string_view text) {
    auto value = parse_decimal_coordinate(text);
    if (!value) {
        return refuse();
    }
    return static_cast<std::int64_t>(value.value());
}

// The list spans organizations, so no scope keys are compared. Names are checked only if the page
// rules held; otherwise the first error goes back untouched.
AdministrationRead<AdministrationPage<Organization>> check_organizations_page(
    WirePage page, std::optional<std::string> after) {
    auto checked =
        check_identifier_page(page, page.organizations, std::move(after),
                              [](const Organization& o) -> const std::string& { return o.id; });
    if (checked) {
        for (const Organization& organization : checked->items) {
            if (!is_bounded_display_text(organization.name, kNameChars)) {
                return refuse();
            }
        }
    }
    return checked;
}

AdministrationRead<AdministrationPage<OrganizationMember>> check_members_page(
    WirePage page, std::string_view organization_id, std::optional<std::string> after) {
    const ScopeKeys keys{{KeyRule::Equal, organization_id},
                         {KeyRule::Absent, {}},
                         {KeyRule::Absent, {}},
                         RevisionRule::Required};
    if (!scope_keys_hold(page, keys)) {
        return refuse();
    }
    auto checked = check_identifier_page(
        page, page.members, std::move(after),
        [](const OrganizationMember& m) -> const std::string& { return m.principal_id; });
    if (checked) {
        for (const OrganizationMember& member : checked->items) {
            // This has an error of its own, apart from the general page refusal, and is reached
            // only when scope, order and cursor are already accepted.
            if (!member_selector_holds(member)) {
                return err(kMemberSelectorError);
            }
        }
    }
    return checked;
}

AdministrationRead<AdministrationPage<GrantEntry>> check_grants_page(
    WirePage page, const AdministrationScope& scope, std::optional<std::string> after) {
    using Kind = AdministrationScope::Kind;
    if (scope.kind == Kind::OrganizationMembers) {
        return refuse();
    }
    // Recording grants and presenter grants both belong to one recording, so they share the same
    // key rules. A project grants page must not name a recording at all.
    const bool recording_scope = scope.kind != Kind::ProjectGrants;
    const ScopeKeys keys{{KeyRule::Equal, scope.organization_id},
                         {KeyRule::Equal, scope.project_id},
                         recording_scope ? KeyRule{KeyRule::Equal, scope.recording_id}
                                         : KeyRule{KeyRule::Absent, {}},
                         RevisionRule::Required};
    if (!scope_keys_hold(page, keys)) {
        return refuse();
    }
    auto checked = check_identifier_page(
        page, page.grants, std::move(after),
        [](const GrantWire& g) -> const std::string& { return g.principal_id; });
    if (!checked) {
        return err(checked.error());
    }
    // Takes the revision and cursors over from the checked page; its items stay behind to be
    // converted one by one below.
    AdministrationPage<GrantEntry> out{
        checked->revision, {}, std::move(checked->next_after), std::move(checked->after)};
    out.items.reserve(checked->items.size());
    for (GrantWire& grant : checked->items) {
        // The permissions are worked out before the identifier is moved out of the grant. A grant
        // that gives none refuses the page instead of being skipped, so no principal silently
        // drops out of the list.
        auto permissions = grant_permissions(grant, scope.kind);
        if (!permissions) {
            return refuse();
        }
        out.items.push_back(GrantEntry{std::move(grant.principal_id), *permissions});
    }
    return out;
}

AdministrationRead<AdministrationPage<ManagedRecording>> check_project_recordings_page(
    WirePage page, std::string_view organization_id, std::string_view project_id,
    std::optional<std::string> after) {
    const ScopeKeys keys{{KeyRule::Equal, organization_id},
                         {KeyRule::Equal, project_id},
                         {KeyRule::Absent, {}},
                         RevisionRule::Required};
    if (!scope_keys_hold(page, keys)) {
        return refuse();
    }
    auto checked =
        check_identifier_page(page, page.recordings, std::move(after),
                              [](const ManagedRecording& r) -> const std::string& { return r.id; });
    if (checked) {
        for (const ManagedRecording& recording : checked->items) {
            // The list is meant for managing access, so a recording without can_manage refuses the
            // page and is not filtered out.
            if (!is_bounded_display_text(recording.title, kNameChars) || !recording.can_manage) {
                return refuse();
            }
        }
    }
    return checked;
}

AdministrationRead<AdministrationPage<AuditEvent>> check_audit_page(
    WirePage page, std::string_view organization_id, std::optional<std::string> after) {
    return check_event_log_page<AuditEvent>(std::move(page), organization_id, std::move(after),
                                            read_audit_events, check_admin_page_items);
}

AdministrationRead<AdministrationPage<ActivityEvent>> check_activity_page(
    WirePage page, std::string_view organization_id, std::optional<std::string> after) {
    return check_event_log_page<ActivityEvent>(std::move(page), organization_id, std::move(after),
                                               read_activity_events, check_admin_page_cursor);
}

AdministrationRead<ManagedProjectsPage> check_managed_projects_page(
    ManagedProjectsPage page, const std::optional<std::string>& after) {
    // A full page is accepted, and so is an empty one, as long as it does not claim that more
    // follows.
    if (page.projects.size() > kManagedProjectsPerPage ||
        (page.projects.empty() && page.has_more)) {
        return refuse();
    }
    for (const ManagedProject& project : page.projects) {
        // Each id is compared with the request's cursor, so a project at or before it is refused.
        // The first page has no cursor and skips the comparison.
        if (!is_bounded_display_text(project.name, kNameChars) ||
            (after && !(*after < project.id))) {
            return refuse();
        }
    }
    return page;
}

std::optional<OrganizationUsage> checked_organization_usage(OrganizationUsage usage,
                                                            std::string_view organization_id) {
    constexpr std::uint64_t kMaxRecipients = 50;
    // A zero quota refuses the record, and live shares must allow 1 to 50 recipients: 50 passes, 0
    // and 51 do not.
    const bool holds = usage.organization_id == organization_id && usage.ingest_byte_quota != 0 &&
                       usage.recording_byte_quota != 0 && usage.recording_count_quota != 0u &&
                       usage.live_share_quota != 0u && usage.live_share_max_recipients >= 1 &&
                       usage.live_share_max_recipients <= kMaxRecipients;
    if (!holds) {
        return std::nullopt;
    }
    return usage;
}

// Gives the members page the shape of a grants page, so that the OrganizationMembers scope can be
// handled like the grant scopes. Entries are copied one for one in the same order with the same
// revision and cursors, and the members page is left as it was.
AdministrationPage<GrantEntry> members_as_scope_page(
    const AdministrationPage<OrganizationMember>& members) {
    AdministrationPage<GrantEntry> out{members.revision, {}, members.next_after, members.after};
    out.items.reserve(members.items.size());
    for (const OrganizationMember& member : members.items) {
        out.items.push_back(GrantEntry{member.principal_id,
                                       OrganizationMembership{member.active, member.can_manage}});
    }
    return out;
}

}  // namespace morvel
