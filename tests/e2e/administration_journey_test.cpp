// Administration by clicks through the program's window against the shared test service.
// Alice signs in through the browser road, creates an organization and a project from the
// Account & Team window's forms, invites the teammate with Write access to the project and
// shares the invitation by the clipboard and a web-mail draft; Bob accepts through the
// service. Alice then sets Bob's project access to Read on the Project access page, and back
// to Write in the Members & access window through its review; the access audit lists exactly
// those two changes.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/collaboration/administration/administration_state.hpp"
#include "collaboration_journey.hpp"
#include "journey_secrets.hpp"
#include "ui/collaboration/access/access_list_decisions.hpp"
#include "ui/collaboration/access/access_window_steps.hpp"
#include "ui/collaboration/access/activity_decisions.hpp"
#include "ui/collaboration/access/members_access_decisions.hpp"
#include "ui/collaboration/access/members_access_window.hpp"
#include "ui/collaboration/account/invite_member_page.hpp"
#include "ui/collaboration/account_view_clicks.hpp"
#include "ui/collaboration/signed_in_window.hpp"

namespace morvel::testing {
namespace {

using std::chrono::seconds;

// Bob's project grant as the service holds it: {view, publish, download, manage}; none when
// he has no grant on the project.
std::optional<std::vector<bool>> held_grant(const SignedInWindow& window,
                                            const std::string& project, const std::string& who) {
    const nlohmann::json reply =
        window.operator_actor().expect("GET", "projects/" + project + "/grants");
    for (const nlohmann::json& grant : reply.at("grants"))
        if (grant.at("principal_id") == who)
            return std::vector<bool>{
                grant.at("can_view").get<bool>(), grant.at("can_publish").get<bool>(),
                grant.at("can_download").get<bool>(), grant.at("can_manage").get<bool>()};
    return std::nullopt;
}

bool on_members_page(const AppState& app, const std::string& principal_id) {
    const auto& page = app.administration.members_page;
    return page && std::any_of(page->items.begin(), page->items.end(), [&](const auto& member) {
               return member.principal_id == principal_id;
           });
}

std::optional<GrantPermissions> loaded_member_grant(const AppState& app, const std::string& id) {
    if (!app.administration.grants_page)
        return std::nullopt;
    for (const GrantEntry& entry : app.administration.grants_page->items)
        if (entry.principal_id == id)
            return entry.permissions;
    return std::nullopt;
}

// "Next members" (in the window `in`, else wherever it is), then frames until a later page
// that lists `member` is loaded.
bool next_members_page(ui::testing::FrameDriver& driver, const std::optional<std::string>& in,
                       const std::string& member) {
    const bool clicked = in ? click_revealed_in(driver, *in, "Next members")
                            : click_revealed(driver, "Next members");
    return clicked && settle_administration(driver, [&](const AppState& a) {
               return a.administration.members_page && a.administration.members_page->after &&
                      on_members_page(a, member);
           });
}

const std::vector<bool> kReadGrant{true, false, false, false};
const std::vector<bool> kWriteGrant{true, true, false, false};

// The grants a project page change writes, as the audit shows them.
constexpr char kWriteJson[] =
    R"({"can_download":false,"can_manage":false,"can_publish":true,"can_view":true})";
constexpr char kReadJson[] =
    R"({"can_download":false,"can_manage":false,"can_publish":false,"can_view":true})";

TEST(AdministrationJourney, CreateInviteAcceptThenSetAndReviewAccessThatTheAuditLists) {
    SignedInWindow window;
    window.seed().email_enabled(false);  // the invitations are shared by hand
    const std::string bob = window.teammate().principal_id();
    SecretWatch secrets;
    ASSERT_TRUE(window.sign_in_through_window());
    ui::testing::FrameDriver& driver = window.driver();
    AppState& app = window.app();
    secrets.watch(app.collaboration_reads.sign_in_credential->token());

    // A first organization from the notice's form, then its first project.
    ASSERT_TRUE(open_account_team(driver)) << driver.text();
    EXPECT_TRUE(window.shows("Create an organization")) << driver.text();
    ASSERT_TRUE(create_organization(driver, "Field Lab", " Field Lab ")) << driver.text();
    EXPECT_TRUE(window.shows("Organization created."));
    const std::string org = listed_organization(app, "Field Lab")->id;
    EXPECT_TRUE(listed_organization(app, "Field Lab")->can_manage);
    // More members than a page holds: 70 whose ids sort before any other, so that Alice, and
    // Bob once he joins, are on the second page of every member list.
    ASSERT_EQ(
        window.service()
            .control(
                "POST", "administration/member-batch",
                {{"organization_id", org}, {"issuer", window.principal().issuer}, {"count", 70}})
            .status,
        201);
    ASSERT_TRUE(create_project(driver, "Bench", "Bench")) << driver.text();
    EXPECT_TRUE(window.shows("Project created.")) << driver.text();
    const std::string bench = managed_project(app, "Bench")->id;
    const nlohmann::json organizations = window.operator_actor().expect("GET", "organizations");
    ASSERT_EQ(organizations.at("organizations").size(), 1u);
    EXPECT_EQ(organizations.at("organizations")[0].at("name"), "Field Lab");

    // Bob invited with Write access to Bench. After the creations the page offers to check
    // the organization's invitations rather than reading them by itself.
    ASSERT_TRUE(click_team_tab(driver, "Invitations"));
    ASSERT_TRUE(click_revealed(driver, "Check invitations")) << driver.text();
    ASSERT_TRUE(settle_administration(driver, [&](const AppState& a) {
        return loaded_invitations_for(a.administration, org) != nullptr;
    })) << driver.text();
    EXPECT_TRUE(window.shows("No pending invitations."));
    ASSERT_TRUE(type_into_labelled(driver, "Member email", window.teammate().email()));
    ASSERT_TRUE(click_revealed(driver, "##project_picker" + org));
    driver.frame();
    ASSERT_TRUE(click_revealed(driver, "##Bench"));
    driver.frame();
    EXPECT_EQ(app.collaboration_view.invite_project_id, bench);
    ASSERT_TRUE(click_revealed(driver, "Write"));
    ASSERT_TRUE(click_revealed(driver, "Invite member"));
    ASSERT_TRUE(settle_administration(driver, [&](const AppState& a) {
        const auto* loaded = loaded_invitations_for(a.administration, org);
        return loaded && loaded->page.items.size() == 1;
    })) << driver.text();
    ASSERT_TRUE(app.administration.notice);
    EXPECT_EQ(app.administration.notice->view(), "Invitation created.");
    const nlohmann::json sent = window.operator_actor()
                                    .expect("GET", "organizations/" + org + "/invitations")
                                    .at("invitations");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at("email"), "bob@example.test");
    EXPECT_EQ(sent[0].at("project_id"), bench);
    EXPECT_EQ(sent[0].at("access"), "write");

