// The Account & Team window of the Profile & account view against the shared test service:
// Alice, signed in with a static token in the program's window and opening the view from the
// Account menu, creates her first organization from the notice card, switches between two
// organizations and sees each one's usage, creates a project that the projects list then
// holds, and accepts an invitation that Bob sent her; the Organization section asks for
// administration data exactly once per loading episode.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/collaboration/administration/administration_state.hpp"
#include "collaboration_journey.hpp"
#include "ui/collaboration/access/members_access_decisions.hpp"
#include "ui/collaboration/account_view_clicks.hpp"
#include "ui/collaboration/signed_in_window.hpp"

namespace morvel::testing {
namespace {

namespace cmd = collaboration_command;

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

// The program signed in as Alice (her address verified unless told otherwise), the Profile &
// account view opened from the Account menu and its organizations loaded.
class AccountTeamJourney : public ::testing::Test {
  protected:
    // Signed in as Alice, the view not opened yet.
    void sign_in(bool verified_email = true) {
        window.start();
        const ServiceActor& alice = window.operator_actor();
        std::optional<std::string> email;
        if (verified_email)
            email = alice.email();
        ASSERT_TRUE(sign_in_with_token(app(), window.service().address(), alice.principal(),
                                       alice.token(), email));
        ASSERT_TRUE(window.run_frames_until(signed_in));
    }
    void open(bool verified_email = true) {
        ASSERT_NO_FATAL_FAILURE(sign_in(verified_email));
        ASSERT_TRUE(open_account_team(driver())) << driver().text();
    }

    ui::testing::FrameDriver& driver() { return window.driver(); }
    AppState& app() { return window.app(); }
    bool shows(std::string_view text) const { return window.shows(text); }
    ServiceSeed seed() const { return window.seed(); }

    bool settle(const std::function<bool(const AppState&)>& also = {}) {
        return settle_administration(driver(), also);
    }

    SignedInWindow window;
};

TEST_F(AccountTeamJourney, WithoutAnOrganizationTheNoticeOffersTheFormAndCreatingOneShowsIt) {
    open();
    ASSERT_TRUE(shows("Create an organization")) << driver().text();
    EXPECT_FALSE(driver().find("New organization"));  // the form stands open
    EXPECT_FALSE(shows("Browse projects"));
    // The invitations were checked by themselves: none.
    ASSERT_TRUE(settle([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    })) << driver().text();
    driver().frames(2);
    EXPECT_TRUE(shows("No invitations yet")) << driver().text();
    driver().screenshot("collab_account_team_no_organization");

    ASSERT_TRUE(type_into_labelled(driver(), "Organization name", "  Firmware Lab  "));
    EXPECT_EQ(app().collaboration_view.new_organization_name, "  Firmware Lab  ");
    ASSERT_TRUE(click_revealed(driver(), "Create organization"));
    ASSERT_TRUE(settle(
        [](const AppState& a) { return !a.administration.organizations_page->items.empty(); }));
    const auto& organizations = app().administration.organizations_page->items;
    ASSERT_EQ(organizations.size(), 1u);
    EXPECT_EQ(organizations[0].name, "Firmware Lab");
    EXPECT_TRUE(shows("Organization created.")) << driver().text();
    EXPECT_TRUE(shows("Admin"));
    EXPECT_TRUE(driver().find("Browse projects"));
    EXPECT_TRUE(driver().find("New organization"));  // collapsed now
}

TEST_F(AccountTeamJourney, ARefusedCreationShowsItsOutcomeAndKeepsTheName) {
    open();
    seed().fault({{"kind", "failure"},
                  {"method", "POST"},
                  {"path", "/v1/organizations"},
                  {"status", 409},
                  {"code", "conflict"},
                  {"count", 1}});
    ASSERT_TRUE(type_into_labelled(driver(), "Organization name", "Firmware Lab"));
    ASSERT_TRUE(click_revealed(driver(), "Create organization"));
    ASSERT_TRUE(driver().run_until(
        [](const AppState& a) {
            return a.administration.team_error.has_value() &&
                   !administration_busy(a.administration);
        },
        std::chrono::seconds(20)));
    driver().frames(2);
    const std::string outcome = format_service_error(*app().administration.team_error);
    EXPECT_TRUE(shows(outcome)) << driver().text();
    EXPECT_EQ(app().collaboration_view.new_organization_name, "Firmware Lab");
    EXPECT_TRUE(app().administration.organizations_page->items.empty());
}

// "Access" on a recording of a project that Alice reads but does not manage is refused; the
// refusal is the recording's, said in its window. The Organization card, opened after the
// window closed, shows the organizations with Team members and Your invitations: the
// recording's refusal is not read again for them.
TEST_F(AccountTeamJourney, ARecordingsRefusedAccessIsNotTheOrganizationCardsFailure) {
    seed().project(seed().organization("Lab"), "Bench");
    const ServiceSeed bob = seed().as(window.teammate());
    const std::string field = bob.organization("Field team");
    const std::string probe = bob.project(field, "Probe");
    bob.recording(probe, "Pump test", "boot: ready\n");
    bob.member(field, window.operator_actor(), probe, "read");
    ASSERT_NO_FATAL_FAILURE(sign_in());
    driver().frame([](AppState& a) { a.frame.actions.push_back(session_action::OpenProjects{}); });
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return a.collaboration_reads.loaded_projects.size() == 2; }));
    driver().frames(2);
    ASSERT_TRUE(driver().click("Open project Probe"));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return !a.collaboration_reads.pending_read &&
               !a.collaboration_reads.loaded_recordings.empty();
    }));
    driver().frames(2);
    ASSERT_TRUE(driver().click("\u2026###Recording actions for Pump test"));
    ASSERT_TRUE(driver().click("Access"));
    const std::string denied =
        format_service_error(ServiceError::of(ServiceError::Kind::AccessDenied));
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        return a.administration.last_error && !administration_busy(a.administration);
    }));
    driver().frames(2);
    EXPECT_EQ(app().administration.last_error->kind, ServiceError::Kind::AccessDenied);
    EXPECT_TRUE(shows(denied)) << driver().text();
    driver().screenshot("collab_recording_access_refused");
    ASSERT_TRUE(driver().click(ui::kCloseAccessText));
    driver().frames(2);
    ASSERT_FALSE(app().collaboration_view.members_access_window_open) << driver().text();

    ASSERT_TRUE(open_account_menu(driver()));
    ASSERT_TRUE(driver().click("Account & Team"));
    driver().frames(2);
    ASSERT_TRUE(window.run_frames_until(
        [](const AppState& a) { return !administration_busy(a.administration); }));
    driver().frames(3);
    EXPECT_FALSE(app().administration.last_error);
    EXPECT_FALSE(shows(denied)) << driver().text();
    EXPECT_FALSE(shows("Reload teams")) << driver().text();
    EXPECT_TRUE(shows("Team members")) << driver().text();
    EXPECT_TRUE(shows("Your invitations")) << driver().text();
    driver().screenshot("collab_account_team_after_refused_recording_access");
}

