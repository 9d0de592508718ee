// The Account & Team window of the Profile & account view against the test service: Alice,
// signed in with a static token in the program's window, creates her first organization from
// the notice card, switches between two organizations and sees each one's usage, creates a
// project that the projects list then holds, and accepts an invitation that Bob sent her; the
// Organization section asks for administration data exactly once per loading episode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/collaboration/administration/administration_state.hpp"
#include "app/collaboration/administration/team_operations.hpp"
#include "collaboration_journey.hpp"
#include "e2e_program.hpp"
#include "ui/widgets/accessibility.hpp"

namespace morvel::testing {
namespace {

namespace cmd = collaboration_command;

constexpr char kIssuer[] = "https://static-issuer.morvel.test";
constexpr char kAliceEmail[] = "alice@example.test";

// Clicks the text field whose accessible label is `caption`.
bool click_field(ui::testing::FrameDriver& driver, std::string_view caption) {
    const ui::AccessibleNote* note = ui::find_accessible(caption);
    if (note == nullptr)
        return false;
    const std::optional<ui::testing::FoundItem> item = driver.find_id(note->id);
    if (!item)
        return false;
    driver.click_at(item->centre());
    return true;
}

ServiceOptions alice_and_bob() {
    ServiceOptions options;
    options.static_principals = {{kIssuer, "alice"}, {kIssuer, "bob"}};
    return options;
}

bool administration_settled(const AppState& app) {
    return app.administration.organizations_page && !administration_busy(app.administration);
}

bool has_text(ui::testing::FrameDriver& driver, std::string_view text) {
    return driver.text().find(text) != std::string::npos;
}

// Alice is a member of `organization` (its manager when `manage`).
void add_alice(const CollaborationService& service, const std::string& organization, bool manage) {
    service.control("POST", "administration/members",
                    {{"organization_id", organization},
                     {"issuer", kIssuer},
                     {"subject", "alice"},
                     {"can_manage", manage}});
}

// Usage against quotas of 2000 stored logs, 5 live shares and 1,000,000 bytes (numbers are
// decimal texts on the wire).
nlohmann::json usage(const std::string& organization, int recordings, int live_shares,
                     int committed, const char* mode) {
    return {{"organization_id", organization},
            {"deployment_mode", mode},
            {"committed_bytes", std::to_string(committed)},
            {"ingest_byte_quota", "1000000"},
            {"recording_byte_quota", "100000"},
            {"recordings_count", std::to_string(recordings)},
            {"recording_count_quota", "2000"},
            {"live_shares_count", std::to_string(live_shares)},
            {"live_share_quota", "5"},
            {"live_share_max_recipients", 4}};
}

void set_usage(const CollaborationService& service, const nlohmann::json& record) {
    service.control("PUT", "administration/usage",
                    {{"organization_id", record.at("organization_id")}, {"usage", record}});
}

// The program signed in as Alice, on the Profile & account view, its organizations loaded.
class AccountTeamJourney : public ::testing::Test {
  protected:
    void open(std::optional<std::string> email = kAliceEmail) {
        program.start();
        ASSERT_TRUE(sign_in_with_static_token(app(), service, 0, std::move(email)));
        driver().frame([](AppState& a) {
            a.frame.collaboration_commands.push_back(cmd::OpenProfileAccount{});
        });
        ASSERT_TRUE(driver().run_until([](const AppState& a) {
            return a.collaboration_reads.principal && administration_settled(a);
        }, std::chrono::seconds(20))) << driver().text();
        driver().frames(2);
    }

    ui::testing::FrameDriver& driver() { return program.driver(); }
    AppState& app() { return program.app(); }

    bool settle() {
        return driver().run_until([](const AppState& a) { return administration_settled(a); },
                                  std::chrono::seconds(20));
    }