    // The message on the clipboard, and the web-mail draft handed to the browser (which only
    // notes it).
    const std::string message =
        "You're invited to join Field Lab in Morvel. You'll have Write access to Bench.\n\n"
        "Open Morvel on the same collaboration service and sign in with bob@example.test. Go "
        "to Account & Team \u2192 Your invitations and choose Accept invitation.";
    ASSERT_TRUE(click_revealed(driver, "Copy invitation"));
    driver.frames(2);
    EXPECT_EQ(driver.clipboard(), message);
    window.browser().plan(BrowserPlan::Wait);
    ASSERT_TRUE(click_revealed(driver, "Draft in Gmail"));
    driver.frames(2);
    EXPECT_FALSE(window.shows("Could not open the draft."));
    const std::vector<std::string> opened = window.browser().opened();
    ASSERT_EQ(opened.size(), 2u);  // the sign-in, then the draft
    EXPECT_EQ(opened.back(),
              "https://" + std::string(ui::kWebMailHost) +
                  "/mail/?view=cm&fs=1&to=bob%40example.test"
                  "&su=Invitation+to+Field+Lab+in+Morvel"
                  "&body=You%27re+invited+to+join+Field+Lab+in+Morvel.+You%27ll+have+Write+"
                  "access+to+Bench.%0A%0AOpen+Morvel+on+the+same+collaboration+service+and+"
                  "sign+in+with+bob%40example.test.+Go+to+Account+%26+Team+%E2%86%92+Your+"
                  "invitations+and+choose+Accept+invitation.");

    // Bob accepts through the service: the invitation leaves the list and he is a member
    // with the Write grant.
    const nlohmann::json received = window.teammate().invitations().at("invitations");
    ASSERT_EQ(received.size(), 1u);
    window.teammate().accept_invitation(received[0].at("id").get<std::string>());
    ASSERT_TRUE(click_revealed(driver, "Refresh invitations"));
    ASSERT_TRUE(settle_administration(driver, [&](const AppState& a) {
        const auto* loaded = loaded_invitations_for(a.administration, org);
        return loaded && loaded->page.items.empty();
    }));
    EXPECT_TRUE(window.shows("No pending invitations."));
    EXPECT_EQ(held_grant(window, bench, bob), kWriteGrant);