std::size_t own_invitation_requests(const CollaborationService& service) {
    std::size_t count = 0;
    for (const auto& request : service.request_log())
        count += request.at("target").get<std::string>().starts_with("/v1/me/invitations");
    return count;
}

TEST_F(AccountTeamJourney, ARefusedInvitationCheckOffersTheButtonInsteadOfAskingAgain) {
    seed().fault({{"kind", "failure"},
                  {"method", "GET"},
                  {"path", "/v1/me/invitations*"},
                  {"status", 503},
                  {"code", "unavailable"}});
    open();
    ASSERT_TRUE(driver().run_until(
        [](const AppState& a) {
            return a.administration.team_error.has_value() &&
                   !administration_busy(a.administration);
        },
        std::chrono::seconds(20)))
        << driver().text();
    driver().frames(10);
    EXPECT_EQ(own_invitation_requests(window.service()), 1u);
    EXPECT_TRUE(driver().find("Check invitations")) << driver().text();
    EXPECT_FALSE(shows("Checking invitations"));

    seed().clear_faults();
    ASSERT_TRUE(click_revealed(driver(), "Check invitations"));
    ASSERT_TRUE(driver().run_until(
        [](const AppState& a) { return a.administration.own_invitations_page.has_value(); },
        std::chrono::seconds(20)));
    driver().frames(2);
    EXPECT_EQ(own_invitation_requests(window.service()), 2u);
    EXPECT_TRUE(shows("No invitations yet")) << driver().text();
}

