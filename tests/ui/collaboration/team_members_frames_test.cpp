// The Team members card of the Account & Team window in the program's frames against the test
// service. Alice administers "Lab & Co" with two projects; Bob (the teammate), Carol and Dave
// are members (Dave inactive), and a few members have identifier-like subjects. The roster
// pages through the members and hands one to the Members & access window; the invite page
// creates, shares (clipboard and web-mail draft through a scripted opener), and revokes
// invitations; the project access page changes a member's access with its drop-down.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/collaboration_command.hpp"
#include "support/worker.hpp"
#include "ui/collaboration/account/invite_member_page.hpp"
#include "ui/collaboration/signed_in_window.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/widgets/accessibility.hpp"

namespace morvel::testing {
namespace {

namespace cmd = collaboration_command;
using ui::testing::FrameDriver;

bool idle(const AppState& app) {
    return app.administration.organizations_page && !administration_busy(app.administration);
}

// How wide the failure-red text of the line noted as `text` is in the last screenshot, from its
// first to its last red pixel; 0 when no such line was drawn.
float red_text_width(const FrameDriver& driver, std::string_view text) {
    const ui::AccessibleNote* note = ui::find_accessible(text);
    if (note == nullptr)
        return 0.0f;
    std::optional<float> first;
    float last = 0.0f;
    for (float y = note->min.y; y < std::min(note->min.y + 16.0f, 899.0f); y += 1.0f) {
        for (float x = note->min.x; x < std::min(note->min.x + 800.0f, 1199.0f); x += 1.0f) {
            const auto p = driver.pixel(x, y);
            if (p[0] > 120 && p[0] > p[1] + 50 && p[0] > p[2] + 40) {
                first = std::min(first.value_or(x), x);
                last = std::max(last, x);
            }
        }
    }
    return first ? last + 1.0f - *first : 0.0f;
}

// The width of `text` in the body text style.
float body_text_width(std::string_view text) {
    const ImFont* font = ui::find_font(ui::TextStyle::Body);
    const char* end = text.data() + text.size();
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), end).x;
}

// The addresses handed to the browser opener; the opener answers at once that it opened them.
struct RecordingOpener {
    std::shared_ptr<std::vector<std::string>> opened = std::make_shared<std::vector<std::string>>();
    platform::OpenUrl opener() const {
        return [opened = opened](std::string_view url)
                   -> Result<AnswerWorker<platform::OpenUrlAnswer>, platform::OpenUrlError> {
            opened->emplace_back(url);
            auto worker = spawn_answer_worker<platform::OpenUrlAnswer>(
                "test-opener", [](Sender<platform::OpenUrlAnswer> answer) {
                    platform::OpenUrlAnswer done{};
                    static_cast<void>(answer.send(done));
                });
            if (!worker)
                return err(platform::OpenUrlError::ThreadUnavailable);
            return std::move(worker).value();
        };
    }
};

class TeamCard {
  public:
    explicit TeamCard(SignedInWindowOptions options = {1200, 900})
        : height_(options.height), window_(options) {
        const ServiceSeed seed = window_.seed();
        organization = seed.organization("Lab & Co");
        bench = seed.project(organization, "Bench");
        rig = seed.project(organization, "Rig");
        seed.member(organization, window_.teammate(), bench, "read");
        seed.member(organization, window_.actor("carol"));
        seed.stored_member(organization, window_.actor("dave"), false, true);
    }

    // An extra member stored with `subject` (an identifier-like one for the name rules).
    std::string add_member(const std::string& subject, bool active = true,
                           bool can_manage = false) {
        return window_.service()
            .control("POST", "administration/members",
                     {{"organization_id", organization},
                      {"issuer", window_.principal().issuer},
                      {"subject", subject},
                      {"active", active},
                      {"can_manage", can_manage}})
            .body.at("principal_id")
            .get<std::string>();
    }

    // Signs in, opens the Profile & account view and waits for the organization data.
    bool open() {
        if (!window_.sign_in_with_static_token())
            return false;
        app().collaboration_os.open_url = opener.opener();
        driver().frame([](AppState& a) {
            a.frame.collaboration_commands.push_back(cmd::OpenProfileAccount{});
        });
        return window_.run_frames_until([](const AppState& a) { return idle(a); });
    }

    // Frames until the administration work started by the last action is done.
    bool settle(const std::function<bool(const AppState&)>& also = {}) {
        return window_.run_frames_until(
            [&](const AppState& a) { return idle(a) && (!also || also(a)); });
    }