    // The roster, read again: a full first page, then Alice and Bob on the next.
    ASSERT_TRUE(click_team_tab(driver, "Members"));
    ASSERT_TRUE(click_revealed(driver, "Refresh teams")) << driver.text();
    ASSERT_TRUE(settle_administration(driver, [&](const AppState& a) {
        return a.administration.page_scope == AdministrationScope::organization(org) &&
               a.administration.members_page && a.administration.members_page->next_after;
    })) << driver.text();
    EXPECT_EQ(app.administration.members_page->items.size(), 64u);
    EXPECT_FALSE(on_members_page(app, bob));
    EXPECT_TRUE(window.shows("Members of Field Lab"));
    EXPECT_FALSE(driver.find("First members"));
    ASSERT_TRUE(next_members_page(driver, std::nullopt, bob));
    EXPECT_EQ(app.administration.members_page->items.size(), 8u);
    EXPECT_TRUE(on_members_page(app, app.collaboration_reads.principal->principal_id));
    EXPECT_FALSE(app.administration.members_page->next_after);
    EXPECT_TRUE(reveal(driver, [&] { return driver.find("First members"); }));
    EXPECT_TRUE(window.shows("bob@example.test")) << driver.text();

    // The Project access page opens on Bench and shows Bob's Write; Read is chosen there.
    ASSERT_TRUE(click_team_tab(driver, "Project access"));
    ASSERT_TRUE(settle_administration(driver, [&](const AppState& a) {
        return a.administration.page_scope == AdministrationScope::project(org, bench) &&
               a.administration.grants_page && a.administration.members_page;
    })) << driver.text();
    EXPECT_EQ(app.collaboration_view.access_project_id, bench);
    EXPECT_FALSE(level_dropdown(driver, "bob", "Write"));
    ASSERT_TRUE(next_members_page(driver, std::nullopt, bob));
    ASSERT_TRUE(click_revealed(driver, [&] { return level_dropdown(driver, "bob", "Write"); }))
        << driver.text();
    driver.frame();
    ASSERT_TRUE(click_revealed(driver, "Read"));
    ASSERT_TRUE(settle_administration(driver, [&](const AppState& a) {
        return a.administration.notice &&
               a.administration.notice->view() == "Project access updated." &&
               a.administration.members_page;
    })) << driver.text();
    EXPECT_EQ(held_grant(window, bench, bob), kReadGrant);
    // The pages are read again from the first; Bob's grant on the next is Read.
    ASSERT_TRUE(next_members_page(driver, std::nullopt, bob));
    EXPECT_EQ(loaded_member_grant(app, bob),
              GrantPermissions(ProjectGrant{false, true, false, false}));

    // "Advanced permissions…": the Members & access window on Bench, the project the page
    // shows; through "Change scope" the organization, then Bench again.
    ASSERT_TRUE(click_revealed(driver, "Advanced permissions\u2026"));
    ASSERT_TRUE(settle_administration(driver, [&](const AppState& a) {
        return a.collaboration_view.members_access_window_open &&
               a.administration.page_scope == AdministrationScope::project(org, bench) &&
               a.administration.grants_page && a.administration.members_page;
    })) << driver.text();
    const std::string access =
        "Organization administration" + std::string(ui::kMembersAccessWindowId);
    // The window grows with the member cards over a few frames and is centred again each
    // time: "Change scope" is clicked once it stands still.
    std::optional<float> change_scope_top;
    for (int frame = 0; frame < 30; ++frame) {
        driver.frame();
        const auto item = driver.find_in(access, ui::kChangeScopeText);
        if (item && change_scope_top && item->min.y == *change_scope_top)
            break;
        change_scope_top = item ? std::optional<float>(item->min.y) : std::nullopt;
    }
    ASSERT_TRUE(click_revealed_in(driver, access, ui::kChangeScopeText));
    driver.frames(2);
    ASSERT_TRUE(click_revealed_in(driver, access, "##Field Lab")) << driver.text();
    ASSERT_TRUE(settle_administration(driver, [&](const AppState& a) {
        return a.administration.page_scope == AdministrationScope::organization(org) &&
               a.administration.grants_page;
    }));
    ASSERT_TRUE(click_revealed_in(driver, access, "##Bench"));
    ASSERT_TRUE(settle_administration(driver, [&](const AppState& a) {
        return a.administration.page_scope == AdministrationScope::project(org, bench) &&
               a.administration.grants_page && a.administration.members_page;
    }));
    EXPECT_TRUE(window.shows("64 members on this page")) << driver.text();
    ASSERT_TRUE(next_members_page(driver, access, bob));
    EXPECT_EQ(app.administration.members_page->items.size(), 8u);
    EXPECT_EQ(loaded_member_grant(app, bob),
              GrantPermissions(ProjectGrant{false, true, false, false}));