TEST_F(AccountTeamJourney, ASecondOrganizationIsChosenFromTheSwitcherAndItsUsageShows) {
    const std::string acme = seed().organization("Acme");
    const std::string beta = seed().organization("Beta Labs");  // usage is read for managed ones
    seed().usage(acme, usage(acme, 12, 1, 250000, "self_hosted"));
    seed().usage(beta, usage(beta, 1999, 5, 900000, "trial"));
    open();

    EXPECT_TRUE(shows("Choose an organization")) << driver().text();
    EXPECT_FALSE(shows("Stored logs"));
    ASSERT_TRUE(click_revealed(driver(), "Switch organization"));
    ASSERT_TRUE(driver().click("##Beta Labs"));
    driver().frame();
    EXPECT_EQ(app().collaboration_view.selected_organization_id, beta);
    EXPECT_TRUE(shows("Stored logs: 1999 / 2000")) << driver().text();
    EXPECT_TRUE(shows("Storage: 878.9 KiB / 976.6 KiB"));
    EXPECT_TRUE(shows("Live share limit: up to 4 recipients per session"));
    EXPECT_TRUE(shows("Live shares: 5 / 5"));
    driver().screenshot("collab_usage_card_near_quota");

    // The Team members card loads the chosen organization's roster, which holds the
    // switcher disabled until it has arrived.
    const auto roster_loaded = [](const AppState& a) {
        return a.administration.members_page.has_value();
    };
    ASSERT_TRUE(settle(roster_loaded));
    ASSERT_TRUE(click_revealed(driver(), "Switch organization"));
    ASSERT_TRUE(driver().click("##Acme"));
    driver().frame();
    EXPECT_EQ(app().collaboration_view.selected_organization_id, acme);
    EXPECT_TRUE(shows("Stored logs: 12 / 2000"));
    EXPECT_FALSE(shows("Live share limit"));
    EXPECT_TRUE(driver().find("New project"));
    ASSERT_TRUE(settle(roster_loaded));
    driver().screenshot("collab_account_team_with_organization");

    driver().resize(720, 800);
    driver().frames(3);
    driver().screenshot("collab_account_team_narrow");
}

TEST_F(AccountTeamJourney, NewProjectCreatesAProjectThatTheProjectsListHolds) {
    seed().organization("Acme");
    open();
    ASSERT_TRUE(click_revealed(driver(), "New project"));
    driver().frames(2);
    ASSERT_TRUE(type_into_labelled(driver(), "Project name", "Sensor validation "));
    ASSERT_TRUE(click_revealed(driver(), "Create project"));
    EXPECT_EQ(app().collaboration_view.last_created_project_name, "Sensor validation ");
    ASSERT_TRUE(window.run_frames_until([](const AppState& a) {
        const auto& projects = a.collaboration_reads.loaded_projects;
        return std::any_of(projects.begin(), projects.end(),
                           [](const Project& p) { return p.name == "Sensor validation"; });
    })) << driver().text();
    driver().frames(2);
    EXPECT_TRUE(shows("Project created.")) << driver().text();
}

// Bob manages Acme and invites Alice's address; gives Acme's id.
std::string bob_invites_alice(const SignedInWindow& window) {
    const ServiceSeed bob = window.seed().as(window.actor(kTeammateLogin));
    const std::string acme = bob.organization("Acme");
    bob.invitation(acme, window.operator_actor().email());
    return acme;
}

TEST_F(AccountTeamJourney, WithoutAnOrganizationAnInvitationShowsByItselfAndIsAccepted) {
    const std::string acme = bob_invites_alice(window);
    open();
    ASSERT_TRUE(settle([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    })) << driver().text();
    EXPECT_TRUE(shows("Acme")) << driver().text();
    ASSERT_TRUE(click_revealed(driver(), "Accept invitation"));
    ASSERT_TRUE(settle([&](const AppState& a) {
        const auto& items = a.administration.organizations_page->items;
        return std::any_of(items.begin(), items.end(),
                           [&](const Organization& o) { return o.id == acme; });
    })) << driver().text();
    EXPECT_TRUE(shows("Invitation accepted.")) << driver().text();
    EXPECT_TRUE(shows("Member"));
}

// Bob manages Pump team and invites Alice's address; gives the invitation's id.
std::string bob_invites_alice_to_pump_team(const SignedInWindow& window) {
    const ServiceSeed bob = window.seed().as(window.actor(kTeammateLogin));
    return bob.invitation(bob.organization("Pump team"), window.operator_actor().email());
}

bool pump_team_listed(const AppState& app) {
    return listed_organization(app, "Pump team") != nullptr;
}

// The projects list holds `name`, with publishing when `publishing` says so.
bool projects_list(const AppState& app, std::string_view name, bool publishing) {
    const auto& projects = app.collaboration_reads.loaded_projects;
    return std::any_of(projects.begin(), projects.end(), [&](const Project& project) {
        return project.name == name && project.can_publish == publishing;
    });
}

// The service answers the next "Accept invitation" with 503, without acting.
nlohmann::json unavailable_acceptance_reply() {
    return {{"kind", "failure"}, {"method", "POST"},      {"path", "/v1/me/invitations/*/accept"},
            {"status", 503},     {"code", "unavailable"}, {"count", 1}};
}

// The acceptance's POST, cut by the service after it made the membership: its own reply is
// lost, and the organizations read after it shows the membership.
nlohmann::json lost_acceptance_reply() {
    return {{"kind", "truncate"},
            {"method", "POST"},
            {"path", "/v1/me/invitations/*/accept"},
            {"count", 1}};
}

