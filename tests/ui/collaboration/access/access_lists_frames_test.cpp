// The members and access window's scope chooser and its activity views in the program's frames
// against the test service. Alice administers Acme, with the projects Bench and Rig, and
// Globex with its project Yard; Bench holds a restricted recording with a recording grant and
// a presenter grant for Carol; Bob (the teammate) also manages Acme. Every choice is a click
// in the window.
#include <gtest/gtest.h>

#include <imgui.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/collaboration/administration/access_change.hpp"
#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "app/session/session_action.hpp"
#include "ui/collaboration/access/access_list_decisions.hpp"
#include "ui/collaboration/access/access_window_steps.hpp"
#include "ui/collaboration/access/activity_decisions.hpp"
#include "ui/collaboration/access/members_access_decisions.hpp"
#include "ui/collaboration/access/members_access_window.hpp"
#include "ui/collaboration/signed_in_window.hpp"

namespace morvel::testing {
namespace {

namespace cmd = collaboration_command;
using ui::testing::FrameDriver;
using Request = AccessNavigationRequest;
using ScopeKind = AdministrationScope::Kind;

constexpr int kBatchMembers = 70;  // with Alice, Bob and Carol: two pages of 64

// Seeds the service, signs in and drives the window for one test. A test must first assert
// signed_in or open(), since the constructor cannot stop it; after that, click() only clicks,
// while choose() also waits for the administration work to finish.
class ScopedAccess {
  public:
    // The order follows the ids: a project needs its organization's id, the recording its
    // project's, and the two grants the recording's. Signing in comes last, when everything has
    // been stored.
    explicit ScopedAccess(int batch_members = 0) {
        const ServiceSeed seed = window_.seed();
        acme = seed.organization("Acme");
        bench = seed.project(acme, "Bench");
        rig = seed.project(acme, "Rig");
        globex = seed.organization("Globex");
        yard = seed.project(globex, "Yard");
        seed.stored_member(acme, window_.teammate(), true, true);
        const ServiceActor& carol_actor = window_.actor("carol");
        seed.member(acme, carol_actor);
        // Only the paging test asks for the extra members. The default of 0 leaves Acme with
        // Alice, Bob and Carol, who fit on one page.
        if (batch_members > 0)
            control("POST", "administration/member-batch",
                    {{"organization_id", acme},
                     {"issuer", "https://batch-issuer.morvel.test"},
                     {"count", batch_members}});
        recording = seed.recording(bench, "Overnight", "boot\nready\n", RecordingEnd::Clean, true)
                        .at("id")
                        .get<std::string>();
        // Carol may view but not download, which the first test reads back as RecordingGrant{true,
        // false}. Her right to present is a separate grant, stored by the next call and read back
        // as PresenterGrant{true}.
        seed.grant(carol_actor,
                   {{"recording_id", recording}, {"can_view", true}, {"can_download", false}});
        // This grant names Carol by issuer and subject, not by the principal id under which the
        // loaded pages list her; that id is kept in carol for the lookups.
        control("PUT", "presenter-grants",
                {{"recording_id", recording},
                 {"issuer", carol_actor.principal().issuer},
                 {"subject", carol_actor.subject()},
                 {"can_present", true}});
        carol = carol_actor.principal_id();
        signed_in = window_.sign_in_with_static_token();
    }

    // Sends a request to the test service's control interface. A status of 300 or more is reported
    // with path and reply but does not end the test, so a failed seed shows up first and later
    // checks may fail after it.
    void control(const std::string& method, const std::string& path,
                 const nlohmann::json& body) const {
        const ControlReply reply = window_.service().control(method, path, body);
        EXPECT_LT(reply.status, 300) << path << " " << reply.body.dump();
    }

    FrameDriver& driver() { return window_.driver(); }
    AppState& app() { return window_.app(); }
    const AdministrationState& state() { return app().administration; }
    SignedInWindow& window() { return window_; }
    bool shows(std::string_view text) const { return window_.shows(text); }
    // The window is not opened at all if the sign-in failed, so an ASSERT on this covers both
    // steps.
    bool open() { return signed_in && open_access_window(window_); }
    bool settle() { return settle_access_window(window_); }

