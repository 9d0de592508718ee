/*
 * Checks what a finished administration worker does to AppState, and what a change of sign-in does
 * to that state, without contacting a service. A typical test plants a worker whose answer is
 * already queued, runs frames until that worker is collected, then reads the pages, errors,
 * messages and forms. Answers count only while their scope is the current snapshot object and
 * their cancel flag is unset. Workers started by the code under test run an empty thread body, so
 * a follow-up read shows up as a spawn count and a held worker rather than as data.
 */
#include "app/shell/collaboration/administration_step.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/collaboration/service_transport.hpp"
#include "app/shell/collaboration/collaboration_publication.hpp"
#include "poll_until.hpp"
#include "support/channel.hpp"

namespace morvel {
namespace {

using Kind = ServiceError::Kind;
using R = AccessManagementResult;

const ResourceId kOrgStep = "0123456789abcdef0123456789abcdef";
const ResourceId kProjectStep = "11111111111111111111111111111111";
const ResourceId kAliceStep = "b0000000000000000000000000000000";

// Holds one signed-in AppState with organizations and grants loaded. GoogleTest builds a new
// fixture for each test, so the spawn count starts at zero and changes to the state do not carry
// over.
class AdministrationStep : public ::testing::Test {
  protected:
    AdministrationStep() {
        // The address and credential must be set before the account scope key is made below,
        // because the key is built from them and value() needs that to succeed.
        app.collaboration_reads.service_address =
            validate_service_origin("https://collab.example.test").value();
        app.collaboration_reads.sign_in_credential = make_shared_access_token("token-a").value();
        // Replaces the thread starter: the name is passed on and the start is counted, but the
        // function that would do the work is ignored. A reload started by the step therefore never
        // produces an answer here; the tests see only that it began.
        app.administration.os.spawn = [this](std::string name, std::function<void()>) {
            ++spawned;
            return platform::spawn_thread(std::move(name), [] {});
        };
        admin().snapshot = make_account_scope_key(app.collaboration_reads, std::nullopt).value();
        admin().organizations_page = AdministrationPage<Organization>{
            std::nullopt, {{kOrgStep, "Acme", true}}, std::nullopt, std::nullopt};
        admin().page_scope = AdministrationScope::project(kOrgStep, kProjectStep);
        admin().grants_page = AdministrationPage<GrantEntry>{5, {}, std::nullopt, std::nullopt};
    }
    // Collects whatever worker a test leaves behind before the members are destroyed.
    ~AdministrationStep() override { finish(); }

    AdministrationState& admin() { return app.administration; }

    // A worker that has already answered `result` under `scope`.
    void hold_worker(R result, SharedAccountScope scope) {
        // A capacity of one lets the answer be queued before anything receives it. The sender goes
        // out of scope when this helper returns, and the tests rely on the queued answer still
        // being delivered.
        auto [sender, receiver] = make_channel<R>(1);
        ASSERT_EQ(sender.try_send(std::move(result)), SendStatus::Sent);
        // The thread has nothing to do because the answer is already in the channel; it exists so
        // that the worker owns a real thread to be collected.
        auto thread = platform::spawn_thread("morvel-access-management", [] {});
        ASSERT_TRUE(thread.ok());
        admin().worker =
            AccessManagementWorker{std::move(receiver), std::move(scope),
                                   std::make_shared<CancelFlag>(false), std::move(thread).value()};
    }

    // Runs frames until the held worker has been collected (work it started may be held).
    void step_until_collected() {
        // The cancel flag identifies the held worker. The frame that collects it may start a
        // successor at once, so waiting for an empty worker slot could miss the collection.
        // Sharing ownership keeps the flag alive, so a new flag cannot reuse its address and be
        // mistaken for it.
        const SharedCancelFlag held = admin().worker ? admin().worker->cancel : nullptr;
        EXPECT_TRUE(testing::poll_until([&] {
            run_administration_step(app);
            return !held || !admin().worker || admin().worker->cancel != held;
        })) << "the worker was never collected";
    }

    // Collects the current worker directly and discards its result. Unlike step_until_collected it
    // runs no frames, so nothing is applied to the state and no further reload starts.
    void finish() {
        testing::poll_until([&] {
            (void)collect_access_management_worker(admin().worker);
            return !admin().worker;
        });
    }

