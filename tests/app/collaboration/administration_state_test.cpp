/*
 * Drives the administration state through its public functions with gtest and checks what each
 * call leaves behind. A call gets the AdministrationState and the CollaborationReadState of the
 * sign-in, and either refuses with a ServiceError or starts a worker, which the fixture counts in
 * `spawned`. The workers here deliver nothing, so tests hand results to
 * apply_access_management_result themselves and look at the pages, notice, queued reload and
 * effects that follow. One worker can be held at a time: a test drains it before the next call
 * that starts one, or gets StillFinishing.
 */
#include "app/collaboration/administration/administration_state.hpp"

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/collaboration/administration/administration_results.hpp"
#include "app/collaboration/read_samples.hpp"
#include "app/collaboration/service_transport.hpp"
#include "poll_until.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;
using Page = AdministrationPageRequest::Kind;

const ResourceId kOrgState = kSampleOrganization;
// load() lists this organization without manage rights, as it does kOtherProjectState and
// kOtherRecording, so a case gets a refusal for lack of rights just by naming one of the three.
const ResourceId kOtherOrg = "99999999999999999999999999999999";
const ResourceId kProjectState = kSampleProject;
const ResourceId kOtherProjectState = "22222222222222222222222222222222";
const ResourceId kRecordingState = "33333333333333333333333333333333";
const ResourceId kOtherRecording = "55555555555555555555555555555555";
// The first letters give these ids a known string order, kMe before kAlice before kBob. Tests that
// use an id as a page cursor rely on it: with the cursor at kAlice, kBob lies past the loaded
// page. Some tests also pass these values where a request or mutation id is wanted; there they are
// just recognisable strings.
const ResourceId kMe = "a0000000000000000000000000000000";
const ResourceId kAlice = "b0000000000000000000000000000000";
const ResourceId kBob = "c0000000000000000000000000000000";

ServiceError error_of(Kind kind) {
    return ServiceError::of(kind);
}

// Workers of these tests start a thread that ends at once without an answer; the tests see
// that work started and can collect it.
class AdministrationTest : public ::testing::Test {
  public:
    // Builds a complete sign-in, since a snapshot key is made from `reads` and fresh_key() takes
    // its value unchecked. The generation is 3 here; raising it later makes a key taken earlier
    // stale, which is how the tests play another sign-in.
    AdministrationTest() {
        reads.service_address = validate_service_origin("https://collab.example.test").value();
        reads.sign_in_credential = make_shared_access_token("token-a").value();
        reads.request_generation = 3;
        reads.principal = Principal{kMe, "issuer", "me"};
        reads.loaded_projects = {Project{kProjectState, kOrgState, "Bench", true}};
        // Throws away the work it is given and runs an empty function on a real thread, so no
        // request is sent and no result arrives. The hook lives in state.os: a test that assigns a
        // new AdministrationState loses it and has to install it again before anything may spawn.
        state.os.spawn = [this](std::string name, std::function<void()>) {
            ++spawned;
            return platform::spawn_thread(std::move(name), [] {});
        };
    }
    // Collects a worker the test left running before the fixture's members go.
    ~AdministrationTest() override { drain(); }

    // Waits for the held worker's thread and drops it with its result.
    void drain() {
        // Polls because the thread ends in its own time. Dropping the worker does not apply a
        // result and does not touch queued_reload, so a test that has a reload queued must clear
        // that itself or later calls still count as busy. The ASSERT ends this helper, not the
        // test that called it.
        testing::poll_until(
            [&] { return !state.worker || collect_access_management_worker(state.worker); });
        ASSERT_FALSE(state.worker.has_value());
    }

    // Makes a new key object at each call, even for an unchanged sign-in. Snapshots are compared
    // by object, so a second call is enough to make a review prepared under the first one stale.
    SharedAccountScope fresh_key() { return make_account_scope_key(reads, std::nullopt).value(); }

    static OrganizationMember member(const ResourceId& id, bool active = true,
                                     bool can_manage = false) {
        OrganizationMember m;
        m.principal_id = id;
        m.issuer = "issuer";
        m.subject = id;
        m.active = active;
        m.can_manage = can_manage;
        return m;
    }

    // Organizations, managed projects and one scope's members and grants at revision 5.
    void load(AdministrationScope scope, GrantPermissions alice_grant = ProjectGrant{}) {
        // Fills the state as if its reads had been answered, without a worker. It sets the
        // snapshot, the pages and page_scope and leaves the rest alone: selected_scope,
        // queued_reload, last_error and notice from an earlier step survive it, so loops over
        // cases reset those separately.
        state.snapshot = fresh_key();
        // A page is written as revision, items, next_after, after. With both cursors empty it is
        // the first and last page at once, so a request for the next one is refused until a test
        // sets next_after. Organizations carry no revision; the scope's own pages below do.
        state.organizations_page = AdministrationPage<Organization>{
            std::nullopt,
            {{kOrgState, "Acme", true}, {kOtherOrg, "Other", false}},
            std::nullopt,
            std::nullopt};
        state.managed_projects = {{{kProjectState, kOrgState, "Bench", true},
                                   {kOtherProjectState, kOrgState, "Field", false}},
                                  std::nullopt,
                                  false};
        // Covers the three kinds of member the tests need: the operator as an active manager,
        // Alice active without manage rights, and Bob inactive. The revision must equal that of
        // the grants page, or prepare_access_change answers Conflict.
        state.members_page = AdministrationPage<OrganizationMember>{
            5,
            {member(kMe, true, true), member(kAlice), member(kBob, false)},
            std::nullopt,
            std::nullopt};
        // Alice has the one grant entry. Its type is the caller's to choose, and it defaults to a
        // project grant whatever the scope is, so tests on a recording scope pass a
        // RecordingGrant.
        state.grants_page =
            AdministrationPage<GrantEntry>{5, {{kAlice, alice_grant}}, std::nullopt, std::nullopt};
        state.recordings_page = AdministrationPage<ManagedRecording>{
            5,
            {{kRecordingState, "Run 1", false, true}, {kOtherRecording, "Run 2", false, false}},
            std::nullopt,
            std::nullopt};
        state.page_scope = std::move(scope);
    }

    CollaborationReadState reads;
    AdministrationState state;
    int spawned = 0;
};

// ---- page navigation

struct AdmissionCase {
    const char* name;
    // Brings a freshly reset state into the situation under test. It is a free function on the
    // fixture, which is why the fixture keeps its members public.
    std::function<void(AdministrationTest&)> setup;
    AdministrationPageRequest request;
    ServiceError expected;
};

// A refusal has to come before any change: the scope, the pages and the snapshot stay as they were
// and no thread is started. The screens can then go on showing what was loaded.
TEST_F(AdministrationTest, RefusedPageRequestsLeaveTheStateAsItWas) {
    const auto none = [](AdministrationTest&) {};
    const auto project = [](AdministrationTest& t) {
        t.load(AdministrationScope::project(kOrgState, kProjectState));
    };
    // A selected recording confines navigation to that recording. Its organization, its project, a
    // sibling recording and the next pages of the wider lists are answered with AccessDenied,
    // although load() has put the organization, project and sibling in the loaded lists.
    const auto selected_recording = [](AdministrationTest& t) {
        const auto scope =
            AdministrationScope::recording(kOrgState, kProjectState, kRecordingState);
        t.load(scope, RecordingGrant{});
        t.state.selected_scope = SelectedAdministrationScope{scope, "Bench / Run 1"};
    };
    const auto choose = ServiceError::invalid(kChooseAdministrationScopeFirst);
    // The answer when a list has no further page, whether its page is loaded without a next cursor
    // or not loaded at all. Managed projects differ: they go by has_more and answer Unavailable.
    const auto no_next = ServiceError::invalid(kNoNextAdministrationPage);
    const std::vector<AdmissionCase> cases = {
        {"no snapshot", none, {Page::NextMembers, {}}, error_of(Kind::SignInRequired)},
        {"stale snapshot",
         [&](AdministrationTest& t) {
             // load() takes its key at the current generation, so raising the generation
             // afterwards is what makes it stale; the other order would give a current key.
             // `reads` is not reset between cases, and the later ones still work because their
             // load() takes a key at the raised value.
             project(t);
             ++t.reads.request_generation;
         },
         {Page::ReloadScope, {}},
         error_of(Kind::SignInRequired)},
        {"selected: members",
         selected_recording,
         {Page::OpenOrganization, kOrgState},
         error_of(Kind::AccessDenied)},
        {"selected: project",
         selected_recording,
         {Page::OpenProjectGrants, kProjectState},
         error_of(Kind::AccessDenied)},
        {"selected: another recording",
         selected_recording,
         {Page::OpenRecordingGrants, kOtherRecording},
         error_of(Kind::AccessDenied)},
        {"selected: next recordings",
         selected_recording,
         {Page::NextProjectRecordings, {}},
         error_of(Kind::AccessDenied)},
        {"selected: next organizations",
         selected_recording,
         {Page::NextOrganizations, {}},
         error_of(Kind::AccessDenied)},
        {"reload waiting",
         [&](AdministrationTest& t) {
             // A reload waiting its turn counts as running work even with no worker held, so the
             // request is refused as StillFinishing before the next cursor of the grants is looked
             // at.
             project(t);
             t.state.queued_reload = AdministrationScope::project(kOrgState, kProjectState);
         },
         {Page::NextGrants, {}},
         error_of(Kind::StillFinishing)},
        {"organization not listed",
         project,
         {Page::OpenOrganization, kRecordingState},
         error_of(Kind::Unavailable)},
        {"project not manageable",
         project,
         {Page::OpenProjectGrants, kOtherProjectState},
         error_of(Kind::Unavailable)},
        {"recording without scope",
         [&](AdministrationTest& t) {
             // The recording is still listed in the loaded page, but without a page scope there is
             // no organization and project to open it under. The next case keeps the list as well
             // and shows an organization scope, which names no project, and gets Unavailable.
             project(t);
             t.state.page_scope.reset();
         },
         {Page::OpenRecordingGrants, kRecordingState},
         choose},
        {"recording under organization",
         [&](AdministrationTest& t) { t.load(AdministrationScope::organization(kOrgState)); },
         {Page::OpenPresenterGrants, kRecordingState},
         error_of(Kind::Unavailable)},
        {"recording not manageable",
         project,
         {Page::OpenRecordingGrants, kOtherRecording},
         error_of(Kind::Unavailable)},
        {"next organizations", project, {Page::NextOrganizations, {}}, no_next},
        {"next managed projects",
         project,
         {Page::NextManagedProjects, {}},
         error_of(Kind::Unavailable)},
        {"next members without scope",
         [&](AdministrationTest& t) {
             project(t);
             t.state.page_scope.reset();
         },
         {Page::NextMembers, {}},
         choose},
        {"next members", project, {Page::NextMembers, {}}, no_next},
        {"next grants", project, {Page::NextGrants, {}}, no_next},
        {"next recordings",
         [&](AdministrationTest& t) {
             project(t);
             t.state.recordings_page.reset();
         },
         {Page::NextProjectRecordings, {}},
         no_next},
        {"audit without scope",
         [&](AdministrationTest& t) {
             // The audit needs a scope the operator manages. Having no scope gives AccessDenied
             // here, not the request to choose a scope that members and recordings give.
             project(t);
             t.state.page_scope.reset();
         },
         {Page::FirstAuditEvents, {}},
         error_of(Kind::AccessDenied)},
        {"activity of an unmanaged organization",
         [&](AdministrationTest& t) { t.load(AdministrationScope::organization(kOtherOrg)); },
         {Page::FirstActivityEvents, {}},
         error_of(Kind::AccessDenied)},
        {"next audit", project, {Page::NextAuditEvents, {}}, no_next},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state clears what the last case set, and drops the spawn hook with it. Without the
        // hook put back below, a request wrongly let through would start a real worker instead of
        // raising `spawned`.
        state = AdministrationState{};
        state.os.spawn = [this](std::string name, std::function<void()>) {
            ++spawned;
            return platform::spawn_thread(std::move(name), [] {});
        };
        spawned = 0;
        c.setup(*this);
        // The copies are taken after setup, since setup itself changes the state; what is compared
        // below is the effect of the refused request alone.
        const auto scope = state.page_scope;
        const auto grants = state.grants_page;
        const auto recordings = state.recordings_page;
        const auto snapshot = state.snapshot;
        auto result = request_administration_page(state, reads, c.request);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_EQ(spawned, 0);
        EXPECT_EQ(state.page_scope, scope);
        EXPECT_EQ(state.grants_page, grants);
        EXPECT_EQ(state.recordings_page, recordings);
        EXPECT_EQ(state.snapshot, snapshot);
    }
}