    // Scrolls the window's content until the item's centre is inside it (below the header's
    // "Refresh", above the footer's "Close"), then clicks it.
    bool click(std::string_view label) {
        // Item, Refresh and Close are looked up anew on each turn, because every wheel step moves
        // the content. The limit of 60 turns makes an item that can't be reached a failure instead
        // of an endless loop.
        for (int turn = 0; turn < 60; ++turn) {
            const auto item = driver().find(label);
            // The window's name is its current title followed by a fixed id. The title depends on
            // the state, so the name is built here rather than stored.
            const std::string window =
                std::string(ui::members_access_window_title(state())) + ui::kMembersAccessWindowId;
            const auto refresh = driver().find_in(window, ui::kRefreshAccessText);
            const auto close = driver().find_in(window, ui::kCloseAccessText);
            // Scrolling can't help when something isn't drawn at all, so this fails at once and
            // the message names what is missing.
            if (!item || !refresh || !close) {
                ADD_FAILURE() << label << (item ? "" : " not drawn")
                              << (refresh ? "" : ", no Refresh") << (close ? "" : ", no Close");
                return false;
            }
            // The margin of 12 keeps the click off the header and footer. With Refresh ending at y
            // 100 and Close starting at 500, the item's centre must lie from 112 to 488.
            const float top = refresh->max.y + 12.0f;
            const float bottom = close->min.y - 12.0f;
            const float centre = item->centre().y;
            if (item->visible && centre >= top && centre <= bottom)
                return driver().click(label);
            // ImGui sends the wheel to the window under the mouse, so the mouse is first placed
            // over the content, 52 above the top of Close.
            driver().move_mouse(ImVec2(close->min.x + 40.0f, bottom - 40.0f));
            // An item below the band needs a scroll down, which is a negative wheel. Otherwise the
            // wheel turns up, also for an item whose centre is in the band but which isn't marked
            // visible.
            driver().wheel(centre > bottom ? -1.0f : 1.0f);
            driver().frame();
        }
        // Looked up once more because the last turn moved the content; the message then gives the
        // final position.
        const auto item = driver().find(label);
        ADD_FAILURE() << label << " never came into view"
                      << (item ? " at " + std::to_string(item->min.y) + ".." +
                                     std::to_string(item->max.y) +
                                     (item->visible ? "" : " hidden") + " in " + item->window
                               : std::string());
        return false;
    }
    // The window's content scrolled to its end.
    void scroll_to_end() {
        const std::string window =
            std::string(ui::members_access_window_title(state())) + ui::kMembersAccessWindowId;
        const auto close = driver().find_in(window, ui::kCloseAccessText);
        // Unlike click(), this gives up without a failure.
        if (!close)
            return;
        driver().move_mouse(ImVec2(close->min.x + 40.0f, close->min.y - 60.0f));
        // ImGui stops scrolling at the end of the content, so four turns of 20 may overshoot
        // without harm.
        for (int i = 0; i < 4; ++i) {
            driver().wheel(-20.0f);
            driver().frame();
        }
    }
    // A click that starts administration work, and the frames until it is done.
    bool choose(std::string_view label) { return click(label) && settle(); }

    // The recording drop-down opened and one of its tabs clicked.
    bool choose_recording_tab(std::string_view tab) {
        // The drop-down itself may have to be scrolled into view, hence click(). Its tabs appear
        // in a popup after a couple of frames and are clicked directly. There is no settle() here,
        // so a caller can look at the prompt about an edited draft first and must wait for the
        // loading itself.
        if (!click("##recording_scope"))
            return false;
        driver().frames(2);
        return driver().click(tab);
    }

    // Returning nullopt for a missing scope lets a test compare with a kind and fail cleanly
    // instead of reading an empty optional.
    std::optional<AdministrationScope::Kind> scope_kind() {
        if (!state().page_scope)
            return std::nullopt;
        return state().page_scope->kind;
    }

    // The service's ids for the seeded objects, set once by the constructor. Tests compare them
    // with the loaded scope and build service paths from them.
    std::string acme, bench, rig, globex, yard, recording, carol;
    bool signed_in = false;