    // Scrolls the view under the mouse down until the item `find` gives is visible inside
    // the view; gives it, or none.
    std::optional<ui::testing::FoundItem> reveal(
        const std::function<std::optional<ui::testing::FoundItem>()>& find) {
        for (int i = 0; i < 40; ++i) {
            const auto item = find();
            // Visible and inside the view, below the tab bar.
            if (item && item->visible && item->min.y >= 70.0f &&
                item->max.y <= static_cast<float>(height_) - 10.0f)
                return item;
            scroll(-3.0f);
        }
        return std::nullopt;
    }
    bool reveal(std::string_view label) {
        return reveal([&] { return driver().find(label); }).has_value();
    }
    // The view scrolled by `wheel` (negative: down), the mouse between the two card columns.
    void scroll(float wheel) {
        driver().move_mouse(ImVec2(815.0f, 450.0f));
        driver().frame();
        driver().wheel(wheel);
        driver().frames(2);
    }
    bool click_found(const std::function<std::optional<ui::testing::FoundItem>()>& find) {
        const auto item = reveal(find);
        if (item)
            driver().click_at(item->centre());
        return item.has_value();
    }
    bool click(std::string_view label) {
        return click_found([&] { return driver().find(label); });
    }

    // Clicks the item whose accessible label is `label` (a caption of the same text has no
    // toolkit id).
    bool click_labelled(std::string_view label) {
        return click_found([&]() -> std::optional<ui::testing::FoundItem> {
            for (const ui::AccessibleNote& note : ui::accessible_notes())
                if (note.label == label && note.id != 0)
                    return driver().find_id(note.id);
            return std::nullopt;
        });
    }

    std::vector<nlohmann::json> service_invitations() const {
        const nlohmann::json reply = window_.operator_actor().expect(
            "GET", "organizations/" + organization + "/invitations");
        return reply.at("invitations").get<std::vector<nlohmann::json>>();
    }

    FrameDriver& driver() { return window_.driver(); }
    AppState& app() { return window_.app(); }
    CollaborationViewState& view() { return app().collaboration_view; }
    SignedInWindow& window() { return window_; }
    bool shows(std::string_view text) const { return window_.shows(text); }

    std::string organization;
    std::string bench;
    std::string rig;
    RecordingOpener opener;

  private:
    int height_;
    SignedInWindow window_;
};

// The roster asks for its members by itself only in a frame in which nothing was clicked: a
// click on the Organization card in the frame in which the roster wants its page goes
// through, and the roster asks once that work is done.
TEST(TeamMembersFrames, TheRostersOwnRequestWaitsForTheFramesClicks) {
    TeamCard card;
    ASSERT_TRUE(card.open());
    ASSERT_TRUE(card.click("New organization"));
    card.driver().frame([](AppState& a) { a.collaboration_view.new_organization_name = "Yard"; });
    const auto create = card.reveal([&] { return card.driver().find("Create organization"); });
    ASSERT_TRUE(create);
    FrameDriver& driver = card.driver();
    driver.move_mouse(create->centre());
    driver.frame();
    // Pressed; after this frame drew, the members page belongs to another scope, so the
    // roster wants its page again in the frame of the release.
    driver.mouse_button(true);
    driver.frame([&](AppState& a) {
        a.administration.page_scope = AdministrationScope::project(card.organization, card.bench);
    });
    driver.mouse_button(false);
    driver.frame();
    ASSERT_TRUE(card.settle([&](const AppState& a) {
        return a.collaboration_view.selected_organization_id &&
               *a.collaboration_view.selected_organization_id != card.organization;
    })) << card.view().account_message.value_or("no message");
    EXPECT_TRUE(card.settle([](const AppState& a) {
        return a.administration.page_scope &&
               a.administration.page_scope->kind == AdministrationScope::Kind::OrganizationMembers;
    }));
}