TEST_F(AdministrationTest, FirstReloadIsARefreshAndNextPagesKeepTheLoadedPages) {
    // ReloadScope with no snapshot is let through, where the NextMembers request of the test above
    // was refused: it makes the snapshot itself and starts the first read.
    ASSERT_TRUE(request_administration_page(state, reads, {Page::ReloadScope, {}}).ok());
    EXPECT_EQ(spawned, 1);
    ASSERT_TRUE(state.snapshot);
    EXPECT_FALSE(state.snapshot->view.has_value());
    drain();

    load(AdministrationScope::project(kOrgState, kProjectState));
    // With a next cursor the same request that was refused as having no next page is accepted. The
    // old pages stay until the answer comes, so the screen does not go blank while the next page
    // is read.
    state.grants_page->next_after = kAlice;
    ASSERT_TRUE(request_administration_page(state, reads, {Page::NextGrants, {}}).ok());
    EXPECT_EQ(spawned, 2);
    EXPECT_TRUE(state.members_page && state.grants_page && state.recordings_page);
    drain();

    // Within a selected recording scope, its own presenter grants may be opened.
    state.selected_scope = SelectedAdministrationScope{
        AdministrationScope::recording(kOrgState, kProjectState, kRecordingState), "Bench / Run 1"};
    // The selected scope is a recording, so the sign-in also has that recording and its project
    // loaded. The snapshot taken for the request then carries a view, unlike the one after the
    // first reload, whose view is empty.
    reads.loaded_recordings = {sample_recording(kRecordingState)};
    reads.selected_project = reads.loaded_projects.front();
    ASSERT_TRUE(
        request_administration_page(state, reads, {Page::OpenPresenterGrants, kRecordingState})
            .ok());
    EXPECT_EQ(state.page_scope,
              AdministrationScope::recording_presenters(kOrgState, kProjectState, kRecordingState));
    ASSERT_TRUE(state.snapshot->view.has_value());
}

// Reloading the shown scope reads the organizations first, and the scope once they are in,
// when they are unread outside a project or recording context; otherwise it reads the scope.
TEST_F(AdministrationTest, ReloadReadsUnreadOrganizationsBeforeTheScopeOutsideAContext) {
    const auto members = AdministrationScope::organization(kOrgState);
    const auto project = AdministrationScope::project(kOrgState, kProjectState);
    struct ReloadCase {
        const char* name;
        AdministrationScope scope;
        bool organizations_read;
        bool selected;
        bool organizations_first;
    };
    // Both kinds of reload start one worker, so the count cannot tell them apart. What does is
    // queued_reload: with the organizations unread it holds the scope to be read afterwards, and
    // otherwise it is empty. The last case has unread organizations too, but a selected project
    // makes the reload go straight to the scope.
    const std::vector<ReloadCase> cases = {
        {"membership, organizations unread", members, false, false, true},
        {"project, organizations unread", project, false, false, true},
        {"membership, organizations read", members, true, false, false},
        {"selected project, organizations unread", project, false, true, false},
    };
    for (const ReloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        state = AdministrationState{};
        state.os.spawn = [this](std::string name, std::function<void()>) {
            ++spawned;
            return platform::spawn_thread(std::move(name), [] {});
        };
        spawned = 0;
        load(c.scope);
        // load() fills the organizations in every case, so an unread list is made by dropping it
        // again.
        if (!c.organizations_read)
            state.organizations_page.reset();
        if (c.selected)
            state.selected_scope = SelectedAdministrationScope{c.scope, "Bench"};
        ASSERT_TRUE(request_administration_page(state, reads, {Page::ReloadScope, {}}).ok());
        EXPECT_EQ(spawned, 1);
        EXPECT_EQ(state.page_scope, c.scope);
        EXPECT_EQ(state.queued_reload,
                  c.organizations_first ? std::optional(c.scope) : std::nullopt);
        drain();
    }
}

// An organizations read that cannot start (no thread to be had) leaves the state's error, so
// the screens show it with "Reload teams" instead of waiting on a read that never left.
TEST_F(AdministrationTest, AnOrganizationsReadThatCannotStartIsTheStatesError) {
    // The return type is spelled out because the lambda returns nothing but an error, which has to
    // convert to the Result that the hook promises.
    state.os.spawn = [this](std::string,
                            std::function<void()>) -> Result<WorkerHandle<void>, std::string> {
        ++spawned;
        return err(std::string("no thread"));
    };
    EXPECT_FALSE(refresh_administration(state, reads).ok());
    EXPECT_FALSE(state.organizations_page);
    ASSERT_TRUE(state.last_error);
    EXPECT_EQ(state.last_error->kind, ServiceError::Kind::WorkerStopped);

    // The second way to the same failure: a reload of a shown scope, which reads the unread
    // organizations first. last_error is cleared before it so that the check below cannot pass on
    // the error left by the refresh.
    load(AdministrationScope::organization(kOrgState));
    state.organizations_page.reset();
    state.last_error.reset();
    EXPECT_FALSE(request_administration_page(state, reads, {Page::ReloadScope, {}}).ok());
    ASSERT_TRUE(state.last_error);
    EXPECT_EQ(state.last_error->kind, ServiceError::Kind::WorkerStopped);
}

TEST_F(AdministrationTest, RecordingsPageSurvivesOnlyAMoveWithinTheProject) {
    load(AdministrationScope::project(kOrgState, kProjectState));
    // Empty values are enough here: the test needs them present, so that their removal on a change
    // of scope can be seen.
    state.unknown_outcome_change = SubmittedAccessChange{};
    state.last_receipt = Applied{};
    const auto recordings = state.recordings_page;
    // Moves from the project to one of its recordings. The recordings list belongs to the project
    // and is still true there, so it stays. Members, grants, the change of unknown outcome and the
    // last receipt belong to the scope being left and go.
    ASSERT_TRUE(
        request_administration_page(state, reads, {Page::OpenRecordingGrants, kRecordingState})
            .ok());
    EXPECT_EQ(state.page_scope,
              AdministrationScope::recording(kOrgState, kProjectState, kRecordingState));
    EXPECT_EQ(state.recordings_page, recordings);
    EXPECT_FALSE(state.grants_page || state.members_page || state.unknown_outcome_change ||
                 state.last_receipt);
    drain();

    // Gives the operator manage rights on the second project, without which the request below is
    // refused as Unavailable. The recordings list is then dropped, since it is the first
    // project's.
    state.managed_projects.projects[1].can_manage = true;
    ASSERT_TRUE(
        request_administration_page(state, reads, {Page::OpenProjectGrants, kOtherProjectState})
            .ok());
    EXPECT_EQ(state.page_scope, AdministrationScope::project(kOrgState, kOtherProjectState));
    EXPECT_FALSE(state.recordings_page.has_value());
    drain();

    // Managed projects are continued by has_more and not by a cursor on a loaded page. Setting it
    // is all this request needs, even though the list itself has not changed.
    state.managed_projects.has_more = true;
    ASSERT_TRUE(request_administration_page(state, reads, {Page::NextManagedProjects, {}}).ok());
}

// ---- open, refresh, reset, rewind