// Where the last frame drew `text` after the card of `organization` began and before the
// invitation list's "Refresh invitations": inside that card (its failure line stands under its
// button).
bool said_in_invitation_card(const ui::testing::FrameDriver& driver, std::string_view organization,
                             std::string_view text) {
    const std::string& drawn = driver.text();
    const std::size_t card = drawn.rfind(organization);
    const std::size_t said = drawn.find(text);
    const std::size_t refresh = drawn.find("Refresh invitations");
    return card != std::string::npos && said != std::string::npos && refresh != std::string::npos &&
           card < said && said < refresh && drawn.find(text, said + 1) == std::string::npos;
}

// The reply to "Accept invitation" is lost after the service made the membership: Pump team
// shows without a restart, and the acceptance is taken as made.
TEST_F(AccountTeamJourney, ALostAcceptanceReplyShowsTheMembershipWithoutARestart) {
    bob_invites_alice_to_pump_team(window);
    open();
    ASSERT_TRUE(settle([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    })) << driver().text();
    seed().fault(lost_acceptance_reply());
    ASSERT_TRUE(click_revealed(driver(), "Accept invitation"));
    ASSERT_TRUE(settle(pump_team_listed)) << driver().text();
    EXPECT_TRUE(shows("Invitation accepted.")) << driver().text();
    EXPECT_TRUE(shows("Member"));
    EXPECT_FALSE(shows(format_service_error(ServiceError::of(ServiceError::Kind::Unreachable))))
        << driver().text();
    EXPECT_FALSE(driver().find("Accept invitation"));
    driver().screenshot("collab_lost_acceptance_reply_membership");
}

// An acceptance that fails says so in its invitation's card, not in the organization card;
// one refused because the service no longer holds the invitation open (accepted elsewhere, as
// through a lost reply) reads the organizations again, and the membership shows.
TEST_F(AccountTeamJourney, AFailedAcceptanceIsSaidInItsCardAndARefusedOneReadsTheOrganizations) {
    const std::string invitation = bob_invites_alice_to_pump_team(window);
    open();
    ASSERT_TRUE(settle([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    })) << driver().text();
    // The service answers 503 without acting: the organizations read after it has no Pump team,
    // and the card says why its acceptance failed.
    seed().fault(unavailable_acceptance_reply());
    ASSERT_TRUE(click_revealed(driver(), "Accept invitation"));
    const std::string unavailable = "The collaboration service returned HTTP 503.";
    ASSERT_TRUE(settle([&](const AppState&) { return shows(unavailable); })) << driver().text();
    EXPECT_TRUE(said_in_invitation_card(driver(), "Pump team", unavailable)) << driver().text();
    EXPECT_FALSE(pump_team_listed(app()));
    EXPECT_TRUE(shows("Create an organization"));
    driver().screenshot("collab_failed_acceptance_in_its_card");

    // Accepted from elsewhere meanwhile: "Accept invitation" is refused (404) and the
    // organizations read after it lists Pump team.
    window.operator_actor().accept_invitation(invitation);
    ASSERT_TRUE(click_revealed(driver(), "Accept invitation"));
    ASSERT_TRUE(settle(pump_team_listed)) << driver().text();
    EXPECT_FALSE(shows(unavailable)) << driver().text();
    EXPECT_FALSE(shows(format_service_error(ServiceError::of(ServiceError::Kind::Unavailable))))
        << driver().text();
    EXPECT_TRUE(shows("Member")) << driver().text();
}

// Without an organization, "Refresh invitations" reads the organizations too: a membership
// made elsewhere shows, and the projects it opens are listed without the projects' Refresh.
TEST_F(AccountTeamJourney, WithoutAnOrganizationRefreshInvitationsReadsTheOrganizations) {
    const ServiceSeed bob = window.seed().as(window.actor(kTeammateLogin));
    const std::string pump = bob.organization("Pump team");
    const std::string invitation = bob.invitation(pump, window.operator_actor().email(),
                                                  bob.project(pump, "Pump test rig"), "read");
    open();
    ASSERT_TRUE(settle([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    })) << driver().text();
    ASSERT_TRUE(driver().find("Accept invitation"));
    window.operator_actor().accept_invitation(invitation);
    ASSERT_FALSE(projects_list(app(), "Pump test rig", false));
    ASSERT_TRUE(click_revealed(driver(), "Refresh invitations"));
    ASSERT_TRUE(settle(pump_team_listed)) << driver().text();
    EXPECT_TRUE(shows("Member")) << driver().text();
    EXPECT_FALSE(driver().find("Accept invitation"));
    EXPECT_TRUE(settle([](const AppState& a) {
        return projects_list(a, "Pump test rig", false) &&
               !collaboration_read_pending(a.collaboration_reads);
    })) << "the projects list has the project of the membership found";
    ASSERT_TRUE(click_revealed(driver(), "Browse projects"));
    driver().frames(3);
    EXPECT_TRUE(driver().find("Open project Pump test rig")) << driver().text();
}