TEST(TeamMembersFrames, RosterPagesThroughTheMembersAndManagesOne) {
    TeamCard card;
    const std::string opaque = card.add_member("0f8c2d2e-6b1a-4f7e-9c3d-5a6b7c8d9e0f");
    card.add_member("erin");
    card.add_member("frank", true, true);
    // Enough further members for a second page of the service's 64.
    card.window().service().control("POST", "administration/member-batch",
                                    {{"organization_id", card.organization},
                                     {"issuer", card.window().principal().issuer},
                                     {"count", 64}});
    ASSERT_TRUE(card.open());
    ASSERT_TRUE(card.settle([](const AppState& a) {
        return a.administration.members_page.has_value();
    })) << card.driver().text();
    card.driver().frames(2);
    const std::string& text = card.driver().text();
    EXPECT_NE(text.find("Members of Lab & Co"), std::string::npos) << text;
    EXPECT_TRUE(card.driver().find("Invite member"));
    EXPECT_TRUE(card.driver().find("Members"));
    EXPECT_TRUE(card.driver().find("Invitations"));
    EXPECT_TRUE(card.driver().find("Project access"));
    // The batch's members sort first: the first page holds 64 of them and a next cursor.
    ASSERT_TRUE(card.app().administration.members_page->next_after);
    EXPECT_NE(text.find("member-1"), std::string::npos);
    EXPECT_FALSE(card.driver().find("First members"));

    ASSERT_TRUE(card.click("Next members"));
    ASSERT_TRUE(card.settle([](const AppState& a) {
        return a.administration.members_page && a.administration.members_page->after;
    })) << card.view().account_message.value_or("")
        << "\n"
        << card.driver().text();
    card.scroll(100.0f);
    const std::string& second = card.driver().text();
    // Each name, role and "You" is a line of its own in the frame's text.
    for (const char* shown :
         {"\nerin\n", "\nTeam member\n", "\nYou\n", " Inactive\n", " Admin\n", " Member\n"})
        EXPECT_NE(second.find(shown), std::string::npos) << shown << "\n" << second;
    EXPECT_EQ(second.find(opaque.substr(0, 8)), std::string::npos);
    card.driver().screenshot("collab_team_roster");
    EXPECT_TRUE(card.reveal("First members"));
    EXPECT_FALSE(card.driver().find("Next members"));

    // "Manage member" on Bob's card opens the Members & access window with his draft.
    const std::string bob = card.window().teammate().principal_id();
    const auto& members = card.app().administration.members_page->items;
    const auto position =
        std::find_if(members.begin(), members.end(),
                     [&](const OrganizationMember& m) { return m.principal_id == bob; });
    ASSERT_NE(position, members.end());
    // The cards draw in page order, each with its "Manage member".
    const std::size_t index = static_cast<std::size_t>(position - members.begin());
    ASSERT_TRUE(card.click_found([&]() -> std::optional<ui::testing::FoundItem> {
        std::vector<ImGuiID> buttons;
        for (const ui::AccessibleNote& note : ui::accessible_notes())
            if (note.label == "Manage member")
                buttons.push_back(note.id);
        if (buttons.size() != members.size())
            return std::nullopt;
        return card.driver().find_id(buttons[index]);
    }));
    card.driver().frames(2);
    EXPECT_TRUE(card.view().members_access_window_open);
    ASSERT_TRUE(card.view().access_edit_draft);
    EXPECT_EQ(card.view().access_edit_draft->member_id, bob);

    // In a narrow window the role and "Manage member" go under each name.
    card.view().members_access_window_open = false;
    card.driver().resize(640, 900);
    card.driver().frames(3);
    card.scroll(100.0f);
    card.driver().screenshot("collab_team_roster_narrow");
}

}  // namespace
}  // namespace morvel::testing