TEST_F(AdministrationTest, OpeningAScopeNamesItAndRepeatsAsANoOpWhileLoading) {
    // A scope can be opened from outside as a project or a recording. Organizations and presenter
    // grants are reached by page requests once the administration is open.
    for (const auto& refused :
         {AdministrationScope::organization(kOrgState),
          AdministrationScope::recording_presenters(kOrgState, kProjectState, kRecordingState)}) {
        ASSERT_FALSE(open_administration_scope(state, reads, refused).ok());
    }
    // A recording that is neither listed nor open in a remote view.
    const auto recording_scope =
        AdministrationScope::recording(kOrgState, kProjectState, kRecordingState);
    auto opened = open_administration_scope(state, reads, recording_scope);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), error_of(Kind::Unavailable));
    // The recording is looked up before anything is set, so a refused open leaves neither a
    // snapshot nor a selected scope behind.
    EXPECT_FALSE(state.snapshot || state.selected_scope);
    EXPECT_EQ(spawned, 0);

    // The recording becomes known through the sign-in's selected project and its loaded
    // recordings. The display name is put together from the two: the project's name, then the
    // recording's.
    reads.selected_project = Project{kProjectState, kOrgState, "Bench", true};
    reads.loaded_recordings = {sample_recording(kRecordingState)};
    ASSERT_TRUE(open_administration_scope(state, reads, recording_scope).ok());
    ASSERT_TRUE(state.selected_scope);
    EXPECT_EQ(state.selected_scope->display_name, "Bench / Bench run");
    EXPECT_EQ(state.page_scope, recording_scope);
    EXPECT_EQ(spawned, 1);

    // Opening the scope that is already loading succeeds and starts nothing, so a repeated click
    // is harmless. Another scope, or a refresh, is refused as StillFinishing until the worker is
    // gone.
    EXPECT_TRUE(open_administration_scope(state, reads, recording_scope).ok());
    EXPECT_EQ(spawned, 1);
    const auto project_scope = AdministrationScope::project(kOrgState, kProjectState);
    EXPECT_EQ(open_administration_scope(state, reads, project_scope).error(),
              error_of(Kind::StillFinishing));
    EXPECT_EQ(refresh_administration(state, reads).error(), error_of(Kind::StillFinishing));
    drain();

    // Once the worker is collected another scope may replace the selected one. A project is named
    // by itself, with no second part.
    ASSERT_TRUE(open_administration_scope(state, reads, project_scope).ok());
    EXPECT_EQ(state.selected_scope->display_name, "Bench");
}

// A refresh of the same sign-in keeps the team request and the scope whose pages were shown,
// which is read again after the organizations; another sign-in keeps neither.
TEST_F(AdministrationTest, RefreshKeepsTheTeamRequestAndScopeOfTheSameSignInOnly) {
    // kMe serves here as the remembered request id. A repeat of the same team request can be sent
    // under that id, so a refresh must not lose it while the sign-in is the same.
    const auto remembered =
        RememberedRequestId<TeamOperation>{{TeamOperation::CreateOrganization{{}, "Acme"}}, kMe};
    const auto project = AdministrationScope::project(kOrgState, kProjectState);
    load(project);
    state.remembered_team_request = remembered;
    // The scope is kept twice: in page_scope as what is shown, and in queued_reload as what to
    // read once the organizations are in. The pages themselves are dropped at once.
    ASSERT_TRUE(refresh_administration(state, reads).ok());
    ASSERT_TRUE(state.remembered_team_request);
    EXPECT_EQ(state.remembered_team_request->id, kMe);
    EXPECT_EQ(state.page_scope, project);
    EXPECT_EQ(state.queued_reload, project);
    EXPECT_FALSE(state.organizations_page || state.grants_page || state.members_page);
    // A refresh already running in the organization context: refused, nothing more started.
    ASSERT_FALSE(state.selected_scope);
    const auto again = refresh_administration(state, reads);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), error_of(Kind::StillFinishing));
    EXPECT_EQ(spawned, 1);
    drain();

    // Raising the generation makes this another sign-in. The queued reload is cleared by hand
    // because drain() leaves it in place and it would still count as running work, so the refresh
    // would be refused.
    ++reads.request_generation;
    state.queued_reload.reset();
    ASSERT_TRUE(refresh_administration(state, reads).ok());
    EXPECT_FALSE(state.remembered_team_request.has_value());
    EXPECT_FALSE(state.page_scope || state.queued_reload);
    drain();

    // Without a credential the refresh fails and also gives up the snapshot.
    // renew_administration_snapshot, tested below, fails in the same situation but keeps the old
    // one.
    reads.sign_in_credential.reset();
    EXPECT_EQ(refresh_administration(state, reads).error(), error_of(Kind::SignInRequired));
    EXPECT_FALSE(state.snapshot);
}

TEST_F(AdministrationTest, ResetCancelsTheWorkerAndRewindReturnsToTheSelectedScope) {
    ASSERT_TRUE(refresh_administration(state, reads).ok());
    // Holds its own reference to the flag, to read it after the reset. Reset cancels the worker
    // but keeps holding it, because its thread still has to be collected; drain() does that next.
    const auto cancel = state.worker->cancel;
    reset_administration_state(state);
    EXPECT_TRUE(is_cancelled(*cancel));
    EXPECT_TRUE(state.worker.has_value());
    EXPECT_FALSE(state.snapshot);
    drain();

    reads.selected_project = Project{kProjectState, kOrgState, "Bench", true};
    const auto selected = AdministrationScope::project(kOrgState, kProjectState);
    // The pages shown are those of a recording while the project is the selected scope, so a
    // rewind has somewhere to go back to.
    load(AdministrationScope::recording(kOrgState, kProjectState, kRecordingState));
    state.selected_scope = SelectedAdministrationScope{selected, "Bench"};
    state.notice = kProjectCreatedNotice;
    state.team_error = error_of(Kind::Conflict);
    const auto before = state.snapshot;
    // The rewind returns page_scope to the selected scope, drops the pages and notices and takes a
    // new snapshot. It starts no read: the one worker counted below is from the refresh at the top
    // of the test.
    ASSERT_TRUE(rewind_administration_view(state, reads).ok());
    EXPECT_EQ(state.page_scope, selected);
    EXPECT_FALSE(state.organizations_page || state.grants_page || state.recordings_page ||
                 state.notice || state.team_error);
    EXPECT_TRUE(state.managed_projects.projects.empty());
    ASSERT_TRUE(state.snapshot);
    EXPECT_NE(state.snapshot, before);
    EXPECT_EQ(spawned, 1);

    // Renewing fails without a sign-in and keeps the old snapshot.
    const auto kept = state.snapshot;
    reads.sign_in_credential.reset();
    EXPECT_FALSE(renew_administration_snapshot(state, reads).ok());
    EXPECT_EQ(state.snapshot, kept);
}

// A state dropped with its worker still running (the program closing) cancels that worker.
TEST(AdministrationStateDrop, DroppingTheStateCancelsItsWorker) {
    // Kept outside the block so that it outlives the state and can be read after the state is
    // destroyed. The check inside the block shows that it was not already set.
    const SharedCancelFlag cancel = make_cancel_flag();
    {
        AdministrationState state;
        auto [sender, receiver] = make_channel<AccessManagementResult>(1);
        auto thread = spawn_worker(std::string(kAccessManagementThreadName), [] {});
        ASSERT_TRUE(thread.ok());
        // The worker is put together by hand, without the fixture, whose drain() would collect it
        // first. Here the state must be destroyed while it still holds a worker.
        state.worker =
            AccessManagementWorker{std::move(receiver), nullptr, cancel, std::move(thread).value()};
        EXPECT_FALSE(is_cancelled(*cancel));
    }
    EXPECT_TRUE(is_cancelled(*cancel));
}

// ---- reviewed changes

