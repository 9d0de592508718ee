// The scope chooser's decisions: the details region's sections by context, when "Change scope"
// is offered, which managed projects stand under which organization, and what a click sends.
#include <gtest/gtest.h>

#include <functional>

#include "ui/collaboration/access/access_list_decisions.hpp"

namespace morvel::ui {
namespace {

using ScopeKind = AdministrationScope::Kind;
using PageKind = AdministrationPageRequest::Kind;

// Five distinct 32-character ids, each one letter repeated, so a failed comparison shows at once
// which id came back. The names do not fix the kind: kOther is an organization in most cases but a
// managed project's id in the listing test, and kTrace and kRig stand for a project in one call
// and a recording in another.
const ResourceId kAcme(32, 'a');
const ResourceId kOther(32, 'o');
const ResourceId kBench(32, 'b');
const ResourceId kRig(32, 'r');
const ResourceId kTrace(32, 't');

// The common starting state: a single page of organizations holding only Acme, which can be
// managed, with no page before or after it and Acme itself as the scope. Projects, members and
// grants are left unset, so a test adds just the difference it is about.
AdministrationState acme_selected() {
    AdministrationState state;
    state.organizations_page =
        AdministrationPage<Organization>{{}, {{kAcme, "Acme", true}}, {}, {}};
    state.page_scope = AdministrationScope::organization(kAcme);
    return state;
}

TEST(ScopeChooser, ChangeScopeIsOfferedOnlyWithAnotherScopeToGoTo) {
    // Each row makes one change to acme_selected(), whose unchanged form is the first row and
    // offers nothing. A row with true therefore shows that its single change is enough to offer
    // the button.
    const struct {
        const char* name;
        // std::function gives the lambdas, which each have a type of their own, one field type, so
        // they can stand in one array.
        std::function<void(AdministrationState&)> change;
        bool offered;
    } cases[] = {
        {"the only organization, no projects, first pages", [](AdministrationState&) {}, false},
        {"another organization on the page",
         [](AdministrationState& s) {
             // Acme is already on the page and selected, so a second organization is somewhere
             // else to go. Its false flag does not matter here, unlike the manage flag of a
             // project.
             s.organizations_page->items.push_back({kOther, "Other", false});
         },
         true},
        {"a next page of organizations",
         [](AdministrationState& s) { s.organizations_page->next_after = "n"; }, true},
        {"a later page of organizations",
         [](AdministrationState& s) { s.organizations_page->after = "p"; }, true},
        {"a managed project of the organization",
         [](AdministrationState& s) {
             // This row and the next two project rows differ only in organization id and manage
             // flag. Only kAcme with true counts; false, or kOther as the organization, leaves the
             // button out.
             s.managed_projects.projects.push_back({kBench, kAcme, "Bench", true});
         },
         true},
        {"a project of the organization without the manage flag",
         [](AdministrationState& s) {
             s.managed_projects.projects.push_back({kBench, kAcme, "Bench", false});
         },
         false},
        {"a managed project of another organization",
         [](AdministrationState& s) {
             s.managed_projects.projects.push_back({kBench, kOther, "Bench", true});
         },
         false},
        {"more managed projects to load",
         [](AdministrationState& s) { s.managed_projects.has_more = true; }, true},
        {"a later page of managed projects",
         [](AdministrationState& s) { s.managed_projects.after = kRig; }, true},
        {"a project scope",
         [](AdministrationState& s) { s.page_scope = AdministrationScope::project(kAcme, kBench); },
         true},
        {"a presenter scope",
         [](AdministrationState& s) {
             s.page_scope = AdministrationScope::recording_presenters(kAcme, kBench, kTrace);
         },
         true},
        {"no scope", [](AdministrationState& s) { s.page_scope.reset(); }, false},
    };
    // Every case gets a new state, so the changes never add up from row to row, and the row's name
    // in the message tells which one failed.
    for (const auto& c : cases) {
        AdministrationState state = acme_selected();
        c.change(state);
        EXPECT_EQ(change_scope_offered(state), c.offered) << c.name;
    }
}

// The list depends on the organization asked for and on the manage flag, while the place depends
// on whether the scope's organization is among the loaded organizations.
TEST(ScopeChooser, ManagedProjectsUnderTheirOrganizationOrAfterTheList) {
    AdministrationState state = acme_selected();
    // For kAcme, Bench and Yard pass; Rig fails on its false flag and Trace on its organization.
    // For kOther only Trace is left, which gives the size of 1 below.
    state.managed_projects.projects = {{kBench, kAcme, "Bench", true},
                                       {kRig, kAcme, "Rig (not managed)", false},
                                       {kTrace, kOther, "Trace (other organization)", true},
                                       {kOther, kAcme, "Yard", true}};
    std::vector<std::string> names;
    for (const ManagedProject* p : listed_managed_projects(state, kAcme))
        names.push_back(p->name);
    // Comparing whole vectors checks the order too: the projects must come out as they stand in
    // the state.
    EXPECT_EQ(names, (std::vector<std::string>{"Bench", "Yard"}));
    EXPECT_EQ(listed_managed_projects(state, kOther).size(), 1u);

    EXPECT_EQ(managed_projects_place(state), ManagedProjectsPlace::UnderOrganization);
    state.page_scope = AdministrationScope::project(kAcme, kBench);  // any scope kind
    EXPECT_EQ(managed_projects_place(state), ManagedProjectsPlace::UnderOrganization);
    // kOther is not among the page's organizations, so there is no row to put its projects under
    // and they go after the list.
    state.page_scope = AdministrationScope::project(kOther, kTrace);
    EXPECT_EQ(managed_projects_place(state), ManagedProjectsPlace::AfterList);
    // The scope is Acme again, but with no organizations on the page even the selected
    // organization has no row, so the answer is AfterList once more.
    state.organizations_page->items.clear();
    state.page_scope = AdministrationScope::organization(kAcme);
    EXPECT_EQ(managed_projects_place(state), ManagedProjectsPlace::AfterList);
    // Without a scope there is no organization whose projects could be listed, hence Nowhere.
    state.page_scope.reset();
    EXPECT_EQ(managed_projects_place(state), ManagedProjectsPlace::Nowhere);
}

// The click functions return the request to send, or nullopt when the target is exactly the
// current scope. The state is passed through three scopes in turn, each making a different target
// the selected one.
TEST(ScopeChooser, AClickOnTheSelectedScopeSendsNothing) {
    AdministrationState state = acme_selected();
    EXPECT_EQ(organization_click(state, kAcme), std::nullopt);
    EXPECT_EQ(organization_click(state, kOther),
              (AdministrationPageRequest{PageKind::OpenOrganization, kOther}));
    EXPECT_EQ(project_click(state, kBench),
              (AdministrationPageRequest{PageKind::OpenProjectGrants, kBench}));

    state.page_scope = AdministrationScope::project(kAcme, kBench);
    EXPECT_EQ(project_click(state, kBench), std::nullopt);
    // Acme is the organization of the current project scope but not the scope itself, so a click
    // on it is a real move back to its members.
    EXPECT_EQ(organization_click(state, kAcme),
              (AdministrationPageRequest{PageKind::OpenOrganization, kAcme}));
    EXPECT_EQ(recording_tab_click(state, kTrace, ScopeKind::RecordingGrants),
              (AdministrationPageRequest{PageKind::OpenRecordingGrants, kTrace}));

    // A recording tab is the current one only if both recording and kind match: kTrace with
    // RecordingGrants differs in kind and kRig with RecordingPresenterGrants differs in recording,
    // so both send a request.
    state.page_scope = AdministrationScope::recording_presenters(kAcme, kBench, kTrace);
    EXPECT_EQ(recording_tab_click(state, kTrace, ScopeKind::RecordingPresenterGrants),
              std::nullopt);
    EXPECT_EQ(recording_tab_click(state, kTrace, ScopeKind::RecordingGrants),
              (AdministrationPageRequest{PageKind::OpenRecordingGrants, kTrace}));
    EXPECT_EQ(recording_tab_click(state, kRig, ScopeKind::RecordingPresenterGrants),
              (AdministrationPageRequest{PageKind::OpenPresenterGrants, kRig}));
    EXPECT_TRUE(recording_tab_selected(state, kTrace, ScopeKind::RecordingPresenterGrants));
    EXPECT_FALSE(recording_tab_selected(state, kTrace, ScopeKind::RecordingGrants));
    // The presenter scope carries kBench as its project, yet the project does not count as
    // selected, because the scope's kind is not the project's.
    EXPECT_FALSE(project_selected(state, kBench));
}

TEST(ScopeChooser, TheDetailsRegionByContext) {
    struct Case {
        const char* name;
        // The context is what the window was opened on, and an empty one means the organizations
        // view. The scope is what the pages are for, and can be empty while the context is set.
        std::optional<AdministrationScope> context;
        std::optional<AdministrationScope> scope;
        bool pages;
        // Filled by position in the rows, in the order of the checks at the end: recording_tabs,
        // chooser, change_scope, members, activity.
        AccessDetailsSections expected;
    };
    const AdministrationScope acme = AdministrationScope::organization(kAcme);
    const AdministrationScope bench = AdministrationScope::project(kAcme, kBench);
    const AdministrationScope trace = AdministrationScope::recording(kAcme, kBench, kTrace);
    // For example, {false, false, true, false, true} for Bench while its pages load means that
    // "Change scope" and the activity already show, but the members wait for the pages. With Bench
    // as the context as well, "Change scope" goes away.
    const Case cases[] = {
        {"organizations, no scope", {}, {}, false, {false, true, false, false, false}},
        {"organizations, a project with its pages",
         {},
         bench,
         true,
         {false, false, true, true, true}},
        {"organizations, the only organization", {}, acme, true, {false, false, false, true, true}},
        {"organizations, pages still loading", {}, bench, false, {false, false, true, false, true}},
        {"project settings", bench, bench, true, {false, false, false, true, true}},
        {"recording access", trace, trace, true, {true, false, false, true, true}},
        {"recording access before its scope", trace, {}, false, {true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        AdministrationState state = acme_selected();
        if (c.context)
            state.selected_scope = SelectedAdministrationScope{*c.context, "Named"};
        state.page_scope = c.scope;
        // The pages are present but have no items, so the members section follows from a page
        // being loaded, not from its having rows.
        if (c.pages) {
            state.members_page = AdministrationPage<OrganizationMember>{1, {}, {}, {}};
            state.grants_page = AdministrationPage<GrantEntry>{1, {}, {}, {}};
        }
        const AccessDetailsSections s = access_details_sections(state);
        EXPECT_EQ(s.recording_tabs, c.expected.recording_tabs) << c.name;
        EXPECT_EQ(s.chooser, c.expected.chooser) << c.name;
        EXPECT_EQ(s.change_scope, c.expected.change_scope) << c.name;
        EXPECT_EQ(s.members, c.expected.members) << c.name;
        EXPECT_EQ(s.activity, c.expected.activity) << c.name;
    }
}

// The two labels differ only in the first flag, which picks "Restricted" or "Project access". The
// hint needs both an organization scope and an organization that cannot be managed.
TEST(ScopeChooser, RecordingLabelsAndTheMembershipHint) {
    EXPECT_EQ(recording_scope_label({kTrace, "Overnight", true, true}),
              "Overnight \u00b7 Restricted");
    EXPECT_EQ(recording_scope_label({kTrace, "Overnight", false, true}),
              "Overnight \u00b7 Project access");

    AdministrationState state = acme_selected();
    EXPECT_FALSE(membership_without_management(state));
    state.organizations_page->items.front().can_manage = false;
    EXPECT_TRUE(membership_without_management(state));
    // The organization's flag is still false here, so it is the project scope alone that turns the
    // hint off.
    state.page_scope = AdministrationScope::project(kAcme, kBench);
    EXPECT_FALSE(membership_without_management(state));
}

}  // namespace
}  // namespace morvel::ui