namespace morvel::testing {
namespace {

std::size_t requests_with(const CollaborationService& service, std::string_view method,
                          std::string_view target_part) {
    std::size_t count = 0;
    for (const auto& request : service.request_log())
        count += request.at("method") == method &&
                 request.at("target").get<std::string>().find(target_part) != std::string::npos;
    return count;
}

const LoadedOrganizationInvitations* invitations_of(const AppState& app,
                                                    const std::string& organization) {
    return loaded_invitations_for(app.administration, organization);
}

TEST(TeamMembersFrames, InviteShareAcceptAndRevoke) {
    TeamCard card;
    card.window().seed().email_enabled(false);
    ASSERT_TRUE(card.open());
    ASSERT_TRUE(
        card.settle([](const AppState& a) { return a.administration.members_page.has_value(); }));
    card.driver().frames(2);

    // "Invite member" on the roster switches to the Invitations tab and lists its invitations.
    ASSERT_TRUE(card.click("Invite member"));
    const std::string org = card.organization;
    ASSERT_TRUE(card.settle([&](const AppState& a) { return invitations_of(a, org) != nullptr; }));
    card.driver().frames(2);
    EXPECT_EQ(card.view().team_tab, TeamTab::Invitations);
    EXPECT_TRUE(card.shows("No pending invitations.")) << card.driver().text();
    EXPECT_TRUE(card.shows("Automatic email is off for this service."));
    EXPECT_FALSE(card.driver().find("Refresh teams"));

    // An address the client refuses: the outcome shows, the field keeps its text.
    ASSERT_TRUE(card.click_labelled("Member email"));
    card.driver().type_text("not-an-email");
    ASSERT_TRUE(card.click("Invite member"));
    card.driver().frames(2);
    EXPECT_TRUE(card.shows("Enter a valid email address.")) << card.driver().text();
    EXPECT_EQ(card.view().invite_email, "not-an-email");

    // The field takes 254 characters.
    ASSERT_TRUE(card.click_labelled("Member email"));
    card.driver().press_key(ImGuiKey_A, true);
    card.driver().type_text(std::string(300, 'x'));
    EXPECT_EQ(card.view().invite_email, std::string(254, 'x'));

    // Bob's address, the project Rig with Write.
    card.driver().press_key(ImGuiKey_A, true);
    card.driver().type_text("  bob@example.test ");
    EXPECT_TRUE(card.shows("Choose a project to give this teammate read or write access."));
    ASSERT_TRUE(card.click_labelled("Project"));
    card.driver().frame();
    ASSERT_TRUE(card.driver().click("##Rig"));
    card.driver().frame();
    EXPECT_EQ(card.view().invite_project_id, card.rig);
    ASSERT_TRUE(card.click("Write"));
    EXPECT_EQ(card.view().invite_access_level, AccessLevel::Write);
    ASSERT_TRUE(card.click("Invite member"));
    ASSERT_TRUE(card.settle([&](const AppState& a) {
        const auto* loaded = invitations_of(a, org);
        return loaded && loaded->page.items.size() == 1;
    })) << card.driver().text();
    card.driver().frames(2);
    const std::vector<nlohmann::json> stored = card.service_invitations();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].at("email"), "bob@example.test");
    EXPECT_EQ(stored[0].at("project_id"), card.rig);
    EXPECT_EQ(stored[0].at("access"), "write");
    EXPECT_TRUE(card.shows("Awaiting acceptance"));
    EXPECT_TRUE(card.shows("bob@example.test"));
    EXPECT_TRUE(card.shows("No email sent by Morvel"));
    card.driver().screenshot("collab_invite_member_page");

    const ProjectInvitation invitation = invitations_of(card.app(), org)->page.items[0];
    EXPECT_EQ(invitation.organization_name, "Lab & Co");

    // "Copy invitation": the message on the window system's clipboard.
    ASSERT_TRUE(card.click("Copy invitation"));
    card.driver().frames(2);
    EXPECT_EQ(card.driver().clipboard(), ui::invitation_message_text(invitation));

    // "Draft in Gmail": the compose link handed to the browser opener.
    ASSERT_TRUE(card.click("Draft in Gmail"));
    card.driver().frames(2);
    ASSERT_EQ(card.opener.opened->size(), 1u);
    EXPECT_EQ(card.opener.opened->front(), ui::webmail_compose_link(invitation).value());
    EXPECT_NE(card.opener.opened->front().find("Lab+%26+Co"), std::string::npos);
    EXPECT_FALSE(card.shows("Could not open the draft."));

    // Bob accepts; after "Refresh invitations" it has left the list.
    card.window().teammate().accept_invitation(invitation.id);
    ASSERT_TRUE(card.click("Refresh invitations"));
    ASSERT_TRUE(card.settle([&](const AppState& a) {
        const auto* loaded = invitations_of(a, org);
        return loaded && loaded->page.items.empty();
    }));

    // "Revoke invitation" removes a pending one on the service, without a confirmation.
    card.window().seed().invitation(org, "zed@example.test");
    ASSERT_TRUE(card.click("Refresh invitations"));
    ASSERT_TRUE(card.settle([&](const AppState& a) {
        const auto* loaded = invitations_of(a, org);
        return loaded && loaded->page.items.size() == 1;
    }));
    card.driver().frames(2);
    ASSERT_EQ(card.service_invitations().size(), 1u);
    ASSERT_TRUE(card.click("Revoke invitation"));
    ASSERT_TRUE(card.settle([&](const AppState& a) {
        const auto* loaded = invitations_of(a, org);
        return loaded && loaded->page.items.empty();
    }));
    EXPECT_TRUE(card.service_invitations().empty());
}

// The accessible label of a member's level drop-down that ends with `level`, or none.
const ui::AccessibleNote* level_dropdown(std::string_view name_part, std::string_view level) {
    static std::vector<ui::AccessibleNote> notes;
    notes = ui::accessible_notes();
    for (const ui::AccessibleNote& note : notes) {
        const std::string& l = note.label;
        if (l.starts_with("Project access for ") && l.find(name_part) != std::string::npos &&
            l.ends_with(": " + std::string(level)))
            return &note;
    }
    return nullptr;
}