TEST_F(AdministrationTest, AReviewFollowsTheRuleAndTheLoadedRevision) {
    struct Case {
        const char* name;
        AdministrationScope scope;
        GrantPermissions proposed;
        std::function<void(AdministrationTest&)> alter;
        std::optional<ServiceError> expected;
    };
    // The answer for a proposal that contradicts itself or does not fit the kind of scope, such as
    // download without view or a membership proposed on a project.
    const auto rule = ServiceError::invalid(kAccessChangeRuleText);
    const auto project = AdministrationScope::project(kOrgState, kProjectState);
    const auto members = AdministrationScope::organization(kOrgState);
    const auto presenters =
        AdministrationScope::recording_presenters(kOrgState, kProjectState, kRecordingState);
    const auto keep = [](AdministrationTest&) {};
    // A ProjectGrant reads publish, view, download, manage; a RecordingGrant view, download; a
    // membership active, manage. So ProjectGrant{false, false, true, false} is download without
    // view and breaks the rule, while {false, true, false, false} is plain read access and passes.
    const std::vector<Case> cases = {
        {"download without view", project, ProjectGrant{false, false, true, false}, keep, rule},
        {"membership on a project", project, OrganizationMembership{true, false}, keep, rule},
        {"inactive manager", members, OrganizationMembership{false, true}, keep, rule},
        {"recording download without view",
         AdministrationScope::recording(kOrgState, kProjectState, kRecordingState),
         RecordingGrant{false, true}, keep, rule},
        {"presenter passes", presenters, PresenterGrant{true}, keep, std::nullopt},
        {"project read", project, ProjectGrant{false, true, false, false}, keep, std::nullopt},
        {"unmanaged organization", AdministrationScope::organization(kOtherOrg),
         OrganizationMembership{true, false}, keep, error_of(Kind::AccessDenied)},
        {"revisions differ", project, ProjectGrant{},
         [](AdministrationTest& t) { t.state.members_page->revision = 6; },
         error_of(Kind::Conflict)},
        {"no revision", project, ProjectGrant{},
         [](AdministrationTest& t) {
             // Clearing both revisions leaves them equal, yet the review is refused: a change must
             // name the revision it was made against, and here there is none to name.
             t.state.members_page->revision.reset();
             t.state.grants_page->revision.reset();
         },
         error_of(Kind::Conflict)},
        {"failed load", project, ProjectGrant{},
         [](AdministrationTest& t) { t.state.last_error = error_of(Kind::TimedOut); },
         error_of(Kind::Conflict)},
        {"worker running", project, ProjectGrant{},
         [](AdministrationTest& t) { t.state.queued_reload = t.state.page_scope; },
         error_of(Kind::StillFinishing)},
        {"no page scope", project, ProjectGrant{},
         [](AdministrationTest& t) { t.state.page_scope.reset(); }, error_of(Kind::Unavailable)},
        {"signed out", project, ProjectGrant{},
         [](AdministrationTest& t) { ++t.reads.request_generation; },
         error_of(Kind::SignInRequired)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // load() comes before alter, so each case starts from good pages at revision 5 and spoils
        // one thing. In the failed load case the pages stay intact and last_error alone stops the
        // review.
        load(c.scope);
        c.alter(*this);
        auto change = prepare_access_change(state, reads, kAlice, c.proposed);
        if (c.expected) {
            ASSERT_FALSE(change.ok());
            EXPECT_EQ(change.error(), *c.expected);
        } else {
            ASSERT_TRUE(change.ok());
            // The review carries the revision of the pages it was made from.
            // is_access_change_current compares it later with what is loaded, so a review cannot
            // be applied to grants that have moved on.
            EXPECT_EQ(change->expected_revision, 5u);
            EXPECT_EQ(change->member.principal_id, kAlice);
            EXPECT_TRUE(is_access_change_current(state, reads, *change));
        }
        // load() would not clear the last_error or queued_reload that some cases set, and either
        // would make the next review fail. A new state does, at the price of installing the spawn
        // hook again.
        state = AdministrationState{};
        state.os.spawn = [this](std::string name, std::function<void()>) {
            ++spawned;
            return platform::spawn_thread(std::move(name), [] {});
        };
        // `reads` is not part of the state and outlives the reset, so the generation raised by the
        // signed out case is put back separately.
        reads.request_generation = 3;
    }
    // The id is not among the loaded members, and a change can be prepared for a listed member
    // only.
    load(AdministrationScope::project(kOrgState, kProjectState));
    EXPECT_EQ(prepare_access_change(state, reads, kRecordingState, ProjectGrant{}).error(),
              error_of(Kind::Unavailable));
}

TEST_F(AdministrationTest, TitlesNameTheScope) {
    load(AdministrationScope::recording(kOrgState, kProjectState, kRecordingState),
         RecordingGrant{});
    // The title joins the names of the organization, the project and the recording as the loaded
    // pages give them.
    EXPECT_EQ(prepare_access_change(state, reads, kAlice, RecordingGrant{true, false})->title,
              "Acme / Bench / Run 1");
    // Where a list no longer holds the project or recording, its id takes the place of the name.
    // The organization is still listed, so its name is used as it now reads.
    state.recordings_page.reset();
    state.managed_projects.projects.clear();
    state.organizations_page->items.front().name = "Renamed";
    EXPECT_EQ(prepare_access_change(state, reads, kAlice, RecordingGrant{})->title,
              "Renamed / " + kProjectState + " / " + kRecordingState);
    // With a selected scope the title is the organization's id followed by the display name of
    // that scope. The loaded organization name is not used, nor is the recording that page_scope
    // points to.
    state.selected_scope = SelectedAdministrationScope{
        AdministrationScope::project(kOrgState, kProjectState), "Bench"};
    EXPECT_EQ(prepare_access_change(state, reads, kAlice, RecordingGrant{})->title,
              kOrgState + " / Bench");
}

TEST_F(AdministrationTest, AReviewGoesStaleWithItsSnapshotObject) {
    load(AdministrationScope::project(kOrgState, kProjectState));
    auto change =
        prepare_access_change(state, reads, kAlice, ProjectGrant{false, true, false, false});
    ASSERT_TRUE(change.ok());
    // The same sign-in and revision under another snapshot object, as after a refresh.
    state.snapshot = fresh_key();
    // Nothing about the account or the revision differs; the snapshot is another object, and that
    // alone makes the review stale. Submitting checks this again itself, so a caller that skips
    // the check gets Conflict and no worker starts.
    EXPECT_FALSE(is_access_change_current(state, reads, *change));
    EXPECT_EQ(submit_access_change(state, reads, *change).error(), error_of(Kind::Conflict));
    EXPECT_EQ(spawned, 0);

    change = prepare_access_change(state, reads, kAlice, ProjectGrant{false, true, false, false});
    // The review expects revision 5, so at 6 it is no longer current. Putting 5 back makes it
    // usable again: the check reads the loaded page at the moment of asking, and no mark is left
    // on the change.
    state.grants_page->revision = 6;
    EXPECT_FALSE(is_access_change_current(state, reads, *change));
    state.grants_page->revision = 5;

    // An older change of unknown outcome, kept under the mutation id kBob. Submitting a new change
    // drops it, so from then on there is nothing older to retry.
    state.unknown_outcome_change = SubmittedAccessChange{*change, kBob};
    ASSERT_TRUE(submit_access_change(state, reads, *change).ok());
    EXPECT_FALSE(state.unknown_outcome_change);
    EXPECT_EQ(spawned, 1);
    EXPECT_EQ(submit_access_change(state, reads, *change).error(), error_of(Kind::StillFinishing));
}

TEST_F(AdministrationTest, RetryNeedsACurrentKeptChange) {
    // The refusals come in order: without a snapshot the operator has to sign in, and with one but
    // no kept change the answer is Conflict.
    EXPECT_EQ(retry_unknown_outcome_change(state, reads).error(), error_of(Kind::SignInRequired));
    load(AdministrationScope::project(kOrgState, kProjectState));
    EXPECT_EQ(retry_unknown_outcome_change(state, reads).error(), error_of(Kind::Conflict));
    auto change =
        prepare_access_change(state, reads, kAlice, ProjectGrant{false, true, false, false});
    state.unknown_outcome_change = SubmittedAccessChange{*change, kBob};
    // A retry sends the kept change as it was, so it is held to the revision it was prepared
    // against: 5 expected against 7 loaded is refused, and 5 against 5 goes out.
    state.grants_page->revision = 7;
    EXPECT_EQ(retry_unknown_outcome_change(state, reads).error(), error_of(Kind::Conflict));
    state.grants_page->revision = 5;
    ASSERT_TRUE(retry_unknown_outcome_change(state, reads).ok());
    EXPECT_EQ(spawned, 1);
    // Unlike a new submission, a retry keeps the change while its worker runs, under the mutation
    // id it first had. Should this attempt be lost as well, it can be tried once more under the
    // same id.
    ASSERT_TRUE(state.unknown_outcome_change);
    EXPECT_EQ(state.unknown_outcome_change->mutation_id, kBob);
    EXPECT_EQ(retry_unknown_outcome_change(state, reads).error(), error_of(Kind::StillFinishing));
}

TEST_F(AdministrationTest, FindLoadedGrantKeepsToThePageBounds) {
    load(AdministrationScope::project(kOrgState, kProjectState),
         ProjectGrant{false, true, false, false});
    // The page holds the principals after "a" up to and including "b1", compared as strings. So
    // "a" is off the page, "a0" and "b1" are on it, and "b10" sorts after "b1" and is off it
    // again.
    state.grants_page->after = "a";
    state.grants_page->next_after = "b1";
    struct Case {
        ResourceId principal;
        // On the page without a grant means the principal has none. Off the page means that
        // nothing is known, and a caller must not read it as no access.
        bool on_page;
        bool has_grant;
    };
    for (const Case& c : std::vector<Case>{{"a", false, false},
                                           {"a0", true, false},
                                           {kAlice, true, true},
                                           {"b1", true, false},
                                           {"b", true, false},
                                           {"b10", false, false}}) {
        SCOPED_TRACE(c.principal);
        const auto found = find_loaded_grant(state, c.principal);
        EXPECT_EQ(found.on_page, c.on_page);
        EXPECT_EQ(found.permissions.has_value(), c.has_grant);
    }
    // On the last page everything after the cursor is on it.
    state.grants_page->after.reset();
    state.grants_page->next_after.reset();
    EXPECT_TRUE(find_loaded_grant(state, kAlice).permissions.has_value());
    // The grants page is still loaded, but the scope is now an organization, and find_loaded_grant
    // reports nothing as found there.
    state.page_scope = AdministrationScope::organization(kOrgState);
    EXPECT_FALSE(find_loaded_grant(state, kAlice).on_page);
}

TEST_F(AdministrationTest, QuickProjectAccessChange) {
    struct Case {
        const char* name;
        std::optional<GrantPermissions> grant;  // Alice's, none: no entry
        ProjectAccessLevel level;
        std::optional<ServiceError> expected;
    };
    // The quick change knows three levels: no access, view, and view with publish. A present grant
    // that fits none of them, because it has manage or download or publishes without view, is
    // refused rather than flattened to a level.
    const std::vector<Case> cases = {
        {"read without grant", std::nullopt, ProjectAccessLevel::Read, std::nullopt},
        {"write from read", ProjectGrant{false, true, false, false}, ProjectAccessLevel::Write,
         std::nullopt},
        {"no access from write", ProjectGrant{true, true, false, false},
         ProjectAccessLevel::NoAccess, std::nullopt},
        {"manager", ProjectGrant{false, true, false, true}, ProjectAccessLevel::Read,
         error_of(Kind::AccessDenied)},
        {"downloader", ProjectGrant{false, true, true, false}, ProjectAccessLevel::Read,
         error_of(Kind::AccessDenied)},
        {"publish without view", ProjectGrant{true, false, false, false}, ProjectAccessLevel::Read,
         error_of(Kind::AccessDenied)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is reused between cases here, so the worker of the last accepted change must
        // go first, or this one is refused as StillFinishing.
        drain();
        load(AdministrationScope::project(kOrgState, kProjectState));
        if (c.grant)
            state.grants_page->items = {{kAlice, *c.grant}};
        else
            state.grants_page->items.clear();
        // Shows whether the notice survives: an accepted change clears it when the worker starts,
        // and a refused one leaves it standing.
        state.notice = kProjectCreatedNotice;
        const int before = spawned;
        auto result = change_member_project_access(state, reads, kProjectState, kAlice, c.level);
        if (c.expected) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), *c.expected);
            EXPECT_EQ(spawned, before);
            EXPECT_TRUE(state.notice.has_value());
        } else {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(spawned, before + 1);
            EXPECT_FALSE(state.notice.has_value());
        }
    }
    drain();
    load(AdministrationScope::project(kOrgState, kProjectState));
    // The grants loaded are those of the first project and say nothing about another one, so the
    // request is a Conflict.
    EXPECT_EQ(change_member_project_access(state, reads, kOtherProjectState, kAlice,
                                           ProjectAccessLevel::Read)
                  .error(),
              error_of(Kind::Conflict));
    // Bob has no grant, as Alice in the first case, but he is an inactive member and cannot be
    // given access this way.
    EXPECT_EQ(
        change_member_project_access(state, reads, kProjectState, kBob, ProjectAccessLevel::Read)
            .error(),
        error_of(Kind::AccessDenied));
    // Now the page ends at kAlice and kBob sorts after it, so whether he has a grant is unknown.
    // The answer changes from AccessDenied to asking for the grant to be found first, which shows
    // that the page bounds are checked before the member's activity.
    state.grants_page->next_after = kAlice;
    EXPECT_EQ(
        change_member_project_access(state, reads, kProjectState, kBob, ProjectAccessLevel::Read)
            .error(),
        ServiceError::invalid(kFindProjectGrantFirst));
}