    AppState app;
    int spawned = 0;
};

// For example, Conflict drops the grants page but keeps the organizations, while TimedOut keeps
// both; each of them leaves a message.
TEST_F(AdministrationStep, ErrorsFollowThePolicyOfTheirKind) {
    struct Case {
        ServiceError error;
        bool pages_kept;
        bool organizations_kept;
        bool message;
    };
    // SignInRequired has to stay last: it clears the snapshot, which every case uses as the scope
    // of its worker, and a later case would run with no sign-in state.
    const std::vector<Case> cases = {
        {ServiceError::of(Kind::AccessDenied), false, false, true},
        {ServiceError::of(Kind::Unavailable), false, false, true},
        {ServiceError::of(Kind::Conflict), false, true, true},
        {ServiceError::of(Kind::TimedOut), true, true, true},
        {ServiceError::of(Kind::SignInRequired), false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(format_service_error(c.error));
        // The message and both pages are set again for each case, since an earlier case may have
        // dropped the pages or left its own message.
        app.collaboration_view.account_message.reset();
        admin().organizations_page = AdministrationPage<Organization>{};
        admin().grants_page = AdministrationPage<GrantEntry>{};
        hold_worker({R::Failed{c.error}}, admin().snapshot);
        step_until_collected();
        EXPECT_EQ(admin().grants_page.has_value(), c.pages_kept);
        EXPECT_EQ(admin().organizations_page.has_value(), c.organizations_kept);
        EXPECT_EQ(app.collaboration_view.account_message.has_value(), c.message);
        if (c.message) {
            EXPECT_EQ(admin().last_error, c.error);
            EXPECT_EQ(*app.collaboration_view.account_message, format_service_error(c.error));
        }
    }
    // Sign-in required reset the whole collaboration state, the sign-in and the administration
    // with it.
    EXPECT_FALSE(admin().snapshot);
    EXPECT_FALSE(admin().last_error);
}

TEST_F(AdministrationStep, StaleAndCancelledResultsAreDroppedSilently) {
    // A result of an earlier snapshot object of the same sign-in.
    hold_worker({R::Failed{ServiceError::of(Kind::AccessDenied)}},
                make_account_scope_key(app.collaboration_reads, std::nullopt).value());
    step_until_collected();
    // The key was built from the same sign-in data as the current snapshot, so the two differ only
    // as objects. The kept pages and absent error show that matching goes by object, not by
    // content.
    EXPECT_TRUE(admin().grants_page && admin().organizations_page);
    EXPECT_FALSE(admin().last_error || app.collaboration_view.account_message);

    // This time the scope is the current snapshot, which leaves the cancel flag as the only reason
    // to drop the result.
    hold_worker({R::Failed{ServiceError::of(Kind::AccessDenied)}}, admin().snapshot);
    *admin().worker->cancel = true;
    step_until_collected();
    EXPECT_FALSE(admin().last_error || app.collaboration_view.account_message);

    // Signed out and in again: the state of the old sign-in goes in the first frame.
    hold_worker({R::Failed{ServiceError::of(Kind::AccessDenied)}}, admin().snapshot);
    // The address and credential stay the same; raising the generation alone makes the snapshot
    // stale. The pages go with it, whereas a merely outdated result left them in place.
    app.collaboration_reads.request_generation += 1;
    step_until_collected();
    EXPECT_FALSE(admin().snapshot || admin().grants_page || admin().last_error);
    EXPECT_FALSE(app.collaboration_view.account_message);
}

// The planted change is scoped to the organization while the open page shows a project in it, so
// the grants page is dropped as well.
TEST_F(AdministrationStep, AnAppliedChangeQueuesItsScopeAndTheEffectsReachTheScreens) {
    AccessChange change;
    change.scope = AdministrationScope::organization(kOrgStep);
    change.member.principal_id = kAliceStep;
    hold_worker({R::AccessChangeSent{{change, kProjectStep}, Applied{kProjectStep, 6, true}}},
                admin().snapshot);
    app.collaboration_reads.principal = Principal{kProjectStep, "issuer", "operator"};
    // Keeping a share of the old snapshot means the later inequality compares two live objects and
    // not a reused address.
    const auto before = admin().snapshot;
    step_until_collected();
    EXPECT_TRUE(app.refresh_remote_view);
    // The queue is already empty and one spawn is counted when polling stops, so the reload was
    // queued and started within the frame that collected the change.
    EXPECT_FALSE(admin().queued_reload);
    EXPECT_EQ(spawned, 1);
    EXPECT_NE(admin().snapshot, before);
    EXPECT_EQ(admin().last_receipt, (Applied{kProjectStep, 6, true}));
    EXPECT_FALSE(admin().grants_page);
    // The worker started for the reload is what counts as pending. Once finish() removes it the
    // answer turns false, although refresh_remote_view is still set.
    EXPECT_TRUE(has_pending_background_work(app));
    finish();
    EXPECT_FALSE(has_pending_background_work(app));
}

// The team window's forms after a team result: a new organization starts them over; a
// created project or invitation empties the text only while it still shows what was sent.
TEST_F(AdministrationStep, TeamResultsEmptyTheFormsThatSentThem) {
    using Effect = AdministrationEffect;
    const ResourceId other = "99999999999999999999999999999999";
    struct Case {
        const char* name;
        std::function<void(CollaborationViewState&)> typed;
        Effect effect;
        std::string project_name;  // the forms afterwards
        std::string email;
        bool reload;
    };
    // Both makers return functions that capture by value, because they run in the loop below, long
    // after the parameters here are gone.
    const auto sent_project = [](std::string sent, std::string shown) {
        return [=](CollaborationViewState& v) {
            v.last_created_project_name = sent;
            v.new_project_name = shown;
        };
    };
    const auto sent_invitation = [](ResourceId organization, std::string sent, std::string shown) {
        return [=](CollaborationViewState& v) {
            v.invite_last_organization_id = organization;
            v.invite_last_email = sent;
            v.invite_email = shown;
        };
    };
    // The shown text is compared as typed: " Rig" with its leading space matches what was sent and
    // is emptied, while "Rig 2" differs from "Rig" and stays. For invitations the organization
    // must match too, so the last case keeps an identical address.
    const std::vector<Case> cases = {
        {"created project still shown",
         sent_project(" Rig", " Rig"),
         {Effect::ProjectsChanged{}},
         "",
         "",
         true},
        {"another project name typed since",
         sent_project("Rig", "Rig 2"),
         {Effect::ProjectsChanged{}},
         "Rig 2",
         "",
         true},
        {"invitation still shown",
         sent_invitation(kOrgStep, "bob@example.com", "bob@example.com"),
         {Effect::InvitationCreated{kOrgStep}},
         "",
         "",
         false},
        {"another address typed since",
         sent_invitation(kOrgStep, "bob@example.com", "eve@example.com"),
         {Effect::InvitationCreated{kOrgStep}},
         "",
         "eve@example.com",
         false},
        {"invitation of another organization",
         sent_invitation(other, "bob@example.com", "bob@example.com"),
         {Effect::InvitationCreated{kOrgStep}},
         "",
         "bob@example.com",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollaborationViewState& view = app.collaboration_view;
        view = CollaborationViewState{};
        // The reload flag lives outside the view, so replacing the view does not clear it. Only
        // the project cases are expected to set it again.
        app.collaboration_reads.projects_reload = false;
        c.typed(view);
        apply_administration_effects(app, {c.effect});
        EXPECT_EQ(view.new_project_name, c.project_name);
        EXPECT_EQ(view.invite_email, c.email);
        EXPECT_EQ(app.collaboration_reads.projects_reload, c.reload);
        // What was sent is taken out either way.
        EXPECT_FALSE(view.last_created_project_name || view.invite_last_email ||
                     view.invite_last_organization_id);
    }

    // A created organization or an accepted invitation chooses its organization and starts
    // the forms over.
    CollaborationViewState& view = app.collaboration_view;
    // Each field starts with a value other than the one expected afterwards, so a field that the
    // effect failed to reset would be noticed.
    view.selected_organization_id = other;
    view.team_tab = TeamTab::Invitations;
    view.my_invitations_requested = true;
    view.new_organization_name = "Lab";
    view.new_project_name = "Rig";
    view.invite_email = "bob@example.com";
    view.invite_project_id = kProjectStep;
    view.invite_access_level = AccessLevel::Write;
    view.access_project_id = kProjectStep;
    view.invite_last_organization_id = other;
    view.invite_last_email = "bob@example.com";
    view.last_created_project_name = "Rig";
    apply_administration_effects(app, {{Effect::ProjectsChanged{kOrgStep}}});
    EXPECT_EQ(view.selected_organization_id, kOrgStep);
    EXPECT_EQ(view.team_tab, TeamTab::Members);
    EXPECT_FALSE(view.my_invitations_requested);
    EXPECT_TRUE(view.new_organization_name.empty() && view.new_project_name.empty() &&
                view.invite_email.empty());
    EXPECT_FALSE(view.invite_project_id || view.access_project_id ||
                 view.invite_last_organization_id || view.invite_last_email ||
                 view.last_created_project_name);
    EXPECT_EQ(view.invite_access_level, AccessLevel::Read);
    // The last loop case left this flag false, so the value seen here comes from the call above.
    EXPECT_TRUE(app.collaboration_reads.projects_reload);
}

// A refresh keeps its scope queued behind the organizations: read once they are in, dropped
// when they fail, so that the failure stays shown.
TEST_F(AdministrationStep, AScopeQueuedBehindTheOrganizationsWaitsForTheirSuccess) {
    const auto project = AdministrationScope::project(kOrgStep, kProjectStep);
    admin().queued_reload = project;
    hold_worker({R::AdministrationHome{
                    AdministrationPage<Organization>{
                        std::nullopt, {{kOrgStep, "Acme", true}}, std::nullopt, std::nullopt},
                    {},
                    {}}},
                admin().snapshot);
    step_until_collected();
    EXPECT_FALSE(admin().queued_reload);
    // The planted worker does not go through the counted starter, so this one spawn is the read of
    // the queued project scope.
    EXPECT_EQ(spawned, 1);
    EXPECT_FALSE(admin().last_error);
    // Clears the worker started for the project scope so that the second half can plant its own.
    finish();

    admin().queued_reload = project;
    hold_worker({R::Failed{ServiceError::of(Kind::TimedOut)}}, admin().snapshot);
    step_until_collected();
    EXPECT_FALSE(admin().queued_reload || admin().worker);
    // The count is still the one from the first half: the failed read started nothing, and its
    // error was not replaced by a later read.
    EXPECT_EQ(spawned, 1);
    EXPECT_EQ(admin().last_error, ServiceError::of(Kind::TimedOut));
}

TEST_F(AdministrationStep, AQueuedReloadThatCannotTakeAKeyIsDropped) {
    admin().queued_reload = AdministrationScope::project(kOrgStep, kProjectStep);
    app.collaboration_reads.sign_in_credential.reset();
    // One frame is enough because no worker is held; the snapshot and the queue are both dealt
    // with in it.
    run_administration_step(app);
    EXPECT_FALSE(admin().queued_reload || admin().worker);
    EXPECT_EQ(spawned, 0);
    // The reset of the stale snapshot came first; sign-in required resets collaboration.
    EXPECT_FALSE(admin().snapshot);
}

TEST_F(AdministrationStep, IdentityChangeCancelsTheWorkerAndForgetsTheRefreshAndTheTeamForms) {
    // Starts a worker through the normal refresh path, so the cancel flag checked below is the one
    // that path created.
    ASSERT_TRUE(refresh_administration(admin(), app.collaboration_reads).ok());
    app.refresh_remote_view = true;
    CollaborationViewState& view = app.collaboration_view;
    view.members_access_window_open = true;
    view.access_edit_draft = AccessEditDraft{AdministrationScope::project(kOrgStep, kProjectStep),
                                             kAliceStep, 5, ProjectGrant{}, ProjectGrant{}};
    view.reviewed_access_change = AccessChange{};
    view.pending_access_navigation = AccessNavigationRequest{AccessNavigationRequest::ClearDraft{}};
    view.access_notice = "This review is no longer current.";
    view.scroll_to_draft_member = true;
    view.access_window_return_focus = 1;
    view.review_prompt_return_focus = 2;
    view.unsaved_prompt_return_focus = 3;
    view.access_close_button_id = 4;
    select_organization(view, kOrgStep);
    view.team_tab = TeamTab::Invitations;
    view.invite_email = "half-typed@example.test";
    view.invite_project_id = kProjectStep;
    view.invite_access_level = AccessLevel::Write;
    // Copied out before the reset, so the flag can still be read whatever the reset does with the
    // worker.
    const auto cancel = admin().worker->cancel;
    reset_administration_on_identity_change(app);
    EXPECT_TRUE(is_cancelled(*cancel));
    EXPECT_FALSE(app.refresh_remote_view || admin().snapshot);
    EXPECT_FALSE(view.members_access_window_open);
    EXPECT_FALSE(view.access_edit_draft || view.reviewed_access_change ||
                 view.pending_access_navigation || view.access_notice ||
                 view.scroll_to_draft_member);
    for (WidgetId slot : {view.access_window_return_focus, view.review_prompt_return_focus,
                          view.unsaved_prompt_return_focus, view.access_close_button_id})
        EXPECT_EQ(slot, kNoWidget);
    // The Account & Team window starts afresh for the next account.
    EXPECT_FALSE(view.selected_organization_id || view.invite_project_id);
    EXPECT_EQ(view.team_tab, TeamTab::Members);
    EXPECT_EQ(view.invite_email, "");
    EXPECT_EQ(view.invite_access_level, AccessLevel::Read);
    // Running on after the reset confirms that the cancelled worker leaves no error in the state
    // of the next account.
    step_until_collected();
    EXPECT_FALSE(admin().last_error);
}

}  // namespace
}  // namespace morvel