TEST(TeamMembersFrames, ProjectAccessChangesALevelAndLeavesTheShownOneAlone) {
    TeamCard card;
    ASSERT_TRUE(card.open());
    ASSERT_TRUE(
        card.settle([](const AppState& a) { return a.administration.members_page.has_value(); }));
    // The page opens on the first manageable project of the list; Bob may read it.
    const auto& managed = card.app().administration.managed_projects.projects;
    ASSERT_FALSE(managed.empty());
    const std::string first = managed.front().id;
    card.window().seed().grant(card.window().teammate(), {{"project_id", first},
                                                          {"can_view", true},
                                                          {"can_publish", false},
                                                          {"can_download", false},
                                                          {"can_manage", false}});
    card.driver().frames(2);
    ASSERT_TRUE(card.click("Project access"));
    const AdministrationScope scope = AdministrationScope::project(card.organization, first);
    ASSERT_TRUE(card.settle([&](const AppState& a) {
        return a.administration.page_scope == scope && a.administration.grants_page &&
               a.administration.members_page;
    })) << card.driver().text();
    card.driver().frames(2);
    EXPECT_EQ(card.view().access_project_id, first);
    EXPECT_TRUE(card.shows("Read lets members view unrestricted recordings."))
        << card.driver().text();
    EXPECT_TRUE(card.shows("Organization admin"));
    EXPECT_TRUE(card.shows("Advanced permissions"));
    EXPECT_EQ(level_dropdown("dave", "No access"), nullptr);  // inactive: left out
    ASSERT_NE(level_dropdown("bob", "Read"), nullptr) << card.driver().text();
    ASSERT_NE(level_dropdown("carol", "No access"), nullptr);
    card.driver().screenshot("collab_project_access_page");

    // The level already shown: nothing reaches the service.
    const std::size_t puts = requests_with(card.window().service(), "PUT", "/grants/");
    ASSERT_TRUE(card.click_found([&] {
        const ui::AccessibleNote* note = level_dropdown("bob", "Read");
        return note ? card.driver().find_id(note->id) : std::nullopt;
    }));
    card.driver().frame();
    ASSERT_TRUE(card.driver().click("Read"));
    card.driver().frames(3);
    EXPECT_EQ(requests_with(card.window().service(), "PUT", "/grants/"), puts);
    EXPECT_FALSE(administration_busy(card.app().administration));

    // "Read" for Carol, who has no access: her grant changes on the service.
    ASSERT_TRUE(card.click_found([&] {
        const ui::AccessibleNote* note = level_dropdown("carol", "No access");
        return note ? card.driver().find_id(note->id) : std::nullopt;
    }));
    card.driver().frame();
    ASSERT_TRUE(card.driver().click("Read"));
    const std::string carol = card.window().actor("carol").principal_id();
    ASSERT_TRUE(card.settle([&](const AppState&) {
        return level_dropdown("carol", "Read") != nullptr;
    })) << card.driver().text();
    EXPECT_EQ(requests_with(card.window().service(), "PUT", "/grants/" + carol), 1u);
    const nlohmann::json grants =
        card.window().operator_actor().expect("GET", "projects/" + first + "/grants");
    bool carol_reads = false;
    for (const auto& grant : grants.at("grants"))
        if (grant.at("principal_id") == carol)
            carol_reads = grant.at("can_view") == true && grant.at("can_publish") == false;
    EXPECT_TRUE(carol_reads) << grants.dump();

    // A member's name carries its whole text as hover text, also when it fits: the mouse moved
    // leftwards along Bob's row, from his level drop-down over his name.
    const ui::AccessibleNote* bob_level = level_dropdown("bob", "Read");
    ASSERT_NE(bob_level, nullptr);
    const std::optional<ui::testing::FoundItem> level = card.driver().find_id(bob_level->id);
    ASSERT_TRUE(level);
    bool named = false;
    for (float x = level->min.x - 20.0f; x > 0.0f && !named; x -= 15.0f) {
        card.driver().move_mouse(ImVec2(x, level->centre().y));
        card.driver().frame();
        card.driver().frame([&](AppState&) {
            const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
            named = tip != nullptr && tip->Active;
        });
    }
    EXPECT_TRUE(named);
}

}  // namespace
}  // namespace morvel::testing