    CollaborationService service{alice_and_bob()};
    E2eProgram program;
};

TEST_F(AccountTeamJourney, WithoutAnOrganizationTheNoticeOffersTheFormAndCreatingOneShowsIt) {
    open();
    ASSERT_TRUE(has_text(driver(), "Create an organization")) << driver().text();
    EXPECT_FALSE(driver().find("New organization"));  // the form stands open
    EXPECT_FALSE(has_text(driver(), "Browse projects"));
    driver().screenshot("collab_account_team_no_organization");

    ASSERT_TRUE(click_field(driver(), "Organization name"));
    driver().type_text("  Firmware Lab  ");
    EXPECT_EQ(app().collaboration_view.new_organization_name, "  Firmware Lab  ");
    ASSERT_TRUE(driver().click("Create organization"));
    ASSERT_TRUE(driver().run_until([](const AppState& a) {
        return administration_settled(a) && !a.administration.organizations_page->items.empty();
    }, std::chrono::seconds(20)));
    driver().frames(2);
    const auto& organizations = app().administration.organizations_page->items;
    ASSERT_EQ(organizations.size(), 1u);
    EXPECT_EQ(organizations[0].name, "Firmware Lab");
    EXPECT_TRUE(has_text(driver(), "Organization created.")) << driver().text();
    EXPECT_TRUE(has_text(driver(), "Admin"));
    EXPECT_TRUE(driver().find("Browse projects"));
    EXPECT_TRUE(driver().find("New organization"));  // collapsed now
}

TEST_F(AccountTeamJourney, ARefusedCreationShowsItsOutcomeAndKeepsTheName) {
    open();
    service.add_fault({{"kind", "failure"}, {"method", "POST"}, {"path", "/v1/organizations"},
                       {"status", 409}, {"code", "conflict"}, {"count", 1}});
    ASSERT_TRUE(click_field(driver(), "Organization name"));
    driver().type_text("Firmware Lab");
    ASSERT_TRUE(driver().click("Create organization"));
    ASSERT_TRUE(driver().run_until([](const AppState& a) {
        return a.administration.team_error.has_value() && !administration_busy(a.administration);
    }, std::chrono::seconds(20)));
    driver().frames(2);
    const std::string outcome = format_service_error(*app().administration.team_error);
    EXPECT_TRUE(has_text(driver(), outcome)) << driver().text();
    EXPECT_EQ(app().collaboration_view.new_organization_name, "Firmware Lab");
    EXPECT_TRUE(app().administration.organizations_page->items.empty());
}

std::size_t own_invitation_requests(const CollaborationService& service) {
    std::size_t count = 0;
    for (const auto& request : service.request_log())
        count += request.at("target").get<std::string>().starts_with("/v1/me/invitations");
    return count;
}

TEST_F(AccountTeamJourney, ARefusedInvitationCheckOffersTheButtonInsteadOfAskingAgain) {
    service.add_fault({{"kind", "failure"}, {"method", "GET"}, {"path", "/v1/me/invitations*"},
                       {"status", 503}, {"code", "unavailable"}});
    open();
    ASSERT_TRUE(driver().run_until([](const AppState& a) {
        return a.administration.team_error.has_value() && !administration_busy(a.administration);
    }, std::chrono::seconds(20))) << driver().text();
    driver().frames(10);
    EXPECT_EQ(own_invitation_requests(service), 1u);
    EXPECT_TRUE(driver().find("Check invitations")) << driver().text();
    EXPECT_FALSE(has_text(driver(), "Checking invitations"));

    service.clear_faults();
    ASSERT_TRUE(driver().click("Check invitations"));
    ASSERT_TRUE(driver().run_until([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    }, std::chrono::seconds(20)));
    driver().frames(2);
    EXPECT_EQ(own_invitation_requests(service), 2u);
    EXPECT_TRUE(has_text(driver(), "No invitations yet")) << driver().text();
}

TEST_F(AccountTeamJourney, ASecondOrganizationIsChosenFromTheSwitcherAndItsUsageShows) {
    const std::string acme = service.add_organization("Acme");
    const std::string beta = service.add_organization("Beta Labs");
    add_alice(service, acme, true);
    add_alice(service, beta, true);  // usage is read for managed organizations
    set_usage(service, usage(acme, 12, 1, 250000, "self_hosted"));
    set_usage(service, usage(beta, 1999, 5, 900000, "trial"));
    open();

    EXPECT_TRUE(has_text(driver(), "Choose an organization")) << driver().text();
    EXPECT_FALSE(has_text(driver(), "Stored logs"));
    ASSERT_TRUE(driver().click("Switch organization"));
    ASSERT_TRUE(driver().click("Beta Labs"));
    driver().frame();
    EXPECT_EQ(app().collaboration_view.selected_organization_id, beta);
    EXPECT_TRUE(has_text(driver(), "Stored logs: 1999 / 2000")) << driver().text();
    EXPECT_TRUE(has_text(driver(), "Storage: 878.9 KiB / 976.6 KiB"));
    EXPECT_TRUE(has_text(driver(), "Live share limit: up to 4 recipients per session"));
    EXPECT_TRUE(has_text(driver(), "Live shares: 5 / 5"));
    driver().screenshot("collab_usage_card_near_quota");

    // The Team members card loads the chosen organization's roster, which holds the
    // switcher disabled until it has arrived.
    const auto roster_loaded = [](const AppState& a) {
        return a.administration.members_page && administration_settled(a);
    };
    ASSERT_TRUE(driver().run_until(roster_loaded, std::chrono::seconds(20)));
    driver().frame();
    ASSERT_TRUE(driver().click("Switch organization"));
    ASSERT_TRUE(driver().click("Acme"));
    driver().frame();
    EXPECT_EQ(app().collaboration_view.selected_organization_id, acme);
    EXPECT_TRUE(has_text(driver(), "Stored logs: 12 / 2000"));
    EXPECT_FALSE(has_text(driver(), "Live share limit"));
    EXPECT_TRUE(driver().find("New project"));
    ASSERT_TRUE(driver().run_until(roster_loaded, std::chrono::seconds(20)));
    driver().frames(2);
    driver().screenshot("collab_account_team_with_organization");

    driver().resize(720, 800);
    driver().frames(3);
    driver().screenshot("collab_account_team_narrow");
}

TEST_F(AccountTeamJourney, NewProjectCreatesAProjectThatTheProjectsListHolds) {
    const std::string acme = service.add_organization("Acme");
    add_alice(service, acme, true);
    open();
    ASSERT_TRUE(driver().click("New project"));
    ASSERT_TRUE(click_field(driver(), "Project name"));
    driver().type_text("Sensor validation ");
    ASSERT_TRUE(driver().click("Create project"));
    EXPECT_EQ(app().collaboration_view.last_created_project_name, "Sensor validation ");
    ASSERT_TRUE(driver().run_until([](const AppState& a) {
        const auto& projects = a.collaboration_reads.projects;
        return std::any_of(projects.begin(), projects.end(),
                           [](const Project& p) { return p.name == "Sensor validation"; });
    }, std::chrono::seconds(20))) << driver().text();
    driver().frames(2);
    EXPECT_TRUE(has_text(driver(), "Project created.")) << driver().text();
}

// Bob manages Acme and invites Alice's address.
std::string bob_invites_alice(const CollaborationService& service) {
    const ServiceCall bob = service_call(service, 1);
    const ResourceId acme = "acacacacacacacacacacacacacacacac";
    EXPECT_TRUE(run_team_operation(
        bob, TeamOperation{TeamOperation::CreateOrganization{acme, "Acme"}}));
    EXPECT_TRUE(run_team_operation(
        bob, TeamOperation{TeamOperation::CreateInvitation{
                 acme, "bcbcbcbcbcbcbcbcbcbcbcbcbcbcbcbc", kAliceEmail, std::nullopt}}));
    return acme;
}

TEST_F(AccountTeamJourney, WithoutAnOrganizationAnInvitationShowsByItselfAndIsAccepted) {
    const std::string acme = bob_invites_alice(service);
    open();
    ASSERT_TRUE(driver().run_until([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    })) << driver().text();
    driver().frames(2);
    EXPECT_TRUE(has_text(driver(), "Acme")) << driver().text();
    ASSERT_TRUE(driver().click("Accept invitation"));
    ASSERT_TRUE(driver().run_until([&](const AppState& a) {
        if (!administration_settled(a))
            return false;
        const auto& items = a.administration.organizations_page->items;
        return std::any_of(items.begin(), items.end(),
                           [&](const Organization& o) { return o.id == acme; });
    }, std::chrono::seconds(20))) << driver().text();
    driver().frames(2);
    EXPECT_TRUE(has_text(driver(), "Invitation accepted.")) << driver().text();
    EXPECT_TRUE(has_text(driver(), "Member"));
}

TEST_F(AccountTeamJourney, WithAnOrganizationInvitationsWaitForMyInvitations) {
    const std::string lab = service.add_organization("Lab");
    add_alice(service, lab, true);
    bob_invites_alice(service);
    open();
    driver().frames(3);
    EXPECT_FALSE(app().administration.own_invitations_page);
    ASSERT_TRUE(driver().click("My invitations"));
    ASSERT_TRUE(driver().run_until([](const AppState& a) {
        return a.administration.own_invitations_page.has_value() && administration_settled(a);
    })) << driver().text();
    driver().frames(2);
    EXPECT_TRUE(driver().find("Accept invitation"));
    EXPECT_TRUE(driver().find("Refresh invitations"));
}

TEST_F(AccountTeamJourney, WithoutAVerifiedEmailTheInvitationsAskForOne) {
    open(std::nullopt);
    EXPECT_TRUE(has_text(driver(),
                         "Verify your email with your account provider to receive invitations here."))
        << driver().text();
}

TEST_F(AccountTeamJourney, TheOrganizationSectionAsksOncePerLoadingEpisode) {
    const std::string acme = service.add_organization("Acme");
    add_alice(service, acme, true);
    program.start();
    ASSERT_TRUE(sign_in_with_static_token(app(), service, 0, std::string(kAliceEmail)));
    std::size_t refreshes = 0;
    const auto count = [&](AppState& a) {
        for (const CollaborationCommand& command : a.frame.collaboration_commands)
            refreshes += std::holds_alternative<cmd::RefreshAdministration>(command);
    };
    driver().draw_each_frame(count);
    driver().frame([&](AppState& a) {
        count(a);
        a.frame.collaboration_commands.push_back(cmd::OpenProfileAccount{});
    });
    ASSERT_TRUE(driver().run_until([](const AppState& a) {
        return a.collaboration_reads.principal && administration_settled(a);
    }, std::chrono::seconds(20)));
    driver().frames(5);
    EXPECT_EQ(refreshes, 1u);

    // A new episode: the data of the connection is dropped, and asked for once more.
    reset_administration_state(app().administration);
    ASSERT_TRUE(settle());
    driver().frames(5);
    EXPECT_EQ(refreshes, 2u);
}

}  // namespace
}  // namespace morvel::testing