    // Bob's card: "Publish recordings" ticked, reviewed and applied.
    ASSERT_TRUE(click_revealed(driver, [&] { return access_edit_toggle_of(driver, app, bob); }));
    driver.frames(3);  // the card grows with the editor
    ASSERT_TRUE(app.collaboration_view.access_edit_draft);
    EXPECT_EQ(app.collaboration_view.access_edit_draft->member_id, bob);
    EXPECT_TRUE(window.shows("Project grants"));
    ASSERT_TRUE(click_revealed_in(driver, access, "Publish recordings"));
    EXPECT_TRUE(window.shows("Unsaved changes"));
    ASSERT_TRUE(click_revealed_in(driver, access, "Review change\u2026"));
    driver.frames(4);  // the prompt takes its size from the frames before
    ASSERT_TRUE(app.collaboration_view.reviewed_access_change);
    for (const char* line :
         {"Review access change", "Field Lab / Bench", "Member: bob@example.test",
          "Publish recordings: Disabled \u2192 Enabled", "View logs: Enabled \u2192 Enabled",
          "Download original bytes: Disabled \u2192 Disabled",
          "Manage access: Disabled \u2192 Disabled"})
        EXPECT_TRUE(window.shows(line)) << line << "\n" << driver.text();
    ASSERT_TRUE(driver.click("Apply change"));
    ASSERT_TRUE(settle_administration(
        driver, [](const AppState& a) { return a.administration.last_receipt.has_value(); }));
    const auto content_item = [&] { return driver.find_in(access, ui::kChangeScopeText); };
    scroll_fully(driver, content_item, false);
    EXPECT_TRUE(window.shows("Access updated")) << driver.text();
    EXPECT_FALSE(app.collaboration_view.access_edit_draft);
    EXPECT_EQ(held_grant(window, bench, bob), kWriteGrant);
    // The scope is read again from its first page; Bob's card on the next shows his grant.
    ASSERT_TRUE(app.administration.members_page);
    EXPECT_FALSE(app.administration.members_page->after);
    ASSERT_TRUE(next_members_page(driver, access, bob));
    EXPECT_EQ(loaded_member_grant(app, bob),
              GrantPermissions(ProjectGrant{true, true, false, false}));
    ASSERT_TRUE(reveal(driver, [&] { return access_edit_toggle_of(driver, app, bob); }));
    EXPECT_TRUE(window.shows("Publish recordings \u00b7 View logs")) << driver.text();

    // The access audit: exactly the two changes, in order, each with its states.
    ASSERT_TRUE(click_revealed_in(driver, access, ui::kDetailsAndActivityText));
    driver.frames(2);
    ASSERT_TRUE(click_revealed_in(driver, access, ui::kAccessAuditText));
    driver.frames(2);
    ASSERT_TRUE(click_revealed_in(driver, access, ui::kLoadAccessAuditText));
    ASSERT_TRUE(settle_administration(
        driver, [](const AppState& a) { return a.administration.audit_page.has_value(); }));
    const std::vector<AuditEvent> events = app.administration.audit_page->items;
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(app.administration.audit_page->next_after);
    EXPECT_FALSE(driver.find(ui::kNextAuditEventsText));
    const std::string alice = app.collaboration_reads.principal->principal_id;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const AuditEvent& event = events[i];
        EXPECT_EQ(event.target_kind, "project_grant");
        EXPECT_EQ(event.target_id, bench);
        EXPECT_EQ(event.subject_principal_id, bob);
        EXPECT_EQ(event.actor_principal_id, alice);
        const std::string section = ui::event_section_name(ui::audit_event_title(event));
        ASSERT_TRUE(click_revealed_in(driver, access, section));
        driver.frames(2);
    }
    // Both events open, the list scrolled to its end: their lines are in view.
    scroll_fully(driver, content_item, true);
    const std::pair<const char*, const char*> states[] = {{kWriteJson, kReadJson},
                                                          {kReadJson, kWriteJson}};
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_TRUE(window.shows(ui::audit_event_title(events[i]))) << driver.text();
        EXPECT_TRUE(window.shows(std::string("Before: ") + states[i].first)) << driver.text();
        EXPECT_TRUE(window.shows(std::string("After: ") + states[i].second));
    }
    EXPECT_TRUE(window.shows("Target " + bench));
    EXPECT_LT(events[0].revision, events[1].revision);
    driver.screenshot("e2e_administration_access_audit");

    ASSERT_TRUE(click_revealed_in(driver, access, ui::kCloseAccessText));
    driver.frames(2);
    EXPECT_FALSE(app.collaboration_view.members_access_window_open);
    window.stop();
    secrets.expect_none_in(window.home());
}

}  // namespace
}  // namespace morvel::testing