namespace morvel::testing {
namespace {

// The failure lines of the Account & Team window: a refused team request, an administration
// error over "Reload teams" and a failed account read over "Retry account", each a body-style
// line in the failure red.
TEST(TeamMembersFrames, FailureLinesAreBodyTextInTheFailureRed) {
    TeamCard card;
    ASSERT_TRUE(card.open());
    card.driver().frames(2);
    const ServiceError refused = ServiceError::http_status(503);
    const std::string text = format_service_error(refused);
    const float body_width = body_text_width(text);

    card.app().administration.team_error = refused;
    card.driver().frames(2);  // the cards take their new heights
    card.driver().screenshot("collab_team_request_failed");
    EXPECT_NEAR(red_text_width(card.driver(), text), body_width, 3.0f);

    card.app().administration.team_error.reset();
    card.app().administration.last_error = refused;
    card.driver().frames(2);
    card.driver().screenshot("collab_teams_failed");
    EXPECT_TRUE(card.driver().find("Reload teams"));
    EXPECT_NEAR(red_text_width(card.driver(), text), body_width, 3.0f);

    // A session whose account read failed.
    card.app().administration.last_error.reset();
    card.app().collaboration_reads.principal.reset();
    card.app().collaboration_reads.last_error = refused;
    card.driver().frames(2);
    card.driver().screenshot("collab_account_read_failed");
    EXPECT_TRUE(card.driver().find("Retry account"));
    EXPECT_NEAR(red_text_width(card.driver(), text), body_width, 3.0f);
}

// With automatic e-mail on, each pending invitation offers the e-mail button its delivery
// state allows; "Retry email" reaches the service's e-mail log. With it off, a draft the
// opener cannot open says so and leaves "Copy invitation", and the draft can be tried again.
TEST(TeamMembersFrames, ShareActionsFollowTheDeliveryStateAndAFailedDraftSaysSo) {
    TeamCard card;
    const ServiceSeed seed = card.window().seed();
    const std::string org = card.organization;
    const std::string failed = seed.invitation(org, "failed@example.test");
    const std::string queued = seed.invitation(org, "queued@example.test");
    const std::string unsent = seed.invitation(org, "unsent@example.test");
    seed.email_delivery(failed, "failed");
    seed.email_delivery(queued, "queued");
    seed.email_delivery(unsent, "not_sent");
    ASSERT_TRUE(card.open());
    card.view().team_tab = TeamTab::Invitations;
    ASSERT_TRUE(card.settle([&](const AppState& a) {
        const auto* loaded = invitations_of(a, org);
        return loaded && loaded->page.items.size() == 3;
    })) << card.driver().text();  // the page's own first check
    card.driver().frames(2);
    EXPECT_TRUE(card.shows("Morvel queues an email when you create an invitation."));
    EXPECT_TRUE(card.shows("Email delivery failed"));
    EXPECT_TRUE(card.shows("Email queued"));
    EXPECT_TRUE(card.reveal("Retry email"));
    EXPECT_TRUE(card.reveal("Send email"));
    EXPECT_FALSE(card.driver().find("Draft in Gmail"));
    std::size_t email_buttons = 0;
    for (const ui::AccessibleNote& note : ui::accessible_notes())
        email_buttons += note.label == "Retry email" || note.label == "Send email";
    EXPECT_EQ(email_buttons, 2u);  // none for the queued one

    ASSERT_TRUE(card.click("Retry email"));
    ASSERT_TRUE(card.settle());
    const nlohmann::json emails =
        card.window().service().control("GET", "team/emails", nullptr).body;
    ASSERT_EQ(emails.at("emails").size(), 1u) << emails.dump();
    EXPECT_EQ(emails.at("emails")[0].at("invitation_id"), failed);

    // Automatic e-mail off, and an opener that cannot start.
    seed.email_enabled(false);
    card.app().collaboration_os.open_url = [](std::string_view)
        -> Result<AnswerWorker<platform::OpenUrlAnswer>, platform::OpenUrlError> {
        return err(platform::OpenUrlError::OpenerUnavailable);
    };
    card.scroll(100.0f);
    ASSERT_TRUE(card.click("Refresh invitations"));
    ASSERT_TRUE(card.settle([&](const AppState& a) {
        const auto* loaded = invitations_of(a, org);
        return loaded && !loaded->email_enabled;
    }));
    card.driver().frames(2);
    EXPECT_FALSE(card.driver().find("Retry email"));
    ASSERT_TRUE(card.click("Draft in Gmail"));
    card.driver().frames(2);
    EXPECT_TRUE(card.shows("Could not open the draft. Use Copy invitation to share it."))
        << card.driver().text();
    card.driver().screenshot("collab_invitation_draft_failed");
    // A body-style line in the failure red.
    const std::string_view draft_failed =
        "Could not open the draft. Use Copy invitation to share it.";
    EXPECT_NEAR(red_text_width(card.driver(), draft_failed), body_text_width(draft_failed), 3.0f);
    EXPECT_TRUE(card.driver().find("Copy invitation"));
    std::size_t drafts = 0;  // every invitation keeps its button, the failed one too
    for (const ui::AccessibleNote& note : ui::accessible_notes())
        drafts += note.label == "Draft in Gmail";
    EXPECT_EQ(drafts, 3u);

    // The opener's failure passes: the same button tries again, and the line goes.
    card.app().collaboration_os.open_url = card.opener.opener();
    ASSERT_TRUE(card.click("Draft in Gmail"));
    card.driver().frames(2);
    EXPECT_EQ(card.opener.opened->size(), 1u);
    EXPECT_FALSE(card.shows("Could not open the draft.")) << card.driver().text();

    // An opener that starts and fails later: the card says so once its thread has ended.
    card.app().collaboration_os.open_url = [](std::string_view)
        -> Result<AnswerWorker<platform::OpenUrlAnswer>, platform::OpenUrlError> {
        return spawn_answer_worker<platform::OpenUrlAnswer>(
                   "test-opener",
                   [](Sender<platform::OpenUrlAnswer> answer) {
                       answer.try_send(err(platform::OpenUrlError::OpenerFailed));
                   })
            .value();
    };
    ASSERT_TRUE(card.click("Draft in Gmail"));
    ASSERT_TRUE(card.window().run_frames_until(
        [](const AppState& a) { return a.browser_openers.empty(); }));
    card.driver().frames(1);
    EXPECT_TRUE(card.shows("Could not open the draft. Use Copy invitation to share it."))
        << card.driver().text();
    EXPECT_FALSE(card.app().collaboration_view.account_message);
}

}  // namespace
}  // namespace morvel::testing