// Alice, already a member of Bob's Pump team, is invited with Write access to its "Pump test
// rig"; her own invitations are listed. Gives the invitation's id.
std::string member_invited_to_the_rig(SignedInWindow& window) {
    const ServiceSeed bob = window.seed().as(window.actor(kTeammateLogin));
    const std::string pump = bob.organization("Pump team");
    const std::string rig = bob.project(pump, "Pump test rig");
    bob.member(pump, window.operator_actor());
    return bob.invitation(pump, window.operator_actor().email(), rig, "write");
}

// The acceptance failed and whatever was read after it to tell whether it was made has ended.
bool acceptance_failure_settled(const AppState& a) {
    const auto& failed = a.administration.failed_acceptance;
    return failed && !(failed->proof && failed->proof->awaiting) &&
           !a.collaboration_reads.projects_reload &&
           !collaboration_read_pending(a.collaboration_reads);
}

// A member of the invitation's organization is told "Invitation accepted." only when the
// service made it: an acceptance refused (404, 409), failed (503) or whose connection closed
// before the service acted keeps its failure in its card and its invitation; one whose reply
// was cut after the service made it is shown made, with the access it grants.
TEST_F(AccountTeamJourney, AMemberAlreadyIsToldOfAnAcceptanceOnlyWhenItWasMade) {
    member_invited_to_the_rig(window);
    open();
    ASSERT_TRUE(listed_organization(app(), "Pump team"));
    ASSERT_TRUE(click_revealed(driver(), "My invitations"));
    ASSERT_TRUE(settle([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    })) << driver().text();
    const nlohmann::json accept = {
        {"method", "POST"}, {"path", "/v1/me/invitations/*/accept"}, {"count", 1}};
    const auto with = [&](nlohmann::json kind) {
        nlohmann::json fault = accept;
        fault.update(kind);
        return fault;
    };
    struct Case {
        const char* name;
        nlohmann::json fault;
    };
    const std::vector<Case> refused = {
        {"404", with({{"kind", "reply"}, {"status", 404}, {"body", {{"code", "not_found"}}}})},
        {"409", with({{"kind", "reply"}, {"status", 409}, {"body", {{"code", "conflict"}}}})},
        {"503", with({{"kind", "failure"}, {"status", 503}, {"code", "unavailable"}})},
        // Twice: the transport sends a request again once when a kept connection closes.
        {"connection closed before the service acted", with({{"kind", "drop"}, {"count", 2}})},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        seed().clear_faults();
        seed().fault(c.fault);
        ASSERT_TRUE(click_revealed(driver(), "Accept invitation"));
        ASSERT_TRUE(settle(acceptance_failure_settled)) << driver().text();
        driver().frames(2);
        const std::string said =
            format_service_error(app().administration.failed_acceptance->error);
        EXPECT_TRUE(said_in_invitation_card(driver(), "Pump team", said)) << driver().text();
        EXPECT_FALSE(shows("Invitation accepted.")) << driver().text();
        EXPECT_TRUE(driver().find("Accept invitation"));
        EXPECT_FALSE(projects_list(app(), "Pump test rig", true));
    }
    driver().screenshot("collab_member_refused_acceptance_in_its_card");

    // The service makes it and the reply is cut: the invitation no longer open proves it.
    seed().clear_faults();
    seed().fault(with({{"kind", "truncate"}}));
    ASSERT_TRUE(click_revealed(driver(), "Accept invitation"));
    ASSERT_TRUE(settle([](const AppState& a) {
        return !a.administration.failed_acceptance && projects_list(a, "Pump test rig", true);
    })) << driver().text();
    EXPECT_TRUE(shows("Invitation accepted.")) << driver().text();
    EXPECT_FALSE(driver().find("Accept invitation"));
}

// Accepted elsewhere, the invitation of a member is refused (404) in a window that still lists
// it: the access it grants, which the projects list lacked before, shows that it was made.
TEST_F(AccountTeamJourney, AMemberAlreadyWhoseInvitationWasAcceptedElsewhereSeesItsAccess) {
    const std::string invitation = member_invited_to_the_rig(window);
    open();
    ASSERT_TRUE(click_revealed(driver(), "My invitations"));
    ASSERT_TRUE(settle([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    })) << driver().text();
    ASSERT_FALSE(projects_list(app(), "Pump test rig", true));
    window.operator_actor().accept_invitation(invitation);
    ASSERT_TRUE(click_revealed(driver(), "Accept invitation"));
    ASSERT_TRUE(settle([](const AppState& a) {
        return !a.administration.failed_acceptance && projects_list(a, "Pump test rig", true);
    })) << driver().text();
    EXPECT_TRUE(shows("Invitation accepted.")) << driver().text();
    EXPECT_FALSE(shows(format_service_error(ServiceError::of(ServiceError::Kind::Unavailable))))
        << driver().text();
}