TEST_F(AdministrationTest, ActionsGoToTheirHandlers) {
    load(AdministrationScope::project(kOrgState, kProjectState));
    auto reviewed =
        handle_administration_action(state, reads,
                                     {AdministrationAction::ReviewAccessChange{
                                         kAlice, ProjectGrant{false, true, false, false}}});
    ASSERT_TRUE(reviewed.ok());
    ASSERT_TRUE(reviewed->has_value());
    // A review action returns the prepared change for the operator to confirm; the two stars
    // unwrap the result and then the optional in it. The submit action returns an empty optional,
    // since its outcome comes later through the worker.
    auto submitted = handle_administration_action(
        state, reads, {AdministrationAction::SubmitAccessChange{**reviewed}});
    ASSERT_TRUE(submitted.ok());
    EXPECT_FALSE(submitted->has_value());
    EXPECT_EQ(spawned, 1);
    // No change of unknown outcome is kept, yet the answer is StillFinishing and not Conflict: the
    // running worker is noticed first.
    EXPECT_EQ(
        handle_administration_action(state, reads, {AdministrationAction::RecheckAccessChange{}})
            .error(),
        error_of(Kind::StillFinishing));
    EXPECT_EQ(handle_administration_action(
                  state, reads,
                  {AdministrationAction::LoadAdministrationPage{{Page::FirstManagedProjects, {}}}})
                  .error(),
              error_of(Kind::StillFinishing));
}

// ---- applying results

using R = AccessManagementResult;
using T = TeamOperationResult;