namespace morvel::testing {
namespace {

// The project picker pages through the managed projects one at a time: "Next projects" drops
// the choice (the form falls back to "Organization only") and loads the next page, "First
// projects" the first one again.
TEST(TeamMembersFrames, ProjectPickerPagesThroughTheManagedProjects) {
    TeamCard card;
    card.window().service().control("PUT", "administration/settings", {{"projects_page_size", 1}});
    ASSERT_TRUE(card.open());
    card.view().team_tab = TeamTab::Invitations;
    const std::string org = card.organization;
    ASSERT_TRUE(card.settle([&](const AppState& a) { return invitations_of(a, org) != nullptr; }));
    card.driver().frames(2);
    const LoadedManagedProjects& managed = card.app().administration.managed_projects;
    ASSERT_EQ(managed.projects.size(), 1u);
    ASSERT_TRUE(managed.has_more);
    const std::string first = managed.projects[0].id;
    card.view().invite_project_id = first;
    card.driver().frames(2);
    EXPECT_TRUE(card.driver().find("Write"));  // the level choice for a chosen project
    EXPECT_FALSE(card.driver().find("First projects"));

    ASSERT_TRUE(card.click("Next projects"));
    card.driver().frame();
    EXPECT_FALSE(card.view().invite_project_id);
    ASSERT_TRUE(card.settle(
        [&](const AppState& a) { return a.administration.managed_projects.after.has_value(); }));
    card.driver().frames(2);
    ASSERT_EQ(managed.projects.size(), 1u);
    EXPECT_NE(managed.projects[0].id, first);
    EXPECT_TRUE(card.shows("Choose a project to give this teammate read or write access."));
    EXPECT_FALSE(card.driver().find("Write"));
    EXPECT_TRUE(card.reveal("First projects"));

    ASSERT_TRUE(card.click("First projects"));
    ASSERT_TRUE(card.settle(
        [&](const AppState& a) { return !a.administration.managed_projects.after.has_value(); }));
    card.driver().frames(2);
    ASSERT_EQ(managed.projects.size(), 1u);
    EXPECT_EQ(managed.projects[0].id, first);
}

// Where the Profile & account view stood in the last frame, scrolled.
float account_view_scroll() {
    float y = -1.0f;
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        const std::string_view name(w->Name);
        if (w->Active && name.substr(name.rfind('/') + 1).starts_with("##profile_view_profile"))
            y = w->Scroll.y;
    }
    return y;
}

// "Refresh teams" reads the team data again: the cards go while it is read and measure
// themselves for a few frames after, so the toolkit pulls the view up; once they are back the
// view returns to the place the operator had scrolled to.
TEST(TeamMembersFrames, RefreshTeamsKeepsTheOperatorsPlace) {
    TeamCard card(SignedInWindowOptions{1200, 560});
    for (int n = 0; n < 8; ++n)
        card.add_member("member-" + std::to_string(n));
    ASSERT_TRUE(card.open());
    ASSERT_TRUE(
        card.settle([](const AppState& a) { return a.administration.members_page.has_value(); }));
    card.driver().frames(2);
    for (int i = 0; i < 10; ++i)
        card.scroll(-10.0f);  // down to the end of the view
    const auto refresh = card.reveal([&] { return card.driver().find("Refresh teams"); });
    ASSERT_TRUE(refresh);
    card.driver().frame();
    const float place = account_view_scroll();
    ASSERT_GT(place, 0.0f);
    card.window().service().clear_request_log();
    card.driver().click_at(refresh->centre());
    // The view is pulled up while the cards are away, then comes back once the data is read.
    bool pulled_up = false;
    float last = place;
    const bool back = card.window().run_frames_until([&](const AppState& a) {
        last = account_view_scroll();
        pulled_up = pulled_up || last < place - 1.0f;
        return pulled_up && idle(a) && a.administration.members_page.has_value() &&
               std::fabs(last - place) <= 1.0f;
    });
    EXPECT_TRUE(pulled_up);
    EXPECT_TRUE(back) << "the view stands at " << last << ", the operator's place was " << place;
    const nlohmann::json log = card.window().service().request_log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const nlohmann::json& r) {
        return r.value("target", std::string()).rfind("/v1/organizations", 0) == 0;
    })) << log.dump();
    card.driver().frame();
    EXPECT_TRUE(card.driver().find("Refresh teams"));
    card.driver().screenshot("collab_account_team_after_refresh_teams");
}

}  // namespace
}  // namespace morvel::testing