// Without an organization, the reply to "Accept invitation" is cut after the service made the
// membership, and the organizations read after it does not list it yet: the failure stays in
// the card. "Refresh invitations" reads the organizations again, which now list Pump team, and
// says the acceptance made, as its own reply would have.
TEST_F(AccountTeamJourney, WithoutAnOrganizationRefreshInvitationsSaysACutAcceptanceMade) {
    bob_invites_alice_to_pump_team(window);
    open();
    ASSERT_TRUE(settle([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    })) << driver().text();
    seed().fault(lost_acceptance_reply());
    // The service is slow to show the membership: the organizations read after the acceptance
    // lists none.
    seed().fault({{"kind", "reply"},
                  {"method", "GET"},
                  {"path", "/v1/organizations"},
                  {"status", 200},
                  {"body", {{"organizations", nlohmann::json::array()}, {"has_more", false}}},
                  {"count", 1}});
    ASSERT_TRUE(click_revealed(driver(), "Accept invitation"));
    ASSERT_TRUE(settle(acceptance_failure_settled)) << driver().text();
    driver().frames(2);
    const std::string cut = format_service_error(ServiceError::of(ServiceError::Kind::Unreachable));
    EXPECT_TRUE(said_in_invitation_card(driver(), "Pump team", cut)) << driver().text();
    EXPECT_FALSE(pump_team_listed(app()));
    EXPECT_FALSE(shows("Invitation accepted.")) << driver().text();

    ASSERT_TRUE(click_revealed(driver(), "Refresh invitations"));
    ASSERT_TRUE(settle(pump_team_listed)) << driver().text();
    EXPECT_TRUE(shows("Invitation accepted.")) << driver().text();
    EXPECT_TRUE(shows("Member")) << driver().text();
    EXPECT_FALSE(shows(cut)) << driver().text();
    EXPECT_FALSE(app().administration.failed_acceptance);
}

// Without an organization, the service answers "Accept invitation" with 503, and Bob then
// withdraws the invitation: "Refresh invitations" finds it no longer open, which an acceptance
// would also do, but the organizations read with it lacks Pump team. The acceptance is not
// called made: no "Invitation accepted.", and no membership is shown.
TEST_F(AccountTeamJourney, AWithdrawnInvitationIsNotTakenForAnAcceptanceThatFailed) {
    const ServiceSeed bob = window.seed().as(window.actor(kTeammateLogin));
    const std::string pump = bob.organization("Pump team");
    const std::string invitation = bob.invitation(pump, window.operator_actor().email());
    open();
    ASSERT_TRUE(settle([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    })) << driver().text();
    seed().fault(unavailable_acceptance_reply());
    ASSERT_TRUE(click_revealed(driver(), "Accept invitation"));
    ASSERT_TRUE(settle(acceptance_failure_settled)) << driver().text();
    ASSERT_FALSE(pump_team_listed(app()));

    bob.actor().expect("DELETE", "organizations/" + pump + "/invitations/" + invitation);
    ASSERT_TRUE(click_revealed(driver(), "Refresh invitations"));
    // The refresh has read the organizations and the invitations (or has called the acceptance
    // made, which drops the invitations read).
    ASSERT_TRUE(settle([](const AppState& a) {
        const AdministrationState& s = a.administration;
        return s.organizations_page && !administration_busy(s) &&
               (s.own_invitations_page || s.notice);
    })) << driver().text();
    driver().frames(2);
    EXPECT_FALSE(shows("Invitation accepted.")) << driver().text();
    EXPECT_FALSE(pump_team_listed(app()));
    EXPECT_FALSE(driver().find("Accept invitation"));
}