TEST_F(AdministrationTest, TeamResultsSetTheirNoticeAndStartTheirFollowUp) {
    struct Case {
        const char* name;
        T result;
        std::optional<FixedText> notice;
        std::optional<AdministrationEffect> effect;
        bool pages_kept;
    };
    using E = AdministrationEffect;
    // Results that alter which organizations or projects exist for the account drop the loaded
    // pages and report ProjectsChanged, with the organization where it is known. Results about
    // invitations keep the pages, and of those the created invitation alone has an effect.
    const std::vector<Case> cases = {
        {"organization created",
         {T::OrganizationCreated{kOtherOrg}},
         kOrganizationCreatedNotice,
         E{E::ProjectsChanged{kOtherOrg}},
         false},
        {"invitation accepted",
         {T::InvitationAccepted{kOrgState}},
         kInvitationAcceptedNotice,
         E{E::ProjectsChanged{kOrgState}},
         false},
        {"project created",
         {T::ProjectCreated{}},
         kProjectCreatedNotice,
         E{E::ProjectsChanged{std::nullopt}},
         false},
        {"invitation created",
         {T::InvitationChanged{kOrgState, true}},
         kInvitationCreatedNotice,
         E{E::InvitationCreated{kOrgState}},
         true},
        {"invitation revoked",
         {T::InvitationChanged{kOrgState, false}},
         kInvitationRevokedNotice,
         std::nullopt,
         true},
        {"email requested",
         {T::InvitationEmailRequested{kOrgState}},
         kInvitationEmailRequestedNotice,
         std::nullopt,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drain();
        load(AdministrationScope::project(kOrgState, kProjectState));
        // Fills in what a team result may have to clear, so that the checks below see it go or
        // stay instead of finding it empty from the start.
        state.own_invitations_page = AdministrationPage<ProjectInvitation>{};
        state.organization_invitations = LoadedOrganizationInvitations{{}, kOrgState, true};
        state.remembered_team_request = RememberedRequestId<TeamOperation>{
            {TeamOperation::CreateProject{kOrgState, {}, "X"}}, kMe};
        const int before = spawned;
        AdministrationEffects effects;
        ASSERT_TRUE(
            apply_access_management_result(state, reads, {R::Team{c.result}}, effects).ok());
        EXPECT_EQ(state.notice, c.notice);
        // Each of these results starts one follow-up read at once. That worker is still held when
        // the next case begins, which is why the loop starts with drain().
        EXPECT_EQ(spawned, before + 1);
        EXPECT_FALSE(state.organization_invitations);
        // A finished team request gives up its remembered id, so a later one is not taken for its
        // repeat. An email request is not such an operation, and the id stays for the request it
        // belongs to.
        EXPECT_EQ(state.remembered_team_request.has_value(),
                  std::holds_alternative<T::InvitationEmailRequested>(c.result.value));
        EXPECT_EQ(state.grants_page.has_value(), c.pages_kept);
        EXPECT_EQ(state.organizations_page.has_value(), c.pages_kept);
        ASSERT_EQ(effects.size(), c.effect ? 1u : 0u);
        if (c.effect) {
            // The index tells which kind of effect it is; the organization is compared for
            // ProjectsChanged alone. For a created project that organization is empty on both
            // sides.
            EXPECT_EQ(effects[0].value.index(), c.effect->value.index());
            if (const auto* changed = std::get_if<E::ProjectsChanged>(&effects[0].value)) {
                EXPECT_EQ(changed->organization_id,
                          std::get<E::ProjectsChanged>(c.effect->value).organization_id);
            }
        }
        // An accepted invitation makes the list of the account's own invitations out of date, so
        // that page goes. The other results here leave it alone.
        EXPECT_EQ(state.own_invitations_page.has_value(),
                  !std::holds_alternative<T::InvitationAccepted>(c.result.value));
    }
}

TEST(FailedAcceptance, TheFailuresAfterWhichTheAcceptanceMayBeMade) {
    struct Case {
        ServiceError error;
        bool may_be_made;
    };
    // The server errors are tried at both ends of their range, 500 and 599, and count as open
    // outcomes. The client errors 400 and 429 do not.
    const std::vector<Case> cases = {
        // The outcome is open: the service may have made the membership.
        {error_of(Kind::TimedOut), true},
        {error_of(Kind::Unreachable), true},
        {error_of(Kind::WorkerStopped), true},
        {ServiceError::http_status(500), true},
        {ServiceError::http_status(503), true},
        {ServiceError::http_status(599), true},
        // The invitation is no longer open: accepted (perhaps through a lost reply) or gone.
        {error_of(Kind::Unavailable), true},
        {error_of(Kind::Conflict), true},
        // Refused as it stands: nothing changed.
        {error_of(Kind::AccessDenied), false},
        {error_of(Kind::StillFinishing), false},
        {ServiceError::http_status(429), false},
        {ServiceError::http_status(400), false},
        {ServiceError::invalid(FixedText{"The service returned an invalid team response."}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(format_service_error(c.error));
        EXPECT_EQ(failed_acceptance_may_be_made(c.error), c.may_be_made);
    }
}

// A failed acceptance meets a service that did or did not make it; the reads that follow may
// prove it made, each against what was known before, and nothing else calls it made.
class FailedAcceptanceProof : public AdministrationTest {
  protected:
    const ResourceId invitation = "d0000000000000000000000000000000";
    const ResourceId pump = "e0000000000000000000000000000000";
    const ResourceId rig = "f0000000000000000000000000000000";

    // What the organizations page showed before the acceptance: a complete list without the team,
    // a list with it, or a page with more to follow, where the team's absence says nothing.
    enum class Before { NotMember, Member, PastThePage };
    enum class Read { Organizations, Invitations, Projects };

    // Plays the service: the answers to the reads are built from it. `made` is the truth the proof
    // has to find out, and `withdrawn` makes the invitation disappear without a membership.
    struct Service {
        bool made = false;
        Before before = Before::NotMember;
        bool more_invitations = false;  // the first page of invitations ends before this one
        bool withdrawn = false;  // the inviter withdrew the invitation: no longer open, not made
    };

    AdministrationPage<Organization> organizations(const Service& service, bool after) const {
        AdministrationPage<Organization> page{
            std::nullopt, {{kOrgState, "Acme", true}}, std::nullopt, std::nullopt};
        // Comes before the other cases so that the team is not listed even after the acceptance
        // was made. Reading the first page again therefore cannot prove anything for such an
        // account.
        if (service.before == Before::PastThePage)
            page.next_after = kOrgState;  // Pump team, if listed at all, is on a later page
        else if (service.before == Before::Member || (after && service.made))
            page.items.push_back({pump, "Pump team", false});
        return page;
    }

    ProjectInvitation invited(std::optional<AccessLevel> access) const {
        ProjectInvitation i;
        i.id = invitation;
        i.organization_id = pump;
        i.organization_name = "Pump team";
        i.email = "me@example.test";
        // Without an access the invitation is to the organization alone and names no project. For
        // a member of that organization there is then nothing the projects list could show to
        // prove the acceptance.
        if (access) {
            i.project_id = rig;
            i.project_name = "Pump test rig";
            i.access = access;
        }
        return i;
    }

    // The projects list with the rig as the account holds it.
    void rig_held(std::optional<AccessLevel> held) {
        // Starts from the Bench project each time, so a rig held in an earlier case or step does
        // not remain in the list.
        reads.loaded_projects = {Project{kProjectState, kOrgState, "Bench", true}};
        if (held)
            reads.loaded_projects.push_back(
                {rig, pump, "Pump test rig", *held == AccessLevel::Write});
    }

    // The invitations read after the acceptance: the service's page as it now stands.
    AdministrationPage<ProjectInvitation> own_invitations(const Service& service,
                                                          std::optional<AccessLevel> access) const {
        AdministrationPage<ProjectInvitation> page;
        if (service.more_invitations) {
            // This id begins with c and the invitation under test with d, so it sorts first and
            // the page ends at it. The other's absence from such a page says nothing about whether
            // it is still open.
            ProjectInvitation earlier = invited(access);
            earlier.id = "c0000000000000000000000000000000";
            page.items = {earlier};
            page.next_after = earlier.id;
        }
        // The invitation leaves the list when it is accepted and also when it is withdrawn. The
        // two look the same here, which is why the invitations alone cannot prove an acceptance.
        if (!service.made && !service.withdrawn)
            page.items.push_back(invited(access));
        return page;
    }

    // Each read the failed acceptance waits on is answered by the service as it now stands,
    // one at a time (`started`: the workers started before the acceptance's reads), until it
    // waits on none; `made_reads` tells which were made.
    void answer_awaited_reads(const Service& service, std::optional<AccessLevel> invited_access,
                              std::optional<AccessLevel> held_before, int started,
                              std::vector<Read>& made_reads, AdministrationEffects& effects) {
        // The limit of four steps ends the loop should the proof keep asking; the callers check
        // afterwards that nothing is awaited or proved what they expect.
        for (int step = 0; step < 4 && state.failed_acceptance && state.failed_acceptance->proof &&
                           state.failed_acceptance->proof->awaiting;
             ++step) {
            const AcceptanceProofRead awaiting = *state.failed_acceptance->proof->awaiting;
            // The projects are not read by a worker of this state. It asks for them with a
            // ProjectsToRead effect, and whoever handles that calls prove_acceptance_by_projects
            // once the projects list is new.
            if (awaiting == AcceptanceProofRead::Projects) {
                ASSERT_FALSE(effects.empty());
                EXPECT_TRUE(std::holds_alternative<AdministrationEffect::ProjectsToRead>(
                    effects.back().value));
                // Cleared so that the caller's check at the end sees the effect of the proof
                // itself and not this request for a read.
                effects.clear();
                made_reads.push_back(Read::Projects);
                rig_held(service.made ? invited_access : held_before);
                prove_acceptance_by_projects(state, reads, effects);
                continue;
            }
            // `started` is a copy that moves up with each worker read, so this catches two reads
            // started together as well as one that never started. The projects step starts no
            // worker and leaves it as it is.
            ASSERT_EQ(spawned, started + 1) << "one read at a time";
            started = spawned;
            // The idle worker goes before its answer is applied, because applying it may start the
            // next read.
            drain();
            if (awaiting == AcceptanceProofRead::Organizations) {
                made_reads.push_back(Read::Organizations);
                EXPECT_FALSE(state.members_page) << "the organizations are read anew";
                ASSERT_TRUE(apply_access_management_result(
                                state, reads,
                                R{R::AdministrationHome{organizations(service, true), {}, {}}},
                                effects)
                                .ok());
            } else {
                made_reads.push_back(Read::Invitations);
                ASSERT_TRUE(
                    apply_access_management_result(
                        state, reads,
                        R{R::Team{T{T::MyInvitations{own_invitations(service, invited_access)}}}},
                        effects)
                        .ok());
            }
        }
    }
};

TEST_F(FailedAcceptanceProof, OnlyAReadThatShowsTheAcceptanceMadeCallsItMade) {
    using Level = std::optional<AccessLevel>;
    const Level write = AccessLevel::Write;
    const Level none;
    const ServiceError lost = error_of(Kind::Unreachable);
    const ServiceError not_found = error_of(Kind::Unavailable);
    struct Case {
        const char* name;
        Service service;
        Level invited_access;
        Level held_before;
        ServiceError error;
        std::vector<Read> reads;
        bool called_made;
    };
    // Traced for a member whose reply was lost though the acceptance was made: the organization
    // was listed before, so it proves nothing; the invitations no longer hold the invitation,
    // which may mean withdrawn; the projects then show write access that was not held before, and
    // that proves it. After a 404 the invitation is known to be closed, so the projects are read
    // at once.
    const std::vector<Case> cases = {
        // Not a member before: the organization listed after proves it.
        {"reply lost, made", {true}, write, none, lost, {Read::Organizations}, true},
        {"timed out, not made",
         {false},
         write,
         none,
         error_of(Kind::TimedOut),
         {Read::Organizations},
         false},
        {"404 after a lost reply had made it",
         {true},
         write,
         none,
         not_found,
         {Read::Organizations},
         true},
        {"404, not made", {false}, write, none, not_found, {Read::Organizations}, false},
        // A member already: the organization listed proves nothing.
        {"member: 404, not made",
         {false, Before::Member},
         write,
         none,
         not_found,
         {Read::Projects},
         false},
        {"member: 409, not made",
         {false, Before::Member},
         write,
         none,
         error_of(Kind::Conflict),
         {Read::Projects},
         false},
        {"member: 503, not made",
         {false, Before::Member},
         write,
         none,
         ServiceError::http_status(503),
         {Read::Invitations},
         false},
        {"member: reply lost, not made",
         {false, Before::Member},
         write,
         none,
         lost,
         {Read::Invitations},
         false},
        {"member: reply lost, made",
         {true, Before::Member},
         write,
         none,
         lost,
         {Read::Invitations, Read::Projects},
         true},
        // An invitation no longer open may have been withdrawn: only the access shows it made.
        {"member: reply lost, the invitation withdrawn",
         {false, Before::Member, false, true},
         write,
         none,
         lost,
         {Read::Invitations, Read::Projects},
         false},
        {"member: reply lost, made, the invitation grants no project",
         {true, Before::Member},
         none,
         none,
         lost,
         {Read::Invitations},
         false},
        {"member: reply lost, made, invitation past the first page",
         {true, Before::Member, true},
         write,
         none,
         lost,
         {Read::Invitations, Read::Projects},
         true},
        {"member: 404 after a lost reply had made it",
         {true, Before::Member},
         write,
         none,
         not_found,
         {Read::Projects},
         true},
        {"member: 404, made, the access held before",
         {true, Before::Member},
         write,
         write,
         not_found,
         {},
         false},
        {"member: 404, made, the invitation grants no project",
         {true, Before::Member},
         none,
         none,
         not_found,
         {},
         false},
        {"member: refused as it stands",
         {false, Before::Member},
         write,
         none,
         error_of(Kind::AccessDenied),
         {},
         false},
        // Organizations past the loaded page: absence before is not known.
        {"organizations paged: timed out, made",
         {true, Before::PastThePage},
         write,
         none,
         error_of(Kind::TimedOut),
         {Read::Invitations, Read::Projects},
         true},
        {"organizations paged: 404, not made",
         {false, Before::PastThePage},
         write,
         none,
         not_found,
         {Read::Projects},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drain();
        // Unlike assigning a new state, a reset keeps the spawn hook, so the workers of the reads
        // go on being counted.
        reset_administration_state(state);
        load(AdministrationScope::organization(kOrgState));
        // Replaces the page from load() with what the account was shown before the attempt. Later
        // reads are compared with it, so it must be in place before the failed acceptance is
        // applied.
        state.organizations_page = organizations(c.service, false);
        state.own_invitations_page = AdministrationPage<ProjectInvitation>{
            std::nullopt, {invited(c.invited_access)}, std::nullopt, std::nullopt};
        // Stored as the error kind plus one, which leaves 0 free to mean a request that succeeded.
        // A proved acceptance has to bring the value back to 0.
        state.last_team_outcome_kind = static_cast<std::uint16_t>(c.error.kind) + 1;
        rig_held(c.held_before);

        AdministrationEffects effects;
        std::vector<Read> made_reads;
        const int started = spawned;
        ASSERT_TRUE(
            apply_failed_acceptance(state, reads, {invitation, pump}, c.error, effects).ok());
        // The helper uses ASSERT, which returns from the helper alone. This wrapper ends the test
        // as well, so the checks below do not run on a half-finished proof.
        ASSERT_NO_FATAL_FAILURE(answer_awaited_reads(c.service, c.invited_access, c.held_before,
                                                     started, made_reads, effects));
        EXPECT_EQ(made_reads, c.reads);
        if (c.called_made) {
            EXPECT_FALSE(state.failed_acceptance);
            EXPECT_FALSE(state.own_invitations_page);
            EXPECT_EQ(state.notice, kInvitationAcceptedNotice);
            EXPECT_EQ(state.last_team_outcome_kind, 0) << "a request that succeeded";
            // As after the acceptance's own reply, the organizations shown list it, or are read.
            const bool shown = state.organizations_page &&
                               std::any_of(state.organizations_page->items.begin(),
                                           state.organizations_page->items.end(),
                                           [&](const Organization& o) { return o.id == pump; });
            // A worker that is not a team request is the organizations read. Either the team is
            // already in the list or that read is on its way, so the new membership does not stay
            // out of sight.
            EXPECT_TRUE(shown || (state.worker && !state.worker->team_request))
                << "the organizations are read again";
            // Exactly one effect, as a successful reply would give; more would make the projects
            // be read twice.
            ASSERT_EQ(effects.size(), 1u);
            const auto* changed =
                std::get_if<AdministrationEffect::ProjectsChanged>(&effects.back().value);
            ASSERT_TRUE(changed);
            EXPECT_EQ(changed->organization_id, pump);
        } else {
            ASSERT_TRUE(state.failed_acceptance);
            EXPECT_EQ(state.failed_acceptance->invitation_id, invitation);
            EXPECT_EQ(state.failed_acceptance->error, c.error);
            // Shows that the reads ended because the proof had no further question, not because
            // the helper's step limit was reached.
            EXPECT_FALSE(state.failed_acceptance->proof && state.failed_acceptance->proof->awaiting)
                << "no read is left waiting";
            EXPECT_FALSE(state.notice);
            EXPECT_NE(state.last_team_outcome_kind, 0);
            EXPECT_TRUE(state.own_invitations_page) << "the card says the failure";
            EXPECT_TRUE(std::none_of(effects.begin(), effects.end(), [](const auto& e) {
                return std::holds_alternative<AdministrationEffect::ProjectsChanged>(e.value);
            }));
        }
    }
}

// A read of the proof that fails leaves the failure in the card; the next refresh of the teams
// goes on with the proof from the organizations it reads.
TEST_F(FailedAcceptanceProof, ARefreshGoesOnWithAProofWhoseReadFailed) {
    struct Case {
        const char* name;
        Before before;
        // Also tells which read comes first: a member goes to the invitations straight away, while
        // for an account that is not a member the organizations can decide.
        bool second_read_is_invitations;
    };
    const std::vector<Case> cases = {
        {"not a member: the organizations read failed", Before::NotMember, false},
        {"a member: the invitations read failed", Before::Member, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drain();
        reset_administration_state(state);
        load(AdministrationScope::organization(kOrgState));
        const Service made{true, c.before};
        state.organizations_page = organizations(made, false);
        state.own_invitations_page = AdministrationPage<ProjectInvitation>{
            std::nullopt, {invited(AccessLevel::Write)}, std::nullopt, std::nullopt};
        rig_held(std::nullopt);
        AdministrationEffects effects;
        ASSERT_TRUE(apply_failed_acceptance(state, reads, {invitation, pump},
                                            error_of(Kind::TimedOut), effects)
                        .ok());
        ASSERT_TRUE(state.worker);
        // team_request tells the two reads apart: it is set for the invitations and not set for
        // the organizations.
        EXPECT_EQ(state.worker->team_request, c.second_read_is_invitations);
        drain();  // its read ends without a result that is applied

        // The refresh keeps the failed acceptance and sets the proof to await the organizations,
        // whichever read had failed. For an account that was not a member the list then settles
        // it; a member goes on to the invitations and the projects.
        ASSERT_TRUE(refresh_administration(state, reads).ok());
        ASSERT_TRUE(state.failed_acceptance && state.failed_acceptance->proof);
        EXPECT_EQ(state.failed_acceptance->proof->awaiting, AcceptanceProofRead::Organizations);
        drain();
        ASSERT_TRUE(
            apply_access_management_result(
                state, reads, R{R::AdministrationHome{organizations(made, true), {}, {}}}, effects)
                .ok());
        if (c.second_read_is_invitations) {
            ASSERT_TRUE(state.worker && state.worker->team_request) << "the invitations next";
            drain();
            ASSERT_TRUE(apply_access_management_result(state, reads,
                                                       R{R::Team{T{T::MyInvitations{{}}}}}, effects)
                            .ok());
            // No longer open proves nothing by itself: the projects show the access it grants.
            EXPECT_TRUE(state.failed_acceptance) << "the invitations alone prove nothing";
            // The rig was not held when the acceptance failed and is held with write access now.
            // That difference from before is what the proof needs.
            rig_held(AccessLevel::Write);
            prove_acceptance_by_projects(state, reads, effects);
        }
        EXPECT_FALSE(state.failed_acceptance);
        EXPECT_EQ(state.notice, kInvitationAcceptedNotice);
        // Searches the effects instead of counting them, because they are gathered over several
        // steps here and may still hold a request to read the projects.
        EXPECT_TRUE(std::any_of(effects.begin(), effects.end(), [](const auto& e) {
            return std::holds_alternative<AdministrationEffect::ProjectsChanged>(e.value);
        }));
    }
}

// The reads started for a failed acceptance found it not made (the service was slow to show
// it); a read the operator asks for later proves it made on every road that shows it against
// what was known before, and says so as the acceptance's own reply would have. A read that
// proves nothing leaves the failure in its card.
TEST_F(FailedAcceptanceProof, ALaterReadOnAnyRoadThatShowsTheAcceptanceMadeSaysIt) {
    using Level = std::optional<AccessLevel>;
    const Level write = AccessLevel::Write;
    const Level none;
    const ServiceError cut = error_of(Kind::Unreachable);
    const ServiceError not_found = error_of(Kind::Unavailable);
    enum class Road { Refresh, OwnInvitations, Projects };
    struct Case {
        const char* name;
        Before before;
        Level invited_access;
        ServiceError error;
        Road road;
        // Describes the service at the time of the later read. During the first reads it is always
        // shown as not made, so the failure is in its card when the road under test begins.
        bool made_now;  // the service shows it made by the later read
        bool called_made;
        bool withdrawn = false;  // the inviter withdrew the invitation meanwhile
    };
    const std::vector<Case> cases = {
        // Without an organization: "Refresh invitations" and "Reload teams" refresh the whole
        // administration.
        {"cut reply: a refresh lists the organization", Before::NotMember, none, cut, Road::Refresh,
         true, true},
        {"cut reply: a refresh lists no organization yet", Before::NotMember, none, cut,
         Road::Refresh, false, false},
        // An invitation no longer open may have been withdrawn: that proves nothing by itself.
        {"cut reply: the invitations no longer list it", Before::NotMember, none, cut,
         Road::OwnInvitations, true, false},
        {"503, then withdrawn: the invitations no longer list it", Before::NotMember, none,
         ServiceError::http_status(503), Road::OwnInvitations, false, false, true},
        {"503, then withdrawn: a refresh lists no organization", Before::NotMember, none,
         ServiceError::http_status(503), Road::Refresh, false, false, true},
        {"cut reply: the invitations still list it", Before::NotMember, none, cut,
         Road::OwnInvitations, false, false},
        {"404: the invitation gone from the list proves nothing", Before::NotMember, none,
         not_found, Road::OwnInvitations, true, false},
        {"refused as it stands: a refresh lists the organization", Before::NotMember, none,
         error_of(Kind::AccessDenied), Road::Refresh, true, false},
        // A member already: only the access the invitation grants can prove it.
        {"member, cut reply: the organization listed as before", Before::Member, write, cut,
         Road::Refresh, true, false},
        {"member, 404: the projects now hold the access", Before::Member, write, not_found,
         Road::Projects, true, true},
        {"member, 404: the projects still lack it", Before::Member, write, not_found,
         Road::Projects, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drain();
        reset_administration_state(state);
        load(AdministrationScope::organization(kOrgState));
        // `hidden` answers the reads started by the failed acceptance itself and `now` the later
        // one. Both start from the same state before, since the proof compares with what the
        // account knew then.
        const Service hidden{false, c.before};
        const Service now{c.made_now, c.before, false, c.withdrawn};
        state.organizations_page = organizations(hidden, false);
        state.own_invitations_page = AdministrationPage<ProjectInvitation>{
            std::nullopt, {invited(c.invited_access)}, std::nullopt, std::nullopt};
        state.last_team_outcome_kind = static_cast<std::uint16_t>(c.error.kind) + 1;
        rig_held(none);
        AdministrationEffects effects;
        std::vector<Read> made_reads;
        const int started = spawned;
        ASSERT_TRUE(
            apply_failed_acceptance(state, reads, {invitation, pump}, c.error, effects).ok());
        ASSERT_NO_FATAL_FAILURE(
            answer_awaited_reads(hidden, c.invited_access, none, started, made_reads, effects));
        ASSERT_TRUE(state.failed_acceptance) << "its reads found it not made";
        // Drops what the first reads asked for, so that a ProjectsChanged found below must come
        // from the later read.
        effects.clear();

        switch (c.road) {
            case Road::Refresh:
                drain();
                ASSERT_TRUE(refresh_administration(state, reads).ok());
                // An acceptance refused as it stands cannot have been made, so the refresh forgets
                // it and there is nothing left to prove. The `continue` leaves the switch and goes
                // to the next case of the loop.
                if (!state.failed_acceptance) {
                    // A refresh starts afresh without an acceptance that cannot have been made.
                    EXPECT_FALSE(c.called_made);
                    EXPECT_FALSE(failed_acceptance_may_be_made(c.error)) << "dropped";
                    continue;
                }
                drain();
                ASSERT_TRUE(apply_access_management_result(
                                state, reads,
                                R{R::AdministrationHome{organizations(now, true), {}, {}}}, effects)
                                .ok());
                break;
            case Road::OwnInvitations:
                ASSERT_TRUE(
                    apply_access_management_result(
                        state, reads,
                        R{R::Team{T{T::MyInvitations{own_invitations(now, c.invited_access)}}}},
                        effects)
                        .ok());
                break;
            case Road::Projects:
                // The projects arrive from outside, so this road starts no worker: the list is
                // replaced first and the proof is asked afterwards, as it reads the list it finds
                // in `reads`.
                rig_held(c.made_now ? c.invited_access : none);
                prove_acceptance_by_projects(state, reads, effects);
                break;
        }
        const bool projects_changed =
            std::any_of(effects.begin(), effects.end(), [&](const AdministrationEffect& e) {
                const auto* changed = std::get_if<AdministrationEffect::ProjectsChanged>(&e.value);
                return changed && changed->organization_id == pump;
            });
        if (c.called_made) {
            EXPECT_FALSE(state.failed_acceptance);
            EXPECT_EQ(state.notice, kInvitationAcceptedNotice);
            EXPECT_EQ(state.last_team_outcome_kind, 0) << "a request that succeeded";
            EXPECT_TRUE(projects_changed);
        } else {
            ASSERT_TRUE(state.failed_acceptance) << "the failure stays in its card";
            EXPECT_EQ(state.failed_acceptance->invitation_id, invitation);
            EXPECT_EQ(state.failed_acceptance->error, c.error);
            EXPECT_FALSE(state.notice);
            EXPECT_FALSE(projects_changed);
        }
    }
}

// A first organizations page that lists an organization the account was not shown before is a
// membership found: the projects are read again. The organizations the program itself made or
// joined are not found again.
TEST_F(AdministrationTest, AnOrganizationListedAnewHasTheProjectsReadAgain) {
    const ResourceId pump = "e0000000000000000000000000000000";
    // Builds the answer to an organizations read. A value in `after` makes it a later page and not
    // the first one.
    const auto home = [&](std::vector<Organization> organizations,
                          std::optional<std::string> after = std::nullopt) {
        return R{R::AdministrationHome{
            {std::nullopt, std::move(organizations), std::nullopt, std::move(after)}, {}, {}}};
    };
    const auto reads_projects = [](const AdministrationEffects& effects) {
        return std::any_of(effects.begin(), effects.end(), [](const AdministrationEffect& e) {
            return std::holds_alternative<AdministrationEffect::ProjectsToRead>(e.value);
        });
    };
    // Uses its own effects for each call, so a request to read the projects is counted for the
    // answer that caused it. It checks with EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    const auto apply = [&](R result) {
        AdministrationEffects effects;
        EXPECT_TRUE(apply_access_management_result(state, reads, std::move(result), effects).ok());
        return reads_projects(effects);
    };
    // Drains on both sides: before, because a refresh is refused while a worker is held, and
    // after, so that the answer can be applied. The refresh drops the organizations page, so the
    // comparison must rest on a memory of what was shown and not on that page.
    const auto refresh = [&] {
        drain();
        ASSERT_TRUE(refresh_administration(state, reads).ok());
        drain();
    };
    const Organization acme{kOrgState, "Acme", true};
    const Organization team{pump, "Pump team", false};

    state.snapshot = fresh_key();
    // The first list is the starting point even when it is empty; otherwise every sign-in would
    // report its organizations as found.
    EXPECT_FALSE(apply(home({}))) << "the first page this account is shown";
    refresh();
    EXPECT_FALSE(apply(home({})));
    refresh();
    EXPECT_TRUE(apply(home({team}))) << "a membership found by a refresh";
    refresh();
    EXPECT_FALSE(apply(home({team})));
    EXPECT_FALSE(apply(home({acme}, kOtherOrg))) << "a later page is not compared";
    refresh();
    // Acme was on the later page applied just above, and is still new here: a later page is
    // neither compared nor remembered.
    EXPECT_TRUE(apply(home({acme, team})));

    // Joined or made by the program: its own result has the projects read already.
    drain();
    // The result itself records the organization as known, so the list that shows it next finds
    // nothing new. Its own effect is ProjectsChanged, which is not the one counted here.
    EXPECT_FALSE(apply(R{R::Team{T{T::InvitationAccepted{kOtherOrg}}}}));
    drain();
    EXPECT_FALSE(apply(home({acme, team, {kOtherOrg, "Other", false}})));

    // Another account starts anew.
    drain();
    reset_administration_state(state);
    state.snapshot = fresh_key();
    EXPECT_FALSE(apply(home({acme})));
}

TEST_F(AdministrationTest, ContinuedPagesMustKeepTheLoadedRevision) {
    load(AdministrationScope::project(kOrgState, kProjectState));
    AdministrationEffects effects;
    const auto grants = state.grants_page;
    // The last field is the cursor the page continues from, so this is a later page of the grants.
    // It was read at revision 6 while 5 is loaded; mixing the two would show grants from different
    // moments.
    auto moved = AdministrationPage<GrantEntry>{6, {}, std::nullopt, kAlice};
    EXPECT_EQ(apply_access_management_result(state, reads, {R::ScopePage{moved}}, effects).error(),
              error_of(Kind::Conflict));
    EXPECT_EQ(apply_access_management_result(
                  state, reads, {R::MembersPage{{6, {}, std::nullopt, kAlice}}}, effects)
                  .error(),
              error_of(Kind::Conflict));
    // An older revision is refused like a newer one: 4 against 5 is a Conflict too.
    EXPECT_EQ(apply_access_management_result(
                  state, reads, {R::ProjectRecordingsPage{{4, {}, std::nullopt, kAlice}}}, effects)
                  .error(),
              error_of(Kind::Conflict));
    EXPECT_EQ(state.grants_page, grants);
    moved.revision = 5;
    ASSERT_TRUE(apply_access_management_result(state, reads, {R::ScopePage{moved}}, effects).ok());
    // The accepted page takes the place of the loaded one; its items are not appended to it.
    EXPECT_EQ(state.grants_page, moved);
    EXPECT_TRUE(effects.empty());

    // An organization scope's grants are the memberships of its members page.
    load(AdministrationScope::organization(kOrgState));
    ASSERT_TRUE(
        apply_access_management_result(
            state, reads, {R::MembersPage{{5, {member(kAlice)}, std::nullopt, kMe}}}, effects)
            .ok());
    ASSERT_EQ(state.grants_page->items.size(), 1u);
    // Alice is active without manage rights, which as a membership is {true, false}. The grants
    // are worked out from the members, so both lists come from one answer and cannot disagree.
    const GrantPermissions membership = OrganizationMembership{true, false};
    EXPECT_EQ(state.grants_page->items[0].permissions, membership);
}

TEST_F(AdministrationTest, AMembersPageCanTakeTheOperatorsManageRightsAway) {
    load(AdministrationScope::organization(kOrgState));
    state.organization_invitations = LoadedOrganizationInvitations{{}, kOrgState, true};
    state.audit_page = AdministrationPage<AuditEvent>{};
    state.activity_page = AdministrationPage<ActivityEvent>{};
    const auto members = state.members_page;

    auto inactive = AdministrationPage<OrganizationMember>{5, {member(kMe, false)}, {}, {}};
    // The operator is listed as inactive and may not see this page at all, so it is refused and
    // nothing is replaced, the audit page included.
    EXPECT_EQ(apply_members_page(state, reads, inactive).error(), error_of(Kind::AccessDenied));
    EXPECT_EQ(state.members_page, members);
    EXPECT_TRUE(state.organizations_page->items[0].can_manage && state.audit_page);

    // Still active but no longer a manager: the page is taken, and the organization's can_manage
    // follows it. The invitations, audit and activity pages are open to managers, so they are
    // dropped.
    auto demoted = AdministrationPage<OrganizationMember>{5, {member(kMe, true, false)}, {}, {}};
    ASSERT_TRUE(apply_members_page(state, reads, demoted).ok());
    EXPECT_EQ(state.members_page, demoted);
    EXPECT_FALSE(state.organizations_page->items[0].can_manage);
    EXPECT_FALSE(state.organization_invitations || state.audit_page || state.activity_page);
}

TEST_F(AdministrationTest, HomeOverviewAndListsReplaceTheirPages) {
    AdministrationEffects effects;
    state.snapshot = fresh_key();
    OrganizationUsage usage;
    usage.organization_id = kOrgState;
    // The organizations page here has a next cursor and no `after`, so it is a first page with
    // more to follow. The flag at the end of the projects says the same for them, without a
    // cursor.
    R::AdministrationHome home{{std::nullopt, {{kOrgState, "Acme", true}}, kOrgState, std::nullopt},
                               {usage},
                               {{{kProjectState, kOrgState, "Bench", true}}, true}};
    ASSERT_TRUE(apply_access_management_result(state, reads, {home}, effects).ok());
    EXPECT_EQ(state.organizations_page->next_after, kOrgState);
    EXPECT_EQ(state.usage_by_organization.count(kOrgState), 1u);
    EXPECT_TRUE(state.managed_projects.has_more);

    // An overview brings its own scope and revision, so it is accepted with no scope loaded before
    // it and is not held to an earlier revision, as a continued page would be.
    R::Overview overview{{7, {member(kAlice)}, {}, {}},
                         std::nullopt,
                         {7, {{kAlice, ProjectGrant{}}}, {}, {}},
                         std::nullopt,
                         AdministrationScope::project(kOrgState, kProjectState)};
    ASSERT_TRUE(apply_access_management_result(state, reads, {overview}, effects).ok());
    EXPECT_EQ(state.page_scope, AdministrationScope::project(kOrgState, kProjectState));
    EXPECT_EQ(state.grants_page->revision, 7);
    EXPECT_FALSE(state.recordings_page);

    // An overview that shows the operator inactive is dropped after its scope is taken.
    overview.members.items = {member(kMe, false)};
    // Revision 8 marks the second overview, so the 7 found below proves that its grants were not
    // taken.
    overview.scope_page.revision = 8;
    EXPECT_EQ(apply_access_management_result(state, reads, {overview}, effects).error(),
              error_of(Kind::AccessDenied));
    EXPECT_EQ(state.grants_page->revision, 7);
    EXPECT_TRUE(effects.empty());
}

TEST_F(AdministrationTest, SentChangesByOutcome) {
    const auto project = AdministrationScope::project(kOrgState, kProjectState);
    const auto organization = AdministrationScope::organization(kOrgState);
    // One row for each way a sent change can end. Where the outcome is open, as after a timeout or
    // a 503, the change is kept for a retry; a 422 or a conflict is a clear refusal and it is not.
    struct Case {
        const char* name;
        AdministrationScope scope;
        ResourceId target;
        Result<Applied, ServiceError> receipt;
        bool kept;       // stays for a retry
        bool refreshed;  // the whole administration reloads
    };
    const Applied applied{kBob, 6, true};
    const std::vector<Case> cases = {
        {"timed out", project, kAlice, err(error_of(Kind::TimedOut)), true, false},
        {"unreachable", project, kAlice, err(error_of(Kind::Unreachable)), true, false},
        {"worker stopped", project, kAlice, err(error_of(Kind::WorkerStopped)), true, false},
        {"server error", project, kAlice, err(ServiceError::http_status(503)), true, false},
        {"client error", project, kAlice, err(ServiceError::http_status(422)), false, false},
        {"conflict", project, kAlice, err(error_of(Kind::Conflict)), false, false},
        {"another member", organization, kAlice, applied, false, false},
        {"the operator", organization, kMe, applied, false, true},
        {"a project grant", project, kAlice, applied, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drain();
        // An applied change queues a reload and nothing here carries it out, so it is cleared
        // before the next case to keep the cases apart.
        state.queued_reload.reset();
        load(c.scope);
        // An empty older change, so the checks can tell replaced by the new one, recognised by its
        // mutation id, from removed.
        state.unknown_outcome_change = SubmittedAccessChange{};
        AccessChange change;
        change.scope = c.scope;
        change.member = member(c.target);
        const auto before = state.snapshot;
        const int spawned_before = spawned;
        AdministrationEffects effects;
        auto result = apply_access_management_result(
            state, reads, {R::AccessChangeSent{{change, kRecordingState}, c.receipt}}, effects);
        if (!c.receipt) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error(), c.receipt.error());
            EXPECT_EQ(state.unknown_outcome_change.has_value(), c.kept);
            if (c.kept) {
                EXPECT_EQ(state.unknown_outcome_change->mutation_id, kRecordingState);
            }
            // A change that was not confirmed tells nobody anything: there is no effect, and the
            // loaded grants stay on the screen.
            EXPECT_TRUE(effects.empty());
            EXPECT_TRUE(state.grants_page.has_value());
            continue;
        }
        ASSERT_TRUE(result.ok());
        ASSERT_EQ(effects.size(), 1u);
        const auto& access = std::get<AdministrationEffect::AccessChanged>(effects[0].value);
        EXPECT_EQ(access.organization_id, kOrgState);
        EXPECT_EQ(access.applied_revision, 6u);
        EXPECT_EQ(state.last_receipt, applied);
        // The pages were read before the change and no longer hold, so they go at once; the queued
        // reload brings the scope back at the new revision, 6.
        EXPECT_FALSE(state.grants_page || state.members_page || state.unknown_outcome_change);
        const bool project_notice = c.scope.kind == AdministrationScope::Kind::ProjectGrants;
        EXPECT_EQ(state.notice.has_value(), project_notice);
        // A change to the operator's own membership may alter what the account can manage, so
        // everything is read again under a new snapshot and a worker starts now.
        if (c.refreshed) {
            EXPECT_NE(state.snapshot, before);
            EXPECT_FALSE(state.organizations_page);
            EXPECT_EQ(state.queued_reload, c.scope);
            EXPECT_EQ(spawned, spawned_before + 1);
        } else {
            // For anyone else the organizations and the snapshot still hold. The scope is merely
            // queued, and no worker is started by applying the result.
            EXPECT_EQ(state.snapshot, before);
            EXPECT_EQ(state.queued_reload, c.scope);
            EXPECT_TRUE(state.organizations_page.has_value());
            EXPECT_EQ(spawned, spawned_before);
        }
    }
}

}  // namespace
}  // namespace morvel
