// The member cards' decisions: the page heading and paging, the grant summary of every kind,
// the signed-in user, and the access editor's validity and button states.
#include <gtest/gtest.h>

#include <functional>

#include "ui/collaboration/access/member_access_decisions.hpp"

namespace morvel::ui {
namespace {

using ScopeKind = AdministrationScope::Kind;

// Ids here are 32 copies of one character, so the organization, the project and the member can't
// be mistaken for one another when a scope or a principal is compared.
const ResourceId kOrgMember(32, 'a');
const ResourceId kProjectMember(32, 'b');
const ResourceId kAdaMember(32, '1');

// The count picks the singular only for exactly 1, so 0 reads "0 members". The flag adds "on this
// page" without changing that choice.
TEST(MemberPages, HeadingCountsTheEntriesAndNamesAPageOfSeveral) {
    EXPECT_EQ(member_page_heading(1, false), "1 member");
    EXPECT_EQ(member_page_heading(0, false), "0 members");
    EXPECT_EQ(member_page_heading(12, true), "12 members on this page");
    EXPECT_EQ(member_page_heading(1, true), "1 member on this page");

    // A fresh page has neither cursor set, which means it is the whole list. Either cursor alone
    // is enough to make it one page of several.
    AdministrationPage<OrganizationMember> page;
    EXPECT_FALSE(member_page_has_others(page));
    page.next_after = "x";
    EXPECT_TRUE(member_page_has_others(page));
    page.next_after.reset();
    page.after = "x";  // a later page, the last one
    EXPECT_TRUE(member_page_has_others(page));
}

TEST(MemberPages, NextGrantsIsNeverOfferedForAnOrganizationsMembership) {
    AdministrationState state;
    // The third value is the cursor `next_after`. Both pages start with one, so the answers below
    // differ only through the scope, until the members cursor is reset.
    state.members_page = AdministrationPage<OrganizationMember>{7, {}, "m", {}};
    state.grants_page = AdministrationPage<GrantEntry>{7, {}, "g", {}};
    state.page_scope = AdministrationScope::project(kOrgMember, kProjectMember);
    EXPECT_TRUE(member_paging(state).next_members);
    EXPECT_TRUE(member_paging(state).next_grants);
    // The grants page still holds its cursor "g" here. The organization scope alone has to turn
    // `next_grants` off, while `next_members` keeps following its own cursor.
    state.page_scope = AdministrationScope::organization(kOrgMember);
    EXPECT_TRUE(member_paging(state).next_members);
    EXPECT_FALSE(member_paging(state).next_grants);
    state.members_page->next_after.reset();
    EXPECT_FALSE(member_paging(state).next_members);
}

TEST(MemberCard, GrantSummaryForEveryKind) {
    // The flags are positional. For a project grant they run publish, view, download, manage, so
    // {false, true, true, true} lists the last three names in that order. An organization
    // membership is active, then admin: {false, true} reads "Inactive member" because inactivity
    // outranks the admin flag. A missing grant and a grant with no flag set have different texts.
    const std::pair<std::optional<GrantPermissions>, std::string> cases[] = {
        {std::nullopt, "Grant not loaded"},
        {OrganizationMembership{true, true}, "Organization admin"},
        {OrganizationMembership{true, false}, "Member"},
        {OrganizationMembership{false, true}, "Inactive member"},
        {ProjectGrant{true, true, false, false}, "Publish recordings \u00b7 View logs"},
        {ProjectGrant{}, "No permissions at this scope"},
        {ProjectGrant{false, true, true, true},
         "View logs \u00b7 Download original bytes \u00b7 Manage access"},
        {RecordingGrant{false, true}, "Download original bytes"},
        {PresenterGrant{true}, "Present"},
        {PresenterGrant{false}, "No permissions at this scope"},
    };
    for (const auto& [grant, expected] : cases)
        EXPECT_EQ(grant_summary(grant), expected);
}

TEST(MemberCard, TheSignedInUserMatchesOnPrincipalIssuerAndSubject) {
    const OrganizationMember member{kAdaMember, std::nullopt, "https://id.example",
                                    "ada",      true,         false};
    const SignedInPerson same{kAdaMember, "https://id.example", "ada"};
    EXPECT_TRUE(is_signed_in_member(&same, member));
    // A null person stands for nobody signed in and matches no member.
    EXPECT_FALSE(is_signed_in_member(nullptr, member));
    SignedInPerson other = same;
    other.subject = "ada2";
    EXPECT_FALSE(is_signed_in_member(&other, member));
    // Starting again from `same` keeps each case to one differing field. Without it the changed
    // subject would still cause the mismatch and hide an ignored issuer.
    other = same;
    other.issuer = "https://other.example";
    EXPECT_FALSE(is_signed_in_member(&other, member));
    other = same;
    other.principal_id = ResourceId(32, '2');
    EXPECT_FALSE(is_signed_in_member(&other, member));
}

// A grant is valid only if its type belongs to the scope kind and its flags agree with each other.
TEST(AccessEditorBody, ValidityPerGrantKind) {
    struct Case {
        GrantPermissions grant;
        ScopeKind kind;
        bool valid;
    };
    // Download needs view, for projects and recordings alike, but publish and manage pass without
    // it. An inactive membership can't carry the admin flag, yet inactive without it is valid. The
    // last two rows fail on the form alone: a presenter grant that is valid in its own scope is
    // refused among recording grants.
    const Case cases[] = {
        {ProjectGrant{false, false, true, false}, ScopeKind::ProjectGrants, false},
        {ProjectGrant{false, true, true, false}, ScopeKind::ProjectGrants, true},
        {ProjectGrant{true, false, false, true}, ScopeKind::ProjectGrants, true},
        {RecordingGrant{false, true}, ScopeKind::RecordingGrants, false},
        {RecordingGrant{true, true}, ScopeKind::RecordingGrants, true},
        {OrganizationMembership{false, true}, ScopeKind::OrganizationMembers, false},
        {OrganizationMembership{false, false}, ScopeKind::OrganizationMembers, true},
        {PresenterGrant{true}, ScopeKind::RecordingPresenterGrants, true},
        {PresenterGrant{true}, ScopeKind::RecordingGrants, false},  // another form
        {ProjectGrant{}, ScopeKind::OrganizationMembers, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(access_grant_valid(c.grant, c.kind), c.valid)
            << c.grant.index() << " in " << static_cast<int>(c.kind);
    EXPECT_EQ(access_scope_title(ScopeKind::RecordingPresenterGrants), "Presenter grants");
    EXPECT_EQ(access_scope_rule(ScopeKind::RecordingPresenterGrants),
              "Present permission is separate from View logs; presenters also need View.");
}

TEST(AccessEditorBody, ReviewAndDiscardEnablement) {
    AdministrationState state;
    state.page_scope = AdministrationScope::project(kOrgMember, kProjectMember);
    state.members_page = AdministrationPage<OrganizationMember>{7, {}, {}, {}};
    state.grants_page = AdministrationPage<GrantEntry>{7, {}, {}, {}};
    AccessEditDraft draft;
    draft.scope = *state.page_scope;
    draft.member_id = kAdaMember;
    // Scope and revision 7 agree with both pages, so the draft counts as current until a case
    // changes something.
    draft.revision = 7;
    draft.baseline = ProjectGrant{false, true, false, false};
    draft.edited = draft.baseline;

    struct Case {
        const char* what;
        std::function<void(AdministrationState&, AccessEditDraft&)> change;
        bool review;
        bool discard;
    };
    // Review depends on a valid grant, current pages and no error, but not on an edit: the
    // untouched draft may be reviewed. Discard depends on the draft alone, so it is off in the
    // last three cases because their draft is unedited, not because of the state.
    const Case cases[] = {
        {"unedited draft on current pages", [](auto&, auto&) {}, true, false},
        {"edited and valid",
         [](auto&, AccessEditDraft& d) {
             d.edited = ProjectGrant{true, true, false, false};
         },
         true, true},
        {"edited and invalid",
         [](auto&, AccessEditDraft& d) {
             // Download without view is invalid, which blocks review. The draft still differs from
             // its baseline, so it can be discarded.
             d.edited = ProjectGrant{false, false, true, false};
         },
         false, true},
        {"grants page of another revision",
         [](AdministrationState& s, auto&) { s.grants_page->revision = 8; }, false, false},
        {"members page missing", [](AdministrationState& s, auto&) { s.members_page.reset(); },
         false, false},
        {"an administration error",
         [](AdministrationState& s, auto&) {
             // Pages and draft still match here, so the error by itself has to block the review.
             s.last_error = ServiceError::of(ServiceError::Kind::TimedOut);
         },
         false, false},
    };
    for (const Case& c : cases) {
        // Each case changes its own state and draft. Reusing them would carry a reset page or an
        // error into the next row.
        AdministrationState s;
        s.page_scope = state.page_scope;
        s.members_page = state.members_page;
        s.grants_page = state.grants_page;
        AccessEditDraft d = draft;
        c.change(s, d);
        EXPECT_EQ(review_change_enabled(d, s), c.review) << c.what;
        EXPECT_EQ(discard_draft_enabled(d), c.discard) << c.what;
    }
}

}  // namespace
}  // namespace morvel::ui