// Nothing of an account's acceptance stays for the next account: neither its failure, said in
// the card, nor the answer to one in flight (its reply lost) when the account changes.
TEST_F(AccountTeamJourney, AnAcceptanceOfOneAccountLeavesNothingToTheNext) {
    bob_invites_alice_to_pump_team(window);
    open();
    ASSERT_TRUE(settle([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    })) << driver().text();
    const ServiceActor& bob = window.actor(kTeammateLogin);
    const auto sign_in_as = [&](const ServiceActor& actor) {
        ASSERT_TRUE(open_account_menu(driver()));
        ASSERT_TRUE(driver().click("Sign out"));
        ASSERT_TRUE(window.run_frames_until(
            [](const AppState& a) { return !a.collaboration_reads.principal; }));
        ASSERT_TRUE(sign_in_with_token(app(), window.service().address(), actor.principal(),
                                       actor.token(), actor.email()));
        ASSERT_TRUE(window.run_frames_until(signed_in));
        ASSERT_TRUE(open_account_team(driver())) << driver().text();
    };

    // A failure said in Alice's card.
    seed().fault({{"kind", "failure"},
                  {"method", "POST"},
                  {"path", "/v1/me/invitations/*/accept"},
                  {"status", 403},
                  {"code", "forbidden"},
                  {"count", 1}});
    ASSERT_TRUE(click_revealed(driver(), "Accept invitation"));
    const std::string denied =
        format_service_error(ServiceError::of(ServiceError::Kind::AccessDenied));
    ASSERT_TRUE(settle([&](const AppState&) { return shows(denied); })) << driver().text();
    EXPECT_TRUE(said_in_invitation_card(driver(), "Pump team", denied)) << driver().text();
    driver().screenshot("collab_refused_acceptance_in_its_card");
    ASSERT_NO_FATAL_FAILURE(sign_in_as(bob));
    EXPECT_FALSE(shows(denied)) << driver().text();
    EXPECT_TRUE(listed_organization(app(), "Pump team"));
    EXPECT_FALSE(app().administration.own_invitations_page);

    // Alice again: her invitation is read anew, without the failure; its acceptance is held
    // and its reply cut while Bob signs in.
    ASSERT_NO_FATAL_FAILURE(sign_in_as(window.operator_actor()));
    ASSERT_TRUE(settle([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    })) << driver().text();
    EXPECT_FALSE(shows(denied)) << driver().text();
    nlohmann::json held = lost_acceptance_reply();
    held["hold"] = true;
    seed().fault(held);
    ASSERT_TRUE(click_revealed(driver(), "Accept invitation"));
    ASSERT_TRUE(window.service().wait_for_held_requests());
    ASSERT_NO_FATAL_FAILURE(sign_in_as(bob));
    window.service().release_held_requests();
    ASSERT_TRUE(settle([](const AppState& a) { return !a.administration.worker; }));
    driver().frames(3);
    EXPECT_FALSE(shows("Invitation accepted.")) << driver().text();
    EXPECT_FALSE(shows(format_service_error(ServiceError::of(ServiceError::Kind::Unreachable))))
        << driver().text();
    const Organization* pump = listed_organization(app(), "Pump team");
    ASSERT_TRUE(pump);
    EXPECT_TRUE(pump->can_manage) << "Bob's own organization";
}

TEST_F(AccountTeamJourney, WithAnOrganizationInvitationsWaitForMyInvitations) {
    seed().organization("Lab");
    bob_invites_alice(window);
    open();
    driver().frames(3);
    EXPECT_FALSE(app().administration.own_invitations_page);
    ASSERT_TRUE(click_revealed(driver(), "My invitations"));
    ASSERT_TRUE(settle([](const AppState& a) {
        return a.administration.own_invitations_page.has_value();
    })) << driver().text();
    EXPECT_TRUE(driver().find("Accept invitation"));
    EXPECT_TRUE(driver().find("Refresh invitations"));

    // "Refresh teams" drops the pages: the roster's own load and the invitation check come
    // due in one frame; the check waits for the roster's request and then loads by itself.
    ASSERT_TRUE(click_revealed(driver(), "Refresh teams"));
    ASSERT_TRUE(settle([](const AppState& a) {
        return a.administration.members_page.has_value() &&
               a.administration.own_invitations_page.has_value();
    })) << driver().text();
    EXPECT_FALSE(shows("A collaboration request is still finishing.")) << driver().text();
    EXPECT_TRUE(driver().find("Accept invitation"));
}

// The windows whose name holds `id` that the last frame drew.
std::vector<ImGuiWindow*> drawn_windows(std::string_view id) {
    std::vector<ImGuiWindow*> found;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows)
        if (window->WasActive && std::string_view(window->Name).find(id) != std::string_view::npos)
            found.push_back(window);
    return found;
}