  private:
    SignedInWindow window_;
};

// Looks only at the grants page now loaded. The result is nullopt both when no page is loaded and
// when the person has no entry on it, so it does not prove that a grant is absent from the
// service.
std::optional<GrantPermissions> grant_of(const AdministrationState& state, const std::string& id) {
    if (!state.grants_page)
        return std::nullopt;
    for (const GrantEntry& entry : state.grants_page->items) {
        if (entry.principal_id == id)
            return entry.permissions;
    }
    return std::nullopt;
}

TEST(AccessListsFrames, ChoosingEachScopeLoadsItsMembersAndGrantsOverPages) {
    ScopedAccess access(kBatchMembers);
    ASSERT_TRUE(access.open());
    // No scope yet: the chooser on its own, no managed projects until an organization is chosen.
    EXPECT_TRUE(access.shows("Organizations"));
    // In ImGui the text after "##" belongs to an item's id but isn't drawn, so this finds the
    // organization's row by id and not by visible text.
    EXPECT_TRUE(access.driver().find("##Globex"));
    EXPECT_FALSE(access.driver().find(ui::kChangeScopeText));

    ASSERT_TRUE(access.choose("##Acme"));
    ASSERT_EQ(access.scope_kind(), ScopeKind::OrganizationMembers);
    EXPECT_EQ(access.state().page_scope->organization_id, access.acme);
    EXPECT_TRUE(access.shows("64 members on this page"));
    // Once a scope is chosen the chooser is folded away, so "Change scope" must be clicked before
    // any row of an organization or project can be found.
    ASSERT_TRUE(access.click(ui::kChangeScopeText));
    access.driver().frames(3);
    EXPECT_TRUE(access.shows("Managed projects"));
    EXPECT_TRUE(access.driver().find("##Bench"));
    EXPECT_TRUE(access.driver().find("##Rig"));
    EXPECT_FALSE(access.driver().find("##Yard"));  // Globex's, not listed under Acme
    access.driver().screenshot("collab_access_scope_chooser");

    // The organization already chosen sends nothing.
    ASSERT_TRUE(access.click("##Acme"));
    // Plain frames instead of settle(), which would wait for a request to finish and so hide that
    // one was sent.
    access.driver().frames(2);
    EXPECT_FALSE(administration_busy(access.state()));
    EXPECT_FALSE(access.state().members_page->after);

    ASSERT_TRUE(access.choose("Next members"));
    ASSERT_TRUE(access.state().members_page);
    EXPECT_TRUE(access.state().members_page->after);
    // 70 batch members plus Alice, Bob and Carol make 73; the first page takes 64 and leaves 9
    // here. This is also the last page, so there is no "Next members" any more.
    EXPECT_EQ(access.state().members_page->items.size(), kBatchMembers + 3u - 64u);
    EXPECT_FALSE(access.driver().find("Next members"));
    EXPECT_FALSE(access.driver().find("Next grants"));  // never for a membership

    ASSERT_TRUE(access.choose("##Bench"));
    ASSERT_EQ(access.scope_kind(), ScopeKind::ProjectGrants);
    EXPECT_EQ(access.state().page_scope->project_id, access.bench);
    // The drop-down used next offers this project's recordings, so their page must have been
    // loaded along with the scope.
    ASSERT_TRUE(access.state().recordings_page);

    ASSERT_TRUE(access.choose_recording_tab(ui::kPresenterGrantsTab));
    ASSERT_TRUE(access.settle());
    ASSERT_EQ(access.scope_kind(), ScopeKind::RecordingPresenterGrants);
    EXPECT_EQ(access.state().page_scope->recording_id, access.recording);
    EXPECT_EQ(grant_of(access.state(), access.carol), GrantPermissions(PresenterGrant{true}));
    // The drop-down's closed text stays whatever is chosen.
    EXPECT_TRUE(access.shows(ui::kChooseRecordingScopeText));

    // With an edited draft the next choice asks first; discarding carries it out.
    const std::string first = access.state().members_page->items.front().principal_id;
    // Any member on the page will do, since only an edited draft is needed. Selecting one creates
    // the draft that the next check requires.
    ASSERT_TRUE(navigate_access_window(access.window(), Request{Request::SelectMember{first}}));
    ASSERT_TRUE(access.app().collaboration_view.access_edit_draft);
    auto& present =
        std::get<PresenterGrant>(access.app().collaboration_view.access_edit_draft->edited);
    // Flipping the flag, rather than setting it, makes the draft differ from the stored grant
    // whichever value this member has.
    present.can_present = !present.can_present;
    access.driver().frame();
    ASSERT_TRUE(access.choose_recording_tab(ui::kRecordingGrantsTab));
    access.driver().frames(3);
    // The tab click is held as a pending navigation while the prompt is up, so the scope must
    // still be the presenter grants.
    EXPECT_TRUE(access.app().collaboration_view.pending_access_navigation);
    EXPECT_TRUE(access.shows("Unsaved access changes"));
    EXPECT_EQ(access.scope_kind(), ScopeKind::RecordingPresenterGrants);
    // Discarding drops the draft and then carries out the held tab click, which loads new pages;
    // settle() waits for them before the scope is checked.
    ASSERT_TRUE(access.driver().click("Discard changes"));
    ASSERT_TRUE(access.settle());
    ASSERT_EQ(access.scope_kind(), ScopeKind::RecordingGrants);
    EXPECT_FALSE(access.app().collaboration_view.access_edit_draft);
    EXPECT_EQ(grant_of(access.state(), access.carol),
              GrantPermissions(RecordingGrant{true, false}));
}

// Here the window is opened on a recording, so its scope can move only between that recording's
// two kinds of grant.
TEST(AccessListsFrames, ARecordingContextShowsItsTwoTabsAndNoChooser) {
    ScopedAccess access;
    ASSERT_TRUE(access.signed_in);
    // "Access" in the recording's menu of the projects browser opens the window on it.
    FrameDriver& driver = access.driver();
    driver.frame([](AppState& a) { a.frame.actions.push_back(session_action::OpenProjects{}); });
    // The three projects are Bench, Rig and Yard, from both organizations. Waiting for all of them
    // makes sure that Bench can be clicked.
    ASSERT_TRUE(access.window().run_frames_until(
        [](const AppState& a) { return a.collaboration_reads.loaded_projects.size() == 3; }));
    driver.frames(2);
    ASSERT_TRUE(driver.click("Open project Bench"));
    // Selecting the project and loading its recordings are separate steps, and the menu clicked
    // next belongs to a recording's row, so both are awaited.
    ASSERT_TRUE(access.window().run_frames_until([&](const AppState& a) {
        return a.collaboration_reads.selected_project &&
               a.collaboration_reads.selected_project->id == access.bench &&
               !a.collaboration_reads.loaded_recordings.empty();
    }));
    driver.frames(2);
    // With "###" ImGui takes the id only from that point on, so the drawn text is just the
    // ellipsis while the recording's name keeps the button's id distinct.
    ASSERT_TRUE(driver.click("\u2026###Recording actions for Overnight"));
    ASSERT_TRUE(driver.click("Access"));
    // An open window alone isn't enough: the grants must have arrived and no work be running. On a
    // timeout the message adds the last service error and the account message.
    ASSERT_TRUE(driver.run_until([](const AppState& a) {
        return a.collaboration_view.members_access_window_open && administration_idle(a) &&
               a.administration.grants_page.has_value();
    })) << format_service_error(access.state().last_error.value_or(ServiceError{}))
        << " / " << access.app().collaboration_view.account_message.value_or("");
    ASSERT_TRUE(access.settle());
    EXPECT_EQ(ui::members_access_window_title(access.state()), "Recording access");
    EXPECT_TRUE(access.driver().find(ui::kRecordingGrantsTab));
    EXPECT_FALSE(access.driver().find("##recording_scope"));
    EXPECT_FALSE(access.driver().find(ui::kChangeScopeText));
    EXPECT_FALSE(access.shows("Organizations"));
    EXPECT_TRUE(access.driver().find(ui::kDetailsAndActivityText));
    ASSERT_EQ(access.scope_kind(), ScopeKind::RecordingGrants);

    // In this context the tabs stand in the window itself, so choose() clicks one directly without
    // opening a drop-down.
    ASSERT_TRUE(access.choose(ui::kPresenterGrantsTab));
    ASSERT_EQ(access.scope_kind(), ScopeKind::RecordingPresenterGrants);
    EXPECT_EQ(grant_of(access.state(), access.carol), GrantPermissions(PresenterGrant{true}));
}

TEST(AccessListsFrames, TheAuditAndActivityListWhatWasDoneOnTheService) {
    ScopedAccess access;
    ASSERT_TRUE(access.open());
    // The teammate's change through the API, and a download and an export of the recording in
    // the activity log (the test service records only a recording's sharing itself).
    const Teammate& bob = access.window().teammate();
    // The grants are read first because the change carries the revision it was made against. The
    // service gives the revision as a decimal string, hence the conversion to a number.
    const nlohmann::json grants = bob.expect("GET", "projects/" + access.bench + "/grants");
    bob.expect(
        "PUT", "projects/" + access.bench + "/grants/" + access.carol,
        access_change_body(ProjectGrant{false, true, false, false}, new_resource_id().value(),
                           std::stoull(grants.at("revision").get<std::string>())));
    const std::string bob_id = bob.principal_id();
    // The two events are written straight into the log, with numbers as strings and null for
    // fields that don't apply. The nulls matter: the download's missing ordinal and expiry are
    // what its details show as "none" and "unknown" at the end.
    access.control("POST", "administration/events",
                   {{"organization_id", access.acme},
                    {"log", "activity"},
                    {"events",
                     {{{"event_id", std::string(32, 'd')},
                       {"occurred_unix_micros", "17"},
                       {"actor_principal_id", bob_id},
                       {"recording_id", access.recording},
                       {"event_kind", "download_created"},
                       {"download_id", std::string(32, 'e')},
                       {"ordinal", nullptr},
                       {"through_ordinal", "2"},
                       {"total_bytes", "12"},
                       {"complete", true},
                       {"clean", true},
                       {"expires_unix_seconds", nullptr},
                       {"export", nullptr}},
                      {{"event_id", std::string(32, 'f')},
                       {"occurred_unix_micros", "18"},
                       {"actor_principal_id", bob_id},
                       {"recording_id", access.recording},
                       {"event_kind", "filtered_export_authorized"},
                       {"download_id", nullptr},
                       {"ordinal", nullptr},
                       {"through_ordinal", "2"},
                       {"total_bytes", "12"},
                       {"complete", true},
                       {"clean", nullptr},
                       {"expires_unix_seconds", nullptr},
                       {"export",
                        {{"operation_id", std::string(32, '9')},
                         {"phase", "before_write"},
                         {"stream_id", std::string(32, '8')},
                         {"epoch", "1"},
                         {"parser_version", "morvel-line-v1"},
                         {"first_loaded_record_sequence", "1"},
                         {"last_loaded_record_sequence", "2"},
                         {"loaded_record_count", "2"},
                         {"record_count", "1"}}}}}}});

    // The program's own change: Carol's project grant through the editor, review and apply.
    ASSERT_TRUE(access.choose("##Acme"));
    // Bench can be found only with the chooser unfolded, and choosing Acme has just folded it
    // away.
    ASSERT_TRUE(access.click(ui::kChangeScopeText));
    access.driver().frames(2);
    ASSERT_TRUE(access.choose("##Bench"));
    ASSERT_TRUE(
        navigate_access_window(access.window(), Request{Request::SelectMember{access.carol}}));
    ASSERT_TRUE(access.app().collaboration_view.access_edit_draft);
    // The teammate's change left Carol with can_view alone. Adding can_publish gives the two true
    // values in the "After" text checked below.
    std::get<ProjectGrant>(access.app().collaboration_view.access_edit_draft->edited).can_publish =
        true;
    access.driver().frames(2);
    // This button may lie outside the visible content and needs click()'s scrolling; "Apply
    // change" appears a few frames later and is clicked directly.
    ASSERT_TRUE(access.click("Review change\u2026"));
    access.driver().frames(4);
    ASSERT_TRUE(access.driver().click("Apply change"));
    ASSERT_TRUE(access.settle());
    ASSERT_TRUE(access.state().last_receipt);
    const nlohmann::json mutations =
        access.window().service().control("GET", "administration/mutation-ids").body;
    // Only the teammate's change and the program's own have ids here; the seeded grants add none.
    // The teammate's came first, so it has index 0, and the audit must list the two in the same
    // order.
    ASSERT_EQ(mutations.at("mutation_ids").size(), 2u);
    const std::string teammates = mutations.at("mutation_ids")[0].get<std::string>();
    const std::string ours = mutations.at("mutation_ids")[1].get<std::string>();

    ASSERT_TRUE(access.click(ui::kDetailsAndActivityText));
    access.driver().frames(2);
    EXPECT_FALSE(access.shows("Organization ID: " + access.acme));  // "Scope details" closed
    ASSERT_TRUE(access.click(ui::kScopeDetailsText));
    access.driver().frames(2);
    EXPECT_TRUE(access.shows("Organization ID: " + access.acme));
    EXPECT_TRUE(access.shows("Project ID: " + access.bench));
    // The revision is read from the grants now loaded, so the expected text follows the applied
    // change instead of holding a fixed number.
    EXPECT_TRUE(access.shows("Reviewed organization revision: " +
                             std::to_string(*ui::loaded_grants_revision(access.state()))));
    ASSERT_TRUE(access.click(ui::kAccessAuditText));
    access.driver().frames(2);
    EXPECT_TRUE(access.shows(ui::kAuditNoteText));
    // Opening the section doesn't load the audit; this button does, and choose() waits until the
    // page is there.
    ASSERT_TRUE(access.choose(ui::kLoadAccessAuditText));
    ASSERT_TRUE(access.state().audit_page);
    ASSERT_EQ(access.state().audit_page->items.size(), 2u);
    // References into the loaded audit page, used until its last check. The clicks in between only
    // unfold a section; loading the audit again there would leave them dangling.
    const AuditEvent& first = access.state().audit_page->items[0];
    const AuditEvent& second = access.state().audit_page->items[1];
    EXPECT_EQ(first.mutation_id, teammates);
    EXPECT_EQ(second.mutation_id, ours);
    EXPECT_TRUE(access.shows(ui::audit_event_title(first)));
    EXPECT_TRUE(access.shows(ui::audit_event_title(second)));
    EXPECT_FALSE(access.driver().find(ui::kNextAuditEventsText));

    ASSERT_TRUE(access.click(ui::event_section_name(ui::audit_event_title(second))));
    access.driver().frames(2);
    EXPECT_TRUE(access.shows("Target " + access.bench));
    // The earlier value comes from the event itself, while the later one is spelled out in full,
    // so the text drawn is checked against a fixed result as well.
    EXPECT_TRUE(access.shows(std::string(ui::kBeforePrefix) + second.before_json));
    // The service's own key order.
    EXPECT_TRUE(access.shows(
        R"(After: {"can_download":false,"can_manage":false,"can_publish":true,"can_view":true})"));
    access.scroll_to_end();
    access.driver().screenshot("collab_access_audit");

    ASSERT_TRUE(access.click(ui::kRecordingActivityText));
    access.driver().frames(2);
    ASSERT_TRUE(access.choose(ui::kLoadActivityText));
    ASSERT_TRUE(access.state().activity_page);
    const auto& events = access.state().activity_page->items;
    // The recording's sharing, logged when it was seeded, comes first, followed by the download
    // and the export posted above.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].event_kind, "recording_shared");
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_TRUE(access.shows(ui::activity_event_title(events[i]))) << i;
    // The export's details come from its own counts: record_count 1 is the matching figure,
    // loaded_record_count 2 the loaded one, and the first and last sequences give 1..2.
    ASSERT_TRUE(access.click(ui::event_section_name(ui::activity_event_title(events[2]))));
    access.driver().frames(2);
    EXPECT_TRUE(
        access.shows("Declared 1 matching / 2 loaded records \u00b7 Loaded record "
                     "sequence 1..2"));
    ASSERT_TRUE(access.click(ui::event_section_name(ui::activity_event_title(events[1]))));
    access.driver().frames(2);
    EXPECT_TRUE(access.shows("Download " + std::string(32, 'e') +
                             " \u00b7 Part: none \u00b7 Expires: unknown"));
}

}  // namespace
}  // namespace morvel::testing
