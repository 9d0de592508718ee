/*
 * Tests the checks on administration pages, from grants, members and other lists to audit events,
 * together with organization usage and the comparison of scopes. Tests build a page directly or by
 * decoding JSON, alter it, and pass it to its check with the ids and cursor of the request. An
 * accepted page returns typed items and its cursors. Refusals compared by error give the shared
 * page error, except for member text, which has its own. Ids that must match the request and
 * limits on list length recur throughout.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "app/collaboration/administration/administration_pages.hpp"
#include "app/collaboration/administration/event_page_check.hpp"

namespace morvel {
namespace {

// Identifiers that sort in this order.
std::string id(int n) {
    // n fills the last three of 32 digits, so text order equals numeric order up to 999: id(9)
    // ends in "009" and id(10) in "010".
    std::string out(32, '0');
    out[31] = static_cast<char>('0' + n % 10);
    out[30] = static_cast<char>('0' + n / 10 % 10);
    out[29] = static_cast<char>('0' + n / 100);
    return out;
}
const std::string kOrg = "a0000000000000000000000000000000";
const std::string kProject = "b0000000000000000000000000000000";
const std::string kRecording = "c0000000000000000000000000000000";

// One flag is left absent, since a project page is accepted without it.
GrantWire project_grant(int n) {
    return {id(n), true, true, true, false, std::nullopt};
}

WirePage grants_page(std::vector<GrantWire> grants, bool has_more = false) {
    WirePage page;
    page.organization_id = kOrg;
    page.project_id = kProject;
    page.revision = "7";
    page.has_more = has_more;
    if (has_more && !grants.empty()) {
        // Read before the list is moved into the page below; afterwards grants would no longer
        // hold the last id.
        page.next_after = grants.back().principal_id;
    }
    page.grants = std::move(grants);
    return page;
}

TEST(AdministrationPages, GrantsPageMutations) {
    const auto project_scope = AdministrationScope::project(kOrg, kProject);
    // id(0) sorts below the first grant, as a cursor must, and the page's next_after is its last
    // grant, id(2).
    auto accepted = check_grants_page(grants_page({project_grant(1), project_grant(2)}, true),
                                      project_scope, id(0));
    ASSERT_TRUE(accepted.ok());
    EXPECT_EQ(accepted->revision, 7);
    EXPECT_EQ(accepted->next_after, id(2));
    EXPECT_EQ(accepted->after, id(0));
    EXPECT_EQ(accepted->items[0], (GrantEntry{id(1), ProjectGrant{true, true, true, false}}));

    // Ids rise from 1 to 64, so adding id(65) in the first case breaks the size limit and nothing
    // else.
    std::vector<GrantWire> sixty_four;
    for (int n = 1; n <= 64; ++n) {
        sixty_four.push_back(project_grant(n));
    }
    EXPECT_TRUE(check_grants_page(grants_page(sixty_four), project_scope, std::nullopt).ok());

    // Gives each case a fresh page that would be accepted, so a refusal comes from the change made
    // to it.
    const auto mutate = [](auto change) {
        WirePage page = grants_page({project_grant(1), project_grant(2)});
        change(page);
        return page;
    };
    // Ids must rise strictly and start above the cursor. The cursor is examined only if there are
    // grants: "not an id" passes with an empty page, while "0" fails with one grant. The
    // upper-case ids still rise from A to B, which leaves their letter case as the reason for
    // refusal. Download needs view, but publish does not: with view and download both off, the
    // grant is accepted.
    const struct {
        const char* name;
        WirePage page;
        std::optional<std::string> after;
        bool accepted;
    } cases[] = {
        {"65 grants", mutate([&](WirePage& p) {
             p.grants = sixty_four;
             p.grants->push_back(project_grant(65));
         }),
         std::nullopt, false},
        {"empty page after a cursor, cursor not checked",
         mutate([](WirePage& p) { p.grants->clear(); }), "not an id", true},
        {"no list", mutate([](WirePage& p) { p.grants.reset(); }), std::nullopt, false},
        {"has_more on an empty page", mutate([](WirePage& p) {
             // has_more and next_after agree with each other here; the page is refused because it
             // promises more while delivering nothing.
             p.grants->clear();
             p.has_more = true;
             p.next_after = id(1);
         }),
         std::nullopt, false},
        {"next_after without has_more", mutate([](WirePage& p) { p.next_after = id(2); }),
         std::nullopt, false},
        {"next_after not the last", mutate([](WirePage& p) {
             // next_after names the first of two grants, so a request continuing from it would get
             // the second one again.
             p.has_more = true;
             p.next_after = id(1);
         }),
         std::nullopt, false},
        {"first equals the cursor", grants_page({project_grant(1)}), id(1), false},
        {"repeated identifiers", mutate([](WirePage& p) { (*p.grants)[1].principal_id = id(1); }),
         std::nullopt, false},
        {"descending identifiers",
         mutate([](WirePage& p) { std::swap((*p.grants)[0], (*p.grants)[1]); }), std::nullopt,
         false},
        {"upper-case identifiers", mutate([](WirePage& p) {
             (*p.grants)[0].principal_id = "A" + id(1).substr(1);
             (*p.grants)[1].principal_id = "B" + id(1).substr(1);
         }),
         std::nullopt, false},
        {"cursor not an identifier", grants_page({project_grant(1)}), "0", false},
        {"recording key on a project page",
         mutate([](WirePage& p) { p.recording_id = kRecording; }), std::nullopt, false},
        {"other organization", mutate([](WirePage& p) { p.organization_id = kProject; }),
         std::nullopt, false},
        {"no revision", mutate([](WirePage& p) { p.revision.reset(); }), std::nullopt, false},
        {"revision with a sign", mutate([](WirePage& p) { p.revision = "+7"; }), std::nullopt,
         false},
        {"revision of leading zeros", mutate([](WirePage& p) { p.revision = "0007"; }),
         std::nullopt, true},
        {"revision past the signed range",
         mutate([](WirePage& p) { p.revision = "9223372036854775808"; }), std::nullopt, false},
        {"flag missing", mutate([](WirePage& p) { (*p.grants)[0].can_manage.reset(); }),
         std::nullopt, false},
        {"download without view", mutate([](WirePage& p) { (*p.grants)[0].can_view = false; }),
         std::nullopt, false},
        {"publish without view", mutate([](WirePage& p) {
             (*p.grants)[0].can_view = false;
             (*p.grants)[0].can_download = false;
         }),
         std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = check_grants_page(c.page, project_scope, c.after);
        EXPECT_EQ(read.ok(), c.accepted);
        if (!read.ok()) {
            EXPECT_EQ(read.error(), kAdministrationPageError);
        }
    }

    // Recording scopes: their own recording, their own flags; other flags ignored.
    WirePage recording_page =
        grants_page({{id(1), std::nullopt, true, false, std::nullopt, std::nullopt}});
    // This id ties the page to one recording; the same page is refused below for a scope with
    // id(9).
    recording_page.recording_id = kRecording;
    const auto recording_scope = AdministrationScope::recording(kOrg, kProject, kRecording);
    EXPECT_EQ(check_grants_page(recording_page, recording_scope, std::nullopt)->items[0],
              (GrantEntry{id(1), RecordingGrant{true, false}}));
    EXPECT_FALSE(check_grants_page(recording_page,
                                   AdministrationScope::recording(kOrg, kProject, id(9)),
                                   std::nullopt)
                     .ok());
    // View and download stay set. The presenter scope takes only can_present from the grant and
    // passes over the others.
    WirePage presenter_page = recording_page;
    (*presenter_page.grants)[0].can_present = true;
    EXPECT_EQ(
        check_grants_page(presenter_page,
                          AdministrationScope::recording_presenters(kOrg, kProject, kRecording),
                          std::nullopt)
            ->items[0],
        (GrantEntry{id(1), PresenterGrant{true}}));
    // Both scopes name the same recording, so what makes this page unfit for the presenter scope
    // is the absent can_present.
    EXPECT_FALSE(
        check_grants_page(recording_page,
                          AdministrationScope::recording_presenters(kOrg, kProject, kRecording),
                          std::nullopt)
            .ok());
}

TEST(AdministrationPages, MembersHaveTheirOwnSelectorText) {
    // The second member has no email, which is allowed.
    WirePage page;
    page.organization_id = kOrg;
    page.revision = "3";
    page.members = std::vector<OrganizationMember>{
        {id(1), "a@b.c", "https://id", "s1", true, false},
        {id(2), std::nullopt, "https://id", "s2", false, true},
    };
    auto members = check_members_page(page, kOrg, std::nullopt);
    ASSERT_TRUE(members.ok());
    // Brings members into the form grant pages use: an id and the two membership flags.
    const auto scope_page = members_as_scope_page(*members);
    EXPECT_EQ(scope_page.revision, 3);
    EXPECT_EQ(scope_page.items[1], (GrantEntry{id(2), OrganizationMembership{false, true}}));

    // Each tuple spoils one text. Issuer, subject and email have separate length limits, exceeded
    // here by 2049, 1025 and 255 characters; an issuer with a newline at its end or with nothing
    // but spaces is refused too.
    for (const auto& [issuer, subject, email] : {
             std::tuple{std::string(2049, 'i'), std::string("s"), std::string("e")},
             std::tuple{std::string("i"), std::string(1025, 's'), std::string("e")},
             std::tuple{std::string("i"), std::string("s"), std::string(255, 'e')},
             std::tuple{std::string("i\n"), std::string("s"), std::string("e")},
             std::tuple{std::string("  "), std::string("s"), std::string("e")},
         }) {
        WirePage broken = page;
        (*broken.members)[0] = {id(1), email, issuer, subject, true, false};
        EXPECT_EQ(check_members_page(broken, kOrg, std::nullopt).error(), kMemberSelectorError);
    }
    WirePage other = page;
    // A project id does not belong on an organization's member page. The fault lies in the page
    // and not in a member's text, so the general page error is expected.
    other.project_id = kProject;
    EXPECT_EQ(check_members_page(other, kOrg, std::nullopt).error(), kAdministrationPageError);
}

TEST(AdministrationPages, OrganizationsRecordingsAndManagedProjects) {
    WirePage organizations;
    // This page names no organization and has no revision, and is accepted without them.
    organizations.organizations = std::vector<Organization>{{id(1), "Lab", true}};
    EXPECT_TRUE(check_organizations_page(organizations, std::nullopt).ok());
    // A revision may be absent, but one that is present is still parsed.
    organizations.revision = "letters";
    EXPECT_FALSE(check_organizations_page(organizations, std::nullopt).ok());
    // Cleared so that the name of 121 characters is the only reason for the next refusal.
    organizations.revision.reset();
    (*organizations.organizations)[0].name = std::string(121, 'n');
    EXPECT_FALSE(check_organizations_page(organizations, std::nullopt).ok());

    WirePage recordings;
    recordings.organization_id = kOrg;
    recordings.project_id = kProject;
    recordings.revision = "1";
    recordings.recordings = std::vector<ManagedRecording>{{id(1), "Bench", false, true}};
    EXPECT_TRUE(check_project_recordings_page(recordings, kOrg, kProject, std::nullopt).ok());
    (*recordings.recordings)[0].can_manage = false;
    // The list is for recordings that can be managed, so one entry without can_manage makes the
    // whole page fail.
    EXPECT_FALSE(check_project_recordings_page(recordings, kOrg, kProject, std::nullopt).ok());

    ManagedProjectsPage projects;
    for (int n = 1; n <= 16; ++n) {
        projects.projects.push_back({id(n), kOrg, "P", true});
    }
    // Ids are compared with the cursor only, not with each other.
    std::swap(projects.projects[0], projects.projects[1]);
    // After the swap the order is 2, 1, 3 and so on, and every id is still above id(0).
    EXPECT_TRUE(check_managed_projects_page(projects, id(0)).ok());
    // The id equal to the cursor now stands second, so looking at the first project alone would
    // not find it.
    EXPECT_FALSE(check_managed_projects_page(projects, id(1)).ok());
    // Sixteen projects passed above. No cursor is given this time, so the seventeenth is what
    // breaks the limit.
    projects.projects.push_back({id(17), kOrg, "P", true});
    EXPECT_FALSE(check_managed_projects_page(projects, std::nullopt).ok());
    EXPECT_FALSE(check_managed_projects_page({{}, true}, std::nullopt).ok());
}

TEST(AdministrationPages, AuditPageCursorsAreEventNumbers) {
    const std::string q = "\"" + id(1) + "\"";
    // Only the revision varies; it is the event's number, which the page cursors refer to.
    const auto event = [&](int revision) {
        return R"({"mutation_id":)" + q + R"(,"revision":")" + std::to_string(revision) +
               R"(","occurred_unix_micros":"1","actor_principal_id":)" + q +
               R"(,"target_kind":"presenter_grant","target_id":)" + q +
               R"(,"subject_principal_id":)" + q +
               R"(,"before":{"can_present":false},"after":{"can_present":true}})";
    };
    // tail is raw JSON for the remaining page keys, such as has_more and next_after.
    const auto page = [&](int first, const std::string& tail) {
        return decode_wire_page(R"({"organization_id":")" + kOrg + R"(","events":[)" +
                                event(first) + "]," + tail + "}")
            .value();
    };
    // The cursor "0012" counts as 12, so an event numbered 13 passes and one numbered 12 does not.
    EXPECT_TRUE(check_audit_page(page(13, R"("has_more":false)"), kOrg, "0012").ok());
    EXPECT_FALSE(check_audit_page(page(12, R"("has_more":false)"), kOrg, "0012").ok());
    // Leading zeros are allowed in the request's cursor but not in next_after, which must be "13"
    // exactly.
    EXPECT_FALSE(
        check_audit_page(page(13, R"("has_more":true,"next_after":"013")"), kOrg, "12").ok());
    auto accepted = check_audit_page(page(13, R"("has_more":true,"next_after":"13")"), kOrg, "12");
    ASSERT_TRUE(accepted.ok());
    EXPECT_FALSE(accepted->revision.has_value());
    EXPECT_EQ(accepted->next_after, "13");
    // Audit pages have no revision of their own, so even a well-formed one is refused.
    EXPECT_FALSE(
        check_audit_page(page(13, R"("has_more":false,"revision":"1")"), kOrg, std::nullopt).ok());
    EXPECT_FALSE(check_audit_page(page(13, R"("has_more":false)"), kProject, std::nullopt).ok());
    EXPECT_FALSE(check_activity_page(page(13, R"("has_more":false)"), kOrg, std::nullopt).ok());
}

TEST(AdministrationPages, UsageIsBestEffort) {
    // These are the fields a usage needs set here; the defaults of the others pass.
    OrganizationUsage usage;
    usage.organization_id = kOrg;
    usage.ingest_byte_quota = 10;
    usage.recording_byte_quota = 10;
    usage.live_share_max_recipients = 50;
    // The result is an optional: a usage that fails the check is simply absent, with no error to
    // handle.
    EXPECT_TRUE(checked_organization_usage(usage, kOrg).has_value());
    EXPECT_FALSE(checked_organization_usage(usage, kProject).has_value());
    // 50 recipients passed above; 0 and 51 are the refused values on either side.
    for (const std::uint64_t recipients : {0u, 51u}) {
        OrganizationUsage broken = usage;
        broken.live_share_max_recipients = recipients;
        EXPECT_FALSE(checked_organization_usage(broken, kOrg).has_value());
    }
    OrganizationUsage zero_quota = usage;
    // Left at its default this field passed above, but a quota set to zero is refused.
    zero_quota.live_share_quota = 0;
    EXPECT_FALSE(checked_organization_usage(zero_quota, kOrg).has_value());
    EXPECT_EQ(parse_administration_decimal("0042").value(), 42);
    // Only plain digits within the signed 64-bit range pass. Twenty digits are refused even where
    // the value is 1, so leading zeros are allowed only up to a limited length.
    for (const char* text :
         {"", "-1", "+1", "1e3", " 1", "9223372036854775808", "00000000000000000001"}) {
        EXPECT_EQ(parse_administration_decimal(text).error(), kAdministrationPageError) << text;
    }
}

TEST(AdministrationScopes, AlikeVersusEqual) {
    const auto org = AdministrationScope::organization(kOrg);
    const auto project = AdministrationScope::project(kOrg, kProject);
    const auto recording = AdministrationScope::recording(kOrg, kProject, kRecording);
    const auto other_recording = AdministrationScope::recording(kOrg, kProject, id(5));
    // The organization and a project inside it are not alike, even though they share the
    // organization id.
    EXPECT_FALSE(access_scope_equals(org, project));
    EXPECT_TRUE(access_scope_equals(org, org));
    // access_scope_equals leaves the recording out: a project is alike to a recording in it, and
    // so are two recordings of one project. Code that must tell recordings apart needs operator==,
    // as the check below shows.
    EXPECT_TRUE(access_scope_equals(project, recording));
    EXPECT_TRUE(access_scope_equals(recording, other_recording));
    EXPECT_FALSE(recording == other_recording);
    // Another project in the same organization, or another organization, is enough to make scopes
    // differ.
    EXPECT_FALSE(access_scope_equals(project, AdministrationScope::project(kOrg, id(5))));
    EXPECT_FALSE(access_scope_equals(org, AdministrationScope::organization(id(5))));
}

}  // namespace
}  // namespace morvel
