/*
 * Tests how an account scope is captured from a CollaborationReadState and when it stops matching
 * that state. The fixture holds one signed-in state; tests capture a scope through
 * make_account_scope_key or clone_scope_if_current, change the state in place, and ask
 * is_current_account_scope again. Whether an administration target is reachable is tested on its
 * own too, because cloning a scope depends on it. The derived fixture does the same for a remote
 * view request, which is compared with the open view. Tests change the shared state step by step,
 * so the order of lines within a test matters.
 */
#include "app/collaboration/account_scope.hpp"

#include "app/collaboration/read_samples.hpp"
#include "app/collaboration/service_transport.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace morvel {
namespace {

const ResourceId kOrg = kSampleOrganization;
const ResourceId kProject = "11111111111111111111111111111111";
const ResourceId kOtherProject = "22222222222222222222222222222222";
const ResourceId kRecording = "33333333333333333333333333333333";

Recording make_recording(const ResourceId& id, const ResourceId& project) {
    return sample_recording(id, project);
}

Project make_project(const ResourceId& id) {
    return {id, kOrg, "Lab", true};
}

class AccountScopeTest : public ::testing::Test {
  protected:
    AccountScopeTest() {
        state.service_address = validate_service_origin("https://collab.example.test").value();
        state.sign_in_credential = make_shared_access_token("token-a").value();
        state.request_generation = 7;
    }

    // Captures the present state without an administration target, so later checks depend on the
    // sign-in, the address and the generation, not on selections or views.
    SharedAccountScope unscoped() {
        auto scope = make_account_scope_key(state, std::nullopt);
        EXPECT_TRUE(scope.ok());
        return scope.value();
    }
    // Captures the present state for an administration target. This succeeds only while the target
    // is reachable, so a test must first list or select the project, or open the recording.
    SharedAccountScope cloned(const AdministrationScope& admin) {
        auto scope = clone_scope_if_current(state, admin);
        EXPECT_TRUE(scope.ok());
        return scope.value();
    }
    // Compares with the live state on each call, so the same scope can lose its validity and
    // regain it within one test.
    bool current(const SharedAccountScope& scope) const {
        return is_current_account_scope(*scope, state);
    }