namespace morvel::testing {
namespace {

bool accent_pixel(const std::array<unsigned char, 4>& p) {
    return p[1] > 150 && p[0] < 130 && p[2] > 120;
}

// A long organization name in the chooser card: cut to the room the role badge leaves, so that
// the badge stays in the card, and shown whole on hover.
TEST(TeamMembersFrames, ALongOrganizationNameIsCutBesideItsBadgeAndShownWholeOnHover) {
    const std::string name = "Northwind Instrumentation and Field Calibration Services Cooperative";
    TeamCard card;
    card.window().seed().organization(name);
    ASSERT_TRUE(card.open());
    // Two organizations: the long one chosen as the operator does.
    card.driver().frame([&](AppState& a) {
        for (const Organization& o : a.administration.organizations_page->items)
            if (o.name == name)
                select_organization(a.collaboration_view, o.id);
    });
    ASSERT_TRUE(card.settle());
    card.driver().frames(3);
    const auto browse = card.driver().find("Browse projects");
    const auto section = card.driver().find("New organization");
    ASSERT_TRUE(browse && section) << card.driver().text();

    // The heading row: the height at which hovering the name shows it whole.
    std::optional<float> row;
    const float x = section->min.x + 40.0f;
    for (float y = browse->min.y - 4.0f; y > browse->min.y - 240.0f && !row; y -= 4.0f) {
        card.driver().move_mouse(ImVec2(x, y));
        card.driver().frame();
        bool tip = false;
        card.driver().frame([&](AppState&) {
            const ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
            tip = w != nullptr && w->Active;
        });
        if (tip && card.driver().text().find(name) != std::string::npos)
            row = y;
    }
    ASSERT_TRUE(row) << card.driver().text();
    card.driver().screenshot("collab_organization_long_name_hover");
    card.driver().move_mouse(ImVec2(4.0f, 4.0f));
    card.driver().frame();
    card.driver().screenshot("collab_organization_long_name");

    // The badge's accent text stands right of the name's start and inside the card.
    std::optional<float> first;
    float last = 0.0f;
    for (float y = *row - 8.0f; y <= *row + 8.0f; y += 1.0f) {
        for (float px = x; px < 1199.0f; px += 1.0f) {
            if (accent_pixel(card.driver().pixel(px, y))) {
                first = std::min(first.value_or(px), px);
                last = std::max(last, px);
            }
        }
    }
    ASSERT_TRUE(first) << "no badge on the name's row";
    EXPECT_LT(last, section->max.x);
    EXPECT_GT(*first, x + 100.0f);
}

}  // namespace
}  // namespace morvel::testing