TEST_F(AccountTeamJourney, WhileATeamRequestRunsEveryCardStaysWithItsOwnState) {
    seed().organization("Lab");
    open();
    ASSERT_TRUE(
        settle([](const AppState& a) { return a.administration.members_page.has_value(); }));
    // The organization's invitations are held back until the screen is checked.
    window.service().add_fault(
        {{"kind", "pass"}, {"path", "*/invitations*"}, {"hold", true}, {"count", 1}});
    ASSERT_TRUE(click_team_tab(driver(), "Invitations"));
    ASSERT_TRUE(driver().run_until(
        [](const AppState& a) { return administration_busy(a.administration); }));
    driver().frames(2);
    ASSERT_TRUE(administration_busy(app().administration));
    EXPECT_TRUE(shows("Team members")) << driver().text();
    EXPECT_TRUE(shows("Awaiting acceptance")) << driver().text();  // its Invitations tab
    EXPECT_TRUE(shows("Your invitations")) << driver().text();
    EXPECT_TRUE(driver().find("My invitations"));
    EXPECT_EQ(drawn_windows("##settings_section_card").size(), 3u);
    EXPECT_TRUE(window.service().wait_for_held_requests());
    window.service().release_held_requests();
    ASSERT_TRUE(settle());
}

// Every card is as tall as its content and never scrolls itself: the mouse wheel over a card
// scrolls the view.
TEST_F(AccountTeamJourney, TheWheelOverACardScrollsTheView) {
    seed().organization("Lab");
    open();
    ASSERT_TRUE(
        settle([](const AppState& a) { return a.administration.members_page.has_value(); }));
    driver().resize(1200, 600);
    driver().frames(3);
    for (const ImGuiWindow* card : drawn_windows("##settings_section_card"))
        EXPECT_EQ(card->ScrollMax.y, 0.0f) << card->Name;
    ImGuiWindow* view = nullptr;
    for (ImGuiWindow* drawn : drawn_windows("##profile_view_profile")) {
        const std::string_view name(drawn->Name);
        if (name.substr(name.rfind('/') + 1).starts_with("##profile_view_profile"))
            view = drawn;
    }
    ASSERT_NE(view, nullptr);
    ASSERT_GT(view->ScrollMax.y, 0.0f);
    int tried = 0;
    for (ImGuiWindow* card : drawn_windows("##settings_section_card")) {
        if (card->InnerClipRect.GetHeight() < 40.0f)
            continue;  // scrolled out of the view
        ++tried;
        driver().wheel(20.0f);  // the view at its top
        driver().frames(2);
        const float before = view->Scroll.y;
        driver().move_mouse(wheel_point(card));
        driver().frame();
        driver().wheel(-1.0f);
        driver().frames(2);
        EXPECT_GT(view->Scroll.y, before) << card->Name;
    }
    EXPECT_GE(tried, 2);
}

// "Switch organization": Escape closes its menu, and a click outside the open menu reaches
// the control under it.
TEST_F(AccountTeamJourney, TheSwitcherClosesOnEscapeAndLetsTheNextClickThrough) {
    seed().organization("Lab");
    seed().organization("Acme");
    open();
    const auto menu_open = [] { return !ImGui::GetCurrentContext()->OpenPopupStack.empty(); };
    ASSERT_TRUE(click_revealed(driver(), "Switch organization"));
    driver().frames(2);
    ASSERT_TRUE(menu_open());
    ASSERT_TRUE(driver().click("##Lab"));
    ASSERT_TRUE(settle([](const AppState& a) { return a.administration.members_page.has_value(); }))
        << driver().text();
    EXPECT_FALSE(menu_open());

    ASSERT_TRUE(click_revealed(driver(), "Switch organization"));
    driver().frames(2);
    ASSERT_TRUE(menu_open());
    driver().press_key(ImGuiKey_Escape);
    driver().frames(2);
    EXPECT_FALSE(menu_open());

    ASSERT_TRUE(click_revealed(driver(), "Switch organization"));
    driver().frames(2);
    ASSERT_TRUE(menu_open());
    const auto invite = driver().find("Invite member");
    ASSERT_TRUE(invite && invite->visible);
    driver().click_at(invite->centre());
    driver().frames(2);
    EXPECT_FALSE(menu_open());
    EXPECT_EQ(app().collaboration_view.team_tab, TeamTab::Invitations);
    ASSERT_TRUE(settle());
}

TEST_F(AccountTeamJourney, WithoutAVerifiedEmailTheInvitationsAskForOne) {
    open(false);
    EXPECT_TRUE(shows("Verify your email with your account provider to receive invitations here."))
        << driver().text();
}

TEST_F(AccountTeamJourney, TheOrganizationSectionAsksOncePerLoadingEpisode) {
    seed().organization("Acme");
    ASSERT_NO_FATAL_FAILURE(sign_in());
    std::size_t refreshes = 0;
    driver().draw_each_frame([&](AppState& a) {
        for (const CollaborationCommand& command : a.frame.collaboration_commands)
            refreshes += std::holds_alternative<cmd::RefreshAdministration>(command);
    });
    ASSERT_TRUE(open_account_team(driver()));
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