    CollaborationReadState state;
};

TEST_F(AccountScopeTest, MakingAScopeNeedsServiceAndToken) {
    const auto missing = ServiceError::of(ServiceError::Kind::SignInRequired);
    // The holder is kept, not just its text, because putting back the same object is what restores
    // this sign-in.
    const SharedAccessToken token = std::exchange(state.sign_in_credential, nullptr);
    EXPECT_EQ(make_account_scope_key(state, std::nullopt).error(), missing);
    state.sign_in_credential = token;
    // The token is back by now, so the missing address alone causes the refusal.
    const auto address = std::exchange(state.service_address, std::nullopt);
    EXPECT_EQ(make_account_scope_key(state, ScopeView{}).error(), missing);
    state.service_address = address;

    const auto scope = unscoped();
    EXPECT_EQ(scope->access_token, state.sign_in_credential);  // the very holder, not a copy
    EXPECT_EQ(scope->request_generation, 7u);
    EXPECT_EQ(scope->service_address.text, "https://collab.example.test/");
}

TEST_F(AccountScopeTest, ANewSignInWithTheSameTokenTextEndsEveryScope) {
    const auto scope = unscoped();
    ASSERT_TRUE(current(scope));
    // The text is equal but the holder is new. Scopes compare the holder's identity, so signing in
    // again ends them even with an unchanged token.
    state.sign_in_credential = make_shared_access_token("token-a").value();
    EXPECT_FALSE(current(scope));
    state.sign_in_credential.reset();
    EXPECT_FALSE(current(scope));
}

TEST_F(AccountScopeTest, AnAddressChangeEndsScopesEvenWhenSwitchedBack) {
    const auto scope = unscoped();
    state.service_address->text = "https://other.example.test";
    state.request_generation += 1;
    EXPECT_FALSE(current(scope));
    // The address matches again, but the generation is now 8 against the captured 7, so the scope
    // stays ended.
    state.service_address->text = "https://collab.example.test/";
    EXPECT_FALSE(current(scope));
    // Back at generation 7 all compared values are equal again. A scope carries no mark of having
    // ended; the answer is worked out from the state each time.
    state.request_generation -= 1;
    EXPECT_TRUE(current(scope));
    state.service_address.reset();
    EXPECT_FALSE(current(scope));
}

TEST_F(AccountScopeTest, UnscopedStaysCurrentAcrossSelectionsAndViews) {
    const auto scope = unscoped();
    // The same kinds of change end a scope that has a project target, as the tests further down
    // show; without a target they are left out of the comparison.
    state.selected_project = make_project(kProject);
    state.open_remote_view = OpenRemoteView{3, make_recording(kRecording, kProject)};
    state.addressed_remote_view = 3;
    EXPECT_TRUE(current(scope));
    state.selected_project.reset();
    state.open_remote_view.reset();
    EXPECT_TRUE(current(scope));
}

TEST_F(AccountScopeTest, ProjectScopeReachability) {
    const auto project = AdministrationScope::project(kOrg, kProject);
    // Nothing is loaded or selected yet. The user is signed in, so the refusal is Unavailable and
    // not SignInRequired.
    EXPECT_FALSE(is_administration_scope_reachable(state, project));
    EXPECT_EQ(clone_scope_if_current(state, project).error(),
              ServiceError::of(ServiceError::Kind::Unavailable));

    // The target stands second, so a check of the first entry alone would miss it.
    state.loaded_projects = {make_project(kOtherProject), make_project(kProject)};
    EXPECT_TRUE(is_administration_scope_reachable(state, project));
    // The project id is in the list, but make_project puts it under kOrg; both ids have to agree.
    EXPECT_FALSE(is_administration_scope_reachable(
        state, AdministrationScope::project("99999999999999999999999999999999", kProject)));

    // With the list emptied, the selection alone must make the project reachable.
    state.loaded_projects.clear();
    state.selected_project = make_project(kProject);
    EXPECT_TRUE(is_administration_scope_reachable(state, project));
}

TEST_F(AccountScopeTest, OrganizationScopeIsNeverReachable) {
    const auto organization = AdministrationScope::organization(kOrg);
    // A project of the organization is both selected and listed here, and that still does not open
    // the organization itself.
    state.selected_project = make_project(kProject);
    state.loaded_projects = {make_project(kProject)};
    EXPECT_FALSE(is_administration_scope_reachable(state, organization));
    EXPECT_EQ(clone_scope_if_current(state, organization).error(),
              ServiceError::of(ServiceError::Kind::Unavailable));
}

TEST_F(AccountScopeTest, RecordingScopeReachability) {
    // The recording and its presenters are two kinds of target that follow the same reachability
    // rules.
    for (const auto& admin :
         {AdministrationScope::recording(kOrg, kProject, kRecording),
          AdministrationScope::recording_presenters(kOrg, kProject, kRecording)}) {
        CollaborationReadState& s = state;
        // The first pass leaves a selection and an open view behind. Clearing them makes the
        // second kind start from an unreachable target too.
        s.selected_project.reset();
        s.open_remote_view.reset();
        EXPECT_FALSE(is_administration_scope_reachable(s, admin));
        // Listed under the selected project.
        s.selected_project = make_project(kProject);
        s.loaded_recordings = {make_recording(kRecording, kProject)};
        EXPECT_TRUE(is_administration_scope_reachable(s, admin));
        // Listed, but another project is selected.
        s.selected_project = make_project(kOtherProject);
        EXPECT_FALSE(is_administration_scope_reachable(s, admin));
        // The open remote view of the recording keeps it reachable whatever the lists say.
        s.loaded_recordings.clear();
        s.loaded_projects.clear();
        s.open_remote_view = OpenRemoteView{5, make_recording(kRecording, kProject)};
        EXPECT_TRUE(is_administration_scope_reachable(s, admin));
        // The view's recording keeps its id but moves to another project, so it no longer stands
        // for the target.
        s.open_remote_view->recording.project_id = kOtherProject;
        EXPECT_FALSE(is_administration_scope_reachable(s, admin));
    }
}

TEST_F(AccountScopeTest, RecordingScopeSurvivesListChangesWhileItsViewIsOpen) {
    state.selected_project = make_project(kProject);
    state.loaded_recordings = {make_recording(kRecording, kProject)};
    state.open_remote_view = OpenRemoteView{5, make_recording(kRecording, kProject)};
    // Two routes lead to the recording at this point: the list under the selected project and the
    // open view.
    const auto scope = cloned(AdministrationScope::recording(kOrg, kProject, kRecording));
    EXPECT_TRUE(current(scope));
    // Only the open view still leads to the recording. The selection and the view id are left
    // alone, since a change of either would end the scope for another reason.
    state.loaded_recordings.clear();
    state.loaded_projects = {make_project(kOtherProject)};
    EXPECT_TRUE(current(scope));
}

TEST_F(AccountScopeTest, ScopeFollowsTheSelectedProject) {
    state.selected_project = make_project(kProject);
    const auto scope = cloned(AdministrationScope::project(kOrg, kProject));
    EXPECT_TRUE(current(scope));
    state.selected_project = make_project(kOtherProject);
    state.loaded_projects = {make_project(kProject)};  // still reachable through the list
    // Being reachable is not enough: the selection must also be the one captured with the scope.
    EXPECT_FALSE(current(scope));
    state.selected_project.reset();
    EXPECT_FALSE(current(scope));
    // A newly built project with the same ids counts as the same selection.
    state.selected_project = make_project(kProject);
    EXPECT_TRUE(current(scope));

    // Made with no selection: a later selection ends it.
    state.selected_project.reset();
    // The loaded list still holds the project, so the scope can be captured while nothing is
    // selected. That absence is captured too.
    const auto unselected = cloned(AdministrationScope::project(kOrg, kProject));
    EXPECT_TRUE(current(unselected));
    state.selected_project = make_project(kProject);
    EXPECT_FALSE(current(unselected));
}

TEST_F(AccountScopeTest, ScopeFollowsTheOpenAndAddressedRemoteViews) {
    // The list keeps the project reachable throughout, so only the view changes below can end a
    // scope.
    state.loaded_projects = {make_project(kProject)};
    const auto admin = AdministrationScope::project(kOrg, kProject);

    // Captured while no view is open, and therefore current only while none is.
    const auto closed_view = cloned(admin);
    state.open_remote_view = OpenRemoteView{4, make_recording(kRecording, kProject)};
    EXPECT_FALSE(current(closed_view));

    const auto open_view = cloned(admin);
    EXPECT_TRUE(current(open_view));
    // The recording is unchanged; view id 5 instead of the captured 4 is enough to end the scope.
    state.open_remote_view->view_id = 5;
    EXPECT_FALSE(current(open_view));
    state.open_remote_view.reset();
    EXPECT_FALSE(current(open_view));
    // With the view closed, the state again equals what this scope captured, so it is current once
    // more.
    EXPECT_TRUE(current(closed_view));

    state.addressed_remote_view = 9;
    // The addressed view is compared separately from the open one: no view is open here, yet
    // setting it ends the scope.
    EXPECT_FALSE(current(closed_view));
    const auto addressed = cloned(admin);
    EXPECT_TRUE(current(addressed));
    state.addressed_remote_view = 10;
    EXPECT_FALSE(current(addressed));
}

TEST_F(AccountScopeTest, ScopeEndsWhenItsTargetLeavesTheState) {
    state.loaded_projects = {make_project(kProject)};
    const auto scope = cloned(AdministrationScope::project(kOrg, kProject));
    // No selection or view was captured, so those still match; the scope ends because its project
    // can no longer be reached.
    state.loaded_projects.clear();
    EXPECT_FALSE(current(scope));
}

// Adds an open view and a request scope taken from the same state. Its current() hides the base
// helper of that name and checks the request instead of an account scope.
class RemoteViewScopeTest : public AccountScopeTest {
  protected:
    RemoteViewScopeTest() {
        state.open_remote_view = OpenRemoteView{8, make_recording(kRecording, kProject)};
        // The 8 must equal the id of the view opened above, or the request would never match.
        request = {state.request_generation, state.service_address->text, state.sign_in_credential,
                   8, state.open_remote_view->recording};
    }
    bool current() const { return is_current_remote_view_scope(request, state); }
    RemoteViewRequestScope request;
};

TEST_F(RemoteViewScopeTest, HoldsForTheOpenViewOfTheSameSource) {
    EXPECT_TRUE(current());
    // The recording grew and was renamed: still the same source.
    state.open_remote_view->recording.next_sequence = 40;
    // Title and next_sequence may change under a running request; epoch and stream_id may not, as
    // the next test shows.
    state.open_remote_view->recording.title = "Renamed";
    EXPECT_TRUE(current());
}

TEST_F(RemoteViewScopeTest, FailsOnAnyChangeOfContext) {
    // The state holds a running read and cannot be copied: the fields that change are kept.
    const auto generation = state.request_generation;
    const auto address = state.service_address;
    const auto token = state.sign_in_credential;
    const auto view = state.open_remote_view;
    // Lambdas without captures convert to plain function pointers, so a table can pair each change
    // with the name shown when it fails.
    const std::vector<std::pair<const char*, void (*)(CollaborationReadState&)>> changes = {
        {"generation", [](CollaborationReadState& s) { s.request_generation += 1; }},
        {"address", [](CollaborationReadState& s) { s.service_address->text += "/"; }},
        {"no address", [](CollaborationReadState& s) { s.service_address.reset(); }},
        {"new holder",
         [](CollaborationReadState& s) {
             // The new token is made from the present holder's text, so the holder is the only
             // thing that differs.
             s.sign_in_credential = make_shared_access_token(s.sign_in_credential->token()).value();
         }},
        {"signed out", [](CollaborationReadState& s) { s.sign_in_credential.reset(); }},
        {"view closed", [](CollaborationReadState& s) { s.open_remote_view.reset(); }},
        {"other view", [](CollaborationReadState& s) { s.open_remote_view->view_id = 9; }},
        {"view revoked",
         [](CollaborationReadState& s) { s.open_remote_view->recording.can_view = false; }},
        {"other epoch", [](CollaborationReadState& s) { s.open_remote_view->recording.epoch = 2; }},
        {"other stream",
         [](CollaborationReadState& s) {
             s.open_remote_view->recording.stream_id = "55555555555555555555555555555555";
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Restoring every field first leaves one change per pass. Otherwise the first change would
        // keep the scope ended and the later expectations would pass without testing anything.
        state.request_generation = generation;
        state.service_address = address;
        state.sign_in_credential = token;
        state.open_remote_view = view;
        change(state);
        EXPECT_FALSE(current());
    }
}

}  // namespace
}  // namespace morvel
